// Streams 1,000,000 rows × 10 columns from MariaDB into a RowStore through MySQLDriver, and
// runs the same query with the mariadb command-line client writing to /dev/null and through a
// bare Connector/C loop that fetches every row unbuffered in the binary protocol and drops it
// (the floor: the library's own cost). Prints wall time and peak memory and their ratios; the
// times are the best of a few runs taken in turns, memory is from the first.
// Needs VANTOREL_TEST_MYSQL (scripts/bench starts the services).

#include "core/drivers/mysql/MySQLDriver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <mysql.h>
#include <optional>
#include <sys/resource.h>

using namespace vantorel;

namespace {

// Each round runs the same SQL three ways in a fixed order: the client as a child process,
// MySQLDriver in this process, then floorMs on a connection of its own. All three take their
// connection details from one config, which keyValues reads out of the environment variable. Times
// keep the lowest over the rounds, while memory, the read-back and the row count come from round
// 0. A failure in connecting, running the query or the floor ends the program with 1 before any
// summary is printed.
constexpr int rowCount = 1000000;

// Turns "user=bench password='a b'" into user with bench and password with a b. A key given twice
// keeps its last value.
QMap<QString, QString> keyValues(const QString &text)
{
    QMap<QString, QString> fields;
    // The quoted form is tried first, so a value with spaces stays whole. It cannot hold a quote
    // itself, and an empty value has to be written as ''.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=('[^']*'|\\S+)"));
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (value.startsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        fields.insert(m.captured(1), value);
    }
    return fields;
}

QString query()
{
    // seq_1_to_N is a table of MariaDB's Sequence engine, which generates its rows, so nothing has
    // to be loaded first. The columns mix numbers, text, dates, nulls and empty strings: row 20
    // has 'maybe' and an empty text, row 21 a null and one x. Each modulo sign is followed by a
    // space, so arg() replaces only %1.
    return QStringLiteral("SELECT seq, seq * 2, seq / 7, CONCAT('row ', seq), MD5(seq), "
                          "DATE_ADD('2024-01-01', INTERVAL seq SECOND), seq % 100, "
                          "IF(seq % 3 = 0, NULL, 'maybe'), seq * 1.5e0, REPEAT('x', seq % 20) "
                          "FROM seq_1_to_%1")
        .arg(rowCount);
}

// ru_maxrss is a high-water mark, in KiB on Linux, and never falls, so a later reading includes
// every earlier peak. For RUSAGE_CHILDREN it is the largest child already waited for.
long peakKiB(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Blocks until the task ends, with the event loop running meanwhile. An exception is stored in
// error and the result is empty; success leaves error untouched, so callers must start with it
// null. The wrapper captures nothing and takes the task by value, which keeps the task alive in
// the coroutine's own frame.
template<typename T>
std::optional<T> run(QCoro::Task<T> task, std::exception_ptr &error)
{
    auto wrapper
        = [](QCoro::Task<T> inner, std::exception_ptr &e) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            e = std::current_exception();
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapper(std::move(task), error));
}

// A separate form is needed because std::optional<void> cannot exist; the bool only gives the
// wrapper something to return.
void runVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr &e) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            e = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(wrapper(std::move(task), error));
}

