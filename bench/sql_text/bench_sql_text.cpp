// Tokenizes and splits a generated 10 MB SQL script (strings, comments, dollar-quoted bodies,
// non-ASCII text) and prints the throughput beside two peers measured in the same run: a plain
// scan of the same QString counting semicolons, and SQLite's sqlite3_complete over its UTF-8
// bytes (a lexer that also tracks quotes, comments and statement ends).

#include "core/editor/SQLStatement.h"
#include "core/editor/SQLTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace vantorel;

namespace {

constexpr qsizetype kScriptBytes = 10 * 1000 * 1000;
constexpr int kRounds = 5;

QString statement(int i)
{
    switch (i % 5) {
    case 0:
        return QStringLiteral("SELECT id, name, 'O''Brien; text %1' AS note FROM customers "
                              "WHERE city = 'Zürich' AND amount > %1.5e-3; -- trailing ünïcode\n")
            .arg(i);
    case 1:
        return QStringLiteral("/* block /* nested */ comment; */ UPDATE orders SET status = "
                              "'shipped' WHERE id = $1 AND \"Größe\" <> %1;\n")
            .arg(i);
    case 2:
        return QStringLiteral("CREATE FUNCTION f_%1() RETURNS int AS $body$ BEGIN RETURN %1; "
                              "END; $body$ LANGUAGE plpgsql;\n")
            .arg(i);
    case 3:
        return QStringLiteral("INSERT INTO t (a, b) VALUES (:name, '日本語のテキスト 😀 %1');\n")
            .arg(i);
    default:
        return QStringLiteral("DO $$ BEGIN PERFORM pg_sleep(0); RAISE NOTICE 'x;y'; END $$;\n"
                              "SELECT a::int, b->>'k' FROM s.t WHERE c LIKE '%;%' LIMIT %1;\n")
            .arg(i);
    }
}

QString makeScript()
{
    QString script;
    qsizetype bytes = 0;
    for (int i = 0; bytes < kScriptBytes; ++i) {
        const QString next = statement(i);
        bytes += next.toUtf8().size();
        script += next;
    }
    return script;
}

// The best of a few rounds, in seconds; the result keeps the work from being optimised away.
double bestSeconds(const std::function<qsizetype()> &work, qsizetype &result)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        result = work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString script = makeScript();
    const QByteArray utf8 = script.toUtf8();
    const double megabytes = double(utf8.size()) / 1e6;
    std::printf("script: %.1f MB of UTF-8, %lld UTF-16 units\n\n", megabytes,
                static_cast<long long>(script.size()));

    qsizetype semicolons = 0, complete = 0, tokens = 0, statements = 0;
    const double scan = bestSeconds(
        [&] {
            qsizetype n = 0;
            for (const QChar c : script)
                n += c == u';';
            return n;
        },
        semicolons);
    const double sqlite
        = bestSeconds([&] { return qsizetype(sqlite3_complete(utf8.constData())); }, complete);
    const double tokenize = bestSeconds([&] { return tokenizeSQL(script).size(); }, tokens);
    const double split = bestSeconds([&] { return splitSQLStatements(script).size(); }, statements);

    const auto line = [&](const char *what, double seconds, qsizetype count, const char *unit) {
        std::printf(
            "  %-28s %9.1f MB/s   %6.2fx plain scan   %6.2fx sqlite3_complete   (%lld %s)\n", what,
            megabytes / seconds, scan / seconds, sqlite / seconds, static_cast<long long>(count),
            unit);
    };
    line("plain scan counting ';'", scan, semicolons, "semicolons");
    line("sqlite3_complete (UTF-8)", sqlite, complete, "= complete");
    line("tokenizeSQL", tokenize, tokens, "tokens");
    line("splitSQLStatements", split, statements, "statements");
    std::printf("\n(ratios above 1 are faster than the peer)\n");
    return 0;
}
