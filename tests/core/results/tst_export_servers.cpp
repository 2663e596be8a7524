/*
 * Runs one SELECT of awkward literals against PostgreSQL, MariaDB or SQLite, writes the row it
 * returns through ResultFileExport, and reads the files back to compare each field with the row in
 * memory. hostileValues supplies the literals; Qt's JSON reader and the small parseCSV do the
 * reading. The session is disconnected before the first export, so writing works from the finished
 * result. A last pass compares each format's file with the text that renderExport gives for the
 * same row.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/ExportText.h"
#include "core/results/ResultFileExport.h"
#include "core/sessions/DatabaseSession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vantorel;

Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// Values that break careless writers, as each engine's SQL spells them; every one of them is
// also a column named "v", so the result repeats a name as a join of two tables does.
QStringList hostileValues(DatabaseEngine engine)
{
    // The lists differ in length, so the test takes its counts from them. The empty text, the text
    // NULL and a real NULL are all present because a writer can easily mix them up.
    switch (engine) {
    case DatabaseEngine::postgres:
        return {"1", "'a,b'", "'say \"hi\"'", "E'cr\\rlf\\ncrlf\\r\\ntab\\t'", "'p|i\\pe/'",
                "'  padded  '", "''", "'NULL'", "NULL", "E'e\\u0301 \\U0001F600'",
                "9223372036854775807::bigint", "'12345678901234567890.12345678901234567890'::numeric",
                "'NaN'::float8", "'-Infinity'::float8", "'-0'::float8", "true",
                "'{\"a\": [1, null], \"b\": \"x\"}'::jsonb", "ARRAY['x,y', NULL]",
                "'\\x00ff'::bytea", "E'\\x01\\x1f\\x7f'"};
    case DatabaseEngine::mysql:
        // MariaDB reads a backslash in a plain literal as an escape, so the single backslash
        // wanted needs two in SQL and four in C++.
        return {"1", "'a,b'", "'say \"hi\"'", "'cr\\rlf\\ncrlf\\r\\ntab\\t'", "'p|i\\\\pe/'",
                "'  padded  '", "''", "'NULL'", "NULL", "_utf8mb4 0x65CC8120F09F9880",
                "CAST(18446744073709551615 AS UNSIGNED)",
                "CAST('12345678901234567890.12345678901234567890' AS DECIMAL(40,20))", "1e300",
                "JSON_OBJECT('a', 1)", "X'00FF80'", "CONCAT('nul', CHAR(0), 'in')"};
    default:
        // SQLite has no backslash escapes, so control characters come from char(). 1e999 is beyond
        // a double's range and becomes infinity.
        return {"1", "'a,b'", "'say \"hi\"'", "'cr'||char(13)||'lf'||char(10)||'tab'||char(9)",
                "'p|i\\pe/'", "'  padded  '", "''", "'NULL'", "NULL", "'e'||char(769)||char(128512)",
                "9223372036854775807", "1e999", "-0.0", "X'00FF80'", "CAST(X'FF41' AS TEXT)",
                "'nul'||char(0)||'in'"};
    }
}

// RFC 4180 fields of a whole text, lines ended by CRLF.
QList<QStringList> parseCSV(const QString &text)
{
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the extra ++i skips its twin. It
            // must be tested before the closing quote: "say ""hi""" gives say "hi".
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(std::exchange(field, QString()));
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // Reached only outside quotes, so a CRLF inside a quoted value stays in its field.
            // std::exchange hands over the field and empties it for the next one.
            fields.append(std::exchange(field, QString()));
            lines.append(std::exchange(fields, QStringList()));
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CRLF is not returned, so a file whose last record lacks its line end
    // comes back one line short.
    return lines;
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives empty bytes, which then fail the JSON parse or the line
    // count.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ExportServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportsHoldTheRowsAsRead_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }

    // Every value of a result comes back out of a saved JSON and CSV file as the grid holds
    // it, under its own column: none is lost to a repeated name, none breaks the file.
    void exportsHoldTheRowsAsRead()
    {
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine);
        // Declared before the session, so it is destroyed after it and the SQLite file's directory
        // outlives this reference to the session.
        QTemporaryDir dir;
        test::EngineConnection options;
        options.sqlitePath = dir.filePath(QStringLiteral("values.sqlite"));
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
        const QStringList values = hostileValues(engine);
        QStringList items;
        for (const QString &value : values)
            items.append(value + QStringLiteral(" AS v"));
        const QueryResult result
            = test::waitFor(session->run(QStringLiteral("SELECT ") + items.join(", ")));
        test::waitFor(session->disconnect());
        QStringList names;
        for (const QueryColumn &column : result.columns)
            names.append(column.name);
        QCOMPARE(names.size(), values.size());
        // If an engine renamed repeated columns itself, the checks on keys such as v_2 would prove
        // nothing.
        QCOMPARE(names.count(QStringLiteral("v")), values.size());
        QCOMPARE(result.rows.count(), qint64(1));
        const Row row = result.rows.row(0);
        QCOMPARE(row.size(), values.size());

        const QString jsonPath = dir.filePath(QStringLiteral("rows.json"));
        ResultFileExport::write(jsonPath, ExportFormat::json, names, result.rows);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(fileBytes(jsonPath), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(json.array().size(), 1);
        const QJsonObject object = json.array().at(0).toObject();
        // Repeated keys would collapse into one member on reading, so the full count shows that
        // they were made distinct.
        QCOMPARE(object.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // The first column keeps its name and later ones carry their position counted from 1:
            // index 1 is v_2, index 2 is v_3.
            const QString key = i == 0 ? QStringLiteral("v") : QStringLiteral("v_%1").arg(i + 1);
            QVERIFY2(object.contains(key), qPrintable(key));
            const QJsonValue value = object.value(key);
            // A JSON number or boolean would yield the fallback text and fail, so values must be
            // written as strings. That keeps all digits of 9223372036854775807, which a double
            // cannot hold.
            if (row.at(i))
                QCOMPARE(value.toString(QStringLiteral("<not a string>")), *row.at(i));
            else
                QVERIFY2(value.isNull(), qPrintable(values.at(i)));
        }

        const QString csvPath = dir.filePath(QStringLiteral("rows.csv"));
        ResultFileExport::write(csvPath, ExportFormat::csv, names, result.rows);
        const QList<QStringList> lines = parseCSV(QString::fromUtf8(fileBytes(csvPath)));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), names);
        // CSV has no NULL of its own here: NULL and the empty text both read back as an empty
        // field.
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(lines.at(1).value(i), row.at(i).value_or(QString()));

        // A copy is the text of the file.
        for (const ExportFormat format : allExportFormats()) {
            const QString path = dir.filePath(QStringLiteral("rows.") + rawValue(format));
            ResultFileExport::write(path, format, names, result.rows);
            // The file is written from the row store, the expected text from a plain list with the
            // same row, so both routes must agree.
            QCOMPARE(QString::fromUtf8(fileBytes(path)),
                     renderExport(format, names, QList<Row> {row}));
        }
    }
};

QTEST_GUILESS_MAIN(ExportServersTest)
#include "tst_export_servers.moc"