// The statement through Connector/C alone, from prepare to the last row; milliseconds, or
// nothing when the connection or the statement failed.
std::optional<qint64> floorMs(const MySQLDriver::Config &config)
{
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        return std::nullopt;
    // Without this, the library would use a Unix socket for the host name localhost, and the floor
    // would then be measured over another transport.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = config.host.toUtf8();
    const QByteArray user = config.username.toUtf8();
    const QByteArray password = config.password.value_or(QString()).toUtf8();
    const QByteArray database = config.database.toUtf8();
    std::optional<qint64> ms;
    if (mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                           database.constData(), unsigned(config.port), nullptr, 0)) {
        // Started after the connection is made, as main does for the driver, so connecting counts
        // in neither figure.
        QElapsedTimer timer;
        timer.start();
        const QByteArray sql = query().toUtf8();
        MYSQL_STMT *statement = mysql_stmt_init(mysql);
        qint64 rows = 0;
        // A failure at any of these steps leaves rows at 0, which leads to the error report below.
        if (statement && mysql_stmt_prepare(statement, sql.constData(), sql.size()) == 0
            && mysql_stmt_execute(statement) == 0) {
            int rc = 0;
            // No result buffers are bound and mysql_stmt_store_result is not called, so rows
            // arrive one by one and are dropped. A truncated row still counts as a row; any other
            // non-zero code ends the loop.
            while ((rc = mysql_stmt_fetch(statement)) == 0 || rc == MYSQL_DATA_TRUNCATED)
                ++rows;
        }
        // Only a complete read gives a time. A stream that breaks off early would otherwise pass
        // for a fast one.
        if (rows == rowCount)
            ms = timer.elapsed();
        else
            std::printf("floor: %lld rows, %s\n", static_cast<long long>(rows),
                        statement ? mysql_stmt_error(statement) : mysql_error(mysql));
        if (statement)
            mysql_stmt_close(statement);
    } else {
        std::printf("floor: %s\n", mysql_error(mysql));
    }
    // Needed after a failed connection too, since mysql_init allocated the handle; the statement
    // is closed before it.
    mysql_close(mysql);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString service = qEnvironmentVariable("VANTOREL_TEST_MYSQL");
    // A missing service counts as skipped, not failed, hence the exit code 0.
    if (service.isEmpty()) {
        std::printf("bench_mysql_stream: VANTOREL_TEST_MYSQL is not set, skipped\n");
        return 0;
    }
    const auto fields = keyValues(service);
    MySQLDriver::Config config;
    config.host = fields.value(QStringLiteral("host"));
    config.port = fields.value(QStringLiteral("port")).toInt();
    config.username = fields.value(QStringLiteral("user"));
    // The optional is filled even when the key is missing, then with an empty string, and the
    // options file below relies on that when it dereferences it.
    config.password = fields.value(QStringLiteral("password"));
    config.database = fields.value(QStringLiteral("dbname"));

    QTemporaryFile options; // 0600: the password goes to the client in a file, not argv
    if (!options.open())
        return 1;
    QTextStream(&options) << "[client]\npassword=" << *config.password << "\n";
    // The temporary stream has already handed its text to the file object; this flush moves it on
    // to the file itself, where the client process can read it. The object has to live through all
    // rounds, as its destructor deletes the file.
    options.flush();
    // Three rounds unless the variable is set; a value of 0 or one that is not a number gives 1.
    const int runs = qEnvironmentVariableIsSet("VANTOREL_BENCH_RUNS")
        ? qMax(1, qEnvironmentVariableIntValue("VANTOREL_BENCH_RUNS"))
        : 3;
    // A negative best means nothing has been measured yet, so the first time is always taken.
    const auto keepBest = [](qint64 &best, qint64 next) {
        if (best < 0 || next < best)
            best = next;
    };

    qint64 peerMs = -1, oursMs = -1, floorBestMs = -1, readMs = -1, cells = 0;
    long peerPeak = 0, before = 0, after = 0;
    bool spilled = false;
    qint64 fullRowCount = 0;
    for (int round = 0; round < runs; ++round) {
        // The peer first, so that our own peak is not part of the children's figure.
        QProcess peer;
        peer.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer peerTimer;
        peerTimer.start();
        // The client accepts --defaults-extra-file only as its first argument, so it must stay at
        // the front.
        peer.start(QStringLiteral("mariadb"),
                   {QStringLiteral("--defaults-extra-file=") + options.fileName(),
                    QStringLiteral("-h"), config.host, QStringLiteral("-P"),
                    QString::number(config.port), QStringLiteral("-u"), config.username,
                    QStringLiteral("-N"), QStringLiteral("-e"), query(), config.database});
        // -1 lifts the default limit of 30 seconds. Waiting also reaps the child, without which
        // its memory would not show under RUSAGE_CHILDREN.
        peer.waitForFinished(-1);
        keepBest(peerMs, peerTimer.elapsed());
        if (round == 0)
            peerPeak = peakKiB(RUSAGE_CHILDREN);
        if (peer.exitCode() != 0) {
            std::printf("mariadb failed: %s\n", peer.readAllStandardError().constData());
            return 1;
        }

        if (round == 0)
            before = peakKiB(RUSAGE_SELF);
        MySQLDriver driver(config);
        std::exception_ptr error;
        run(driver.connect(), error);
        if (error)
            return 1;
        QElapsedTimer timer;
        timer.start();
        const auto result = run(driver.execute(query()), error);
        keepBest(oursMs, timer.elapsed());
        if (error || !result)
            return 1;
        if (round == 0) {
            // Taken before the read-back, so memory used for reading rows again stays out of the
            // query's figure.
            after = peakKiB(RUSAGE_SELF);
            // Read every row back, as a grid scrolling to the end would.
            QElapsedTimer readTimer;
            readTimer.start();
            // Ten cells a row make 10,000,000 when the store holds all the rows, which the printed
            // count lets a reader check.
            for (qint64 i = 0; i < result->rows.count(); ++i)
                cells += result->rows.row(i).size();
            readMs = readTimer.elapsed();
            spilled = result->rows.isSpilled();
            fullRowCount = result->fullRowCount;
        }
        runVoid(driver.close(), error);

        const std::optional<qint64> floor = floorMs(config);
        if (!floor)
            return 1;
        keepBest(floorBestMs, *floor);
    }

    std::printf("rows: %lld (spilled: %s), cells read back: %lld; best of %d runs\n",
                static_cast<long long>(fullRowCount), spilled ? "yes" : "no",
                static_cast<long long>(cells), runs);
    // The rate uses the constant rowCount, not a counted number: 2,000 ms gives 500,000 rows/s.
    // The minimum of 1 ms avoids a division by zero.
    std::printf("MySQLDriver into RowStore: %lld ms, %.0f rows/s; read back %lld ms\n",
                static_cast<long long>(oursMs), rowCount * 1000.0 / qMax<qint64>(1, oursMs),
                static_cast<long long>(readMs));
    std::printf("mariadb -N -e > /dev/null: %lld ms\n", static_cast<long long>(peerMs));
    std::printf("floor, bare unbuffered binary fetch: %lld ms\n",
                static_cast<long long>(floorBestMs));
    std::printf("wall time ratio (ours / mariadb): %.2f, (ours / floor): %.2f\n",
                double(oursMs) / double(qMax<qint64>(1, peerMs)),
                double(oursMs) / double(qMax<qint64>(1, floorBestMs)));
    // The ratio uses the whole process peak, while the plus figure is the growth alone: 40,000
    // before and 100,000 after print as +60,000.
    std::printf("peak memory: ours %ld KiB (process, +%ld KiB during the query), mariadb %ld "
                "KiB; ratio %.2f\n",
                after, after - before, peerPeak, double(after) / double(qMax(1L, peerPeak)));
    // The goals are only printed; missing them does not change the exit code.
    std::printf(
        "mysql_stream summary: x%.2f mariadb (goal: no worse than 0.66), x%.2f floor (goal <= "
        "1.3)\n",
        double(oursMs) / double(qMax<qint64>(1, peerMs)),
        double(oursMs) / double(qMax<qint64>(1, floorBestMs)));
    return 0;
}
