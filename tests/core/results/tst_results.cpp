/*
 * Checks the path from a result to its exported form: sort keys and cell keys, the choice of copy
 * format, the three text writers, the file export around them and the names proposed for files.
 * The same rows are run through a plain list, an in-memory RowStore and one spilled to disk, and
 * the bytes have to match, so where rows are kept cannot change an export. The file tests go on to
 * replacement, permissions, cancellation and the console entries that follow a write. Tests that
 * write exports or settings work in a temporary folder of their own, and the class keeps no fields
 * between tests.
 */
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/database/RowStore.h"
#include "core/database/SpilledResultStore.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UserFacingError.h"
#include "core/results/CellKey.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/results/ExportFormat.h"
#include "core/results/ExportText.h"
#include "core/results/ResultFileExport.h"
#include "core/results/ResultFileWrites.h"
#include "core/results/SelectedRows.h"
#include "core/results/SortKey.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::test;

// Needed for the table columns, and for reading the format back out of the arguments that
// QSignalSpy records.
Q_DECLARE_METATYPE(vantorel::ExportFormat)
Q_DECLARE_METATYPE(std::optional<vantorel::SortKey>)
Q_DECLARE_METATYPE(QList<vantorel::Row>)

namespace {

// A NULL cell is an empty optional, which is a different value from a cell holding empty text.
// JSON shows the difference; CSV writes both as nothing.
const CellText null = std::nullopt;

// Reads up to the first zero byte, so a cell with a NUL inside cannot be made with this helper and
// needs an explicit length.
CellText text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

SortKey sort(const char *column, SortDirection direction, bool nullsFirst)
{
    return SortKey {QString::fromUtf8(column), direction, nullsFirst};
}

// Rows enough for several writer pieces, with cells that every format has to escape.
QList<Row> manyRows()
{
    QList<Row> rows;
    for (int i = 0; i < 10000; ++i) {
        // Rows 0, 7, 14 and so on have a NULL here. The other texts hold a quote, a comma and a
        // pipe, and the last column adds a line break, a slash and a two-byte letter, so Markdown,
        // CSV and JSON each have something to escape.
        rows.append({QString::number(i), i % 7 == 0 ? null : text("a \"quoted\", | piped"),
                     QStringLiteral("line\nbreak/%1 \u00e9").arg(i)});
    }
    return rows;
}

} // namespace

class ResultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clicks on one column go from unsorted to ascending, descending, ascending with NULLs first,
    // and back to unsorted.
    void headerClicks_data()
    {
        QTest::addColumn<std::optional<SortKey>>("current");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<std::optional<SortKey>>("expected");
        using D = SortDirection;
        const std::optional<SortKey> none;
        QTest::newRow("unsorted") << none << "a" << std::optional(sort("a", D::asc, false));
        QTest::newRow("ascending") << std::optional(sort("a", D::asc, false)) << "a"
                                   << std::optional(sort("a", D::desc, false));
        QTest::newRow("descending") << std::optional(sort("a", D::desc, false)) << "a"
                                    << std::optional(sort("a", D::asc, true));
        QTest::newRow("nulls first") << std::optional(sort("a", D::asc, true)) << "a" << none;
        // Clicking does not lead to this key, but code can set it. The next click clears it, as it
        // does for ascending with NULLs first.
        QTest::newRow("coded descending nulls first")
            << std::optional(sort("a", D::desc, true)) << "a" << none;
        // A click on a different column starts over at ascending, whatever the old column's
        // direction was.
        QTest::newRow("another column") << std::optional(sort("a", D::desc, false)) << "b"
                                        << std::optional(sort("b", D::asc, false));
        // Column names are compared with case, so "name" counts as another column than "Name" and
        // starts its own cycle.
        QTest::newRow("name in other case") << std::optional(sort("Name", D::desc, false)) << "name"
                                            << std::optional(sort("name", D::asc, false));
    }

    void headerClicks()
    {
        QFETCH(std::optional<SortKey>, current);
        QFETCH(QString, clicked);
        QFETCH(std::optional<SortKey>, expected);
        QCOMPARE(SortKey::afterHeaderClick(current, clicked), expected);
    }

    void fourClicksReturnToUnsorted()
    {
        std::optional<SortKey> sortKey;
        for (int click = 0; click < 4; ++click) {
            sortKey = SortKey::afterHeaderClick(sortKey, QStringLiteral("id"));
            // The first three clicks each have to leave a sort key; the fourth, with click equal
            // to 3, is left to the check after the loop.
            QVERIFY(click == 3 || sortKey.has_value());
        }
        QVERIFY(!sortKey);
    }

    void keysAreValues()
    {
        QHash<CellKey, CellText> edits;
        edits.insert(CellKey {2, 3}, QStringLiteral("x"));
        edits.insert(CellKey {3, 2}, std::nullopt);
        // The two numbers are not interchangeable, so equality and lookup have to respect their
        // order.
        QVERIFY(!(CellKey {2, 3} == CellKey {3, 2}));
        QCOMPARE(edits.value(CellKey {2, 3}), CellText(QStringLiteral("x")));
        // A staged NULL is an entry of its own, not a missing one.
        QVERIFY(edits.contains(CellKey {3, 2}));
        // The default would come back if the key were absent. Getting null instead shows that the
        // stored NULL was found.
        QCOMPARE(edits.value(CellKey {3, 2}, QStringLiteral("missing")), null);

        // Each lookup below changes one part of the stored key: the NULL order, the direction,
        // then the case of the name. A key that left one of them out of its equality would be
        // found wrongly.
        QSet<SortKey> sorts {sort("a", SortDirection::asc, false)};
        QVERIFY(sorts.contains(sort("a", SortDirection::asc, false)));
        QVERIFY(!sorts.contains(sort("a", SortDirection::asc, true)));
        QVERIFY(!sorts.contains(sort("a", SortDirection::desc, false)));
        QVERIFY(!sorts.contains(sort("A", SortDirection::asc, false)));
    }

    void formats_data()
    {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("markdown") << ExportFormat::markdown << "markdown"
                                  << "Markdown"
                                  << "Markdown (*.md)"
                                  << "md";
        QTest::newRow("csv") << ExportFormat::csv << "csv"
                             << "CSV"
                             << "CSV (*.csv)"
                             << "csv";
        QTest::newRow("json") << ExportFormat::json << "json"
                              << "JSON"
                              << "JSON (*.json)"
                              << "json";
    }

    void formats()
    {
        QFETCH(ExportFormat, format);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        QCOMPARE(rawValue(format), raw);
        QCOMPARE(exportFormatFromRawValue(raw), std::optional(format));
        // The qualified name is needed because the fetched variable label hides the function.
        QCOMPARE(vantorel::label(format), label);
        QCOMPARE(nameFilter(format), filter);
        QCOMPARE(defaultSuffix(format), suffix);
        QCOMPARE(fileExtension(format), suffix);
        // Raw values match with exact case, so "CSV" gives no format even though "csv" does.
        QCOMPARE(exportFormatFromRawValue(raw.toUpper()), std::nullopt);
    }

    void defaultCopyFormat_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ExportFormat>("expected");
        // An invalid QVariant stands for a setting that was not stored; the test skips setValue
        // for it.
        QTest::newRow("unset") << QVariant() << ExportFormat::json;
        QTest::newRow("markdown") << QVariant(QStringLiteral("markdown")) << ExportFormat::markdown;
        QTest::newRow("csv") << QVariant(QStringLiteral("csv")) << ExportFormat::csv;
        // Text that names no format falls back to JSON, and so does "CSV" in capitals, as raw
        // values are case-sensitive.
        QTest::newRow("unknown") << QVariant(QStringLiteral("xml")) << ExportFormat::json;
        QTest::newRow("other case") << QVariant(QStringLiteral("CSV")) << ExportFormat::json;
    }

    void defaultCopyFormat()
    {
        QFETCH(QVariant, stored);
        QFETCH(ExportFormat, expected);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        if (stored.isValid())
            defaults.setValue(DefaultCopyFormat::kKey, stored);
        // The static read and a newly built object have to agree on the same stored value.
        QCOMPARE(DefaultCopyFormat::read(defaults), expected);
        QCOMPARE(DefaultCopyFormat(defaults).format(), expected);
    }

    void defaultCopyFormatFollowsTheDefaults()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        DefaultCopyFormat reader(defaults);
        // The spy is connected before the first change, so it sees every signal the steps below
        // cause.
        QSignalSpy changes(&reader, &DefaultCopyFormat::formatChanged);
        defaults.setValue(DefaultCopyFormat::kKey, QStringLiteral("csv"));
        QCOMPARE(reader.format(), ExportFormat::csv);
        // A change to an unrelated key and a second "csv" both leave the format as it is, so
        // neither may emit.
        defaults.setValue(QStringLiteral("workspace.showConsole"), true);
        defaults.setValue(DefaultCopyFormat::kKey, QStringLiteral("csv"));
        // An unknown text reads as JSON, just like a removed one.
        defaults.setValue(DefaultCopyFormat::kKey, QStringLiteral("yaml"));
        defaults.remove(DefaultCopyFormat::kKey);
        QCOMPARE(reader.format(), ExportFormat::json);
        // Five changes give two signals: JSON to CSV at the first "csv", then CSV to JSON at
        // "yaml". Removing the key keeps JSON and stays silent.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).value<ExportFormat>(), ExportFormat::csv);
        QCOMPARE(changes.at(1).at(0).value<ExportFormat>(), ExportFormat::json);
    }

    void writers_data()
    {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QByteArray>("expected");
        const QStringList ab {QStringLiteral("a"), QStringLiteral("b")};
        // Run against two columns, the first row lacks a cell and the second has one too many. The
        // writers fill the gap as NULL and drop the "3".
        const QList<Row> shortAndLong {{text("1")}, {text("1"), text("2"), text("3")}};

        // A pipe would end the cell and a backslash would start an escape, so both get a backslash
        // in front. A line break would end the table row and becomes a space; NULL is an empty
        // cell.
        QTest::newRow("markdown escapes")
            << ExportFormat::markdown << QStringList {QStringLiteral("a|b"), QStringLiteral("n")}
            << QList<Row> {{text("a|b\\c\nd"), null}}
            << QByteArray("| a\\|b | n |\n| --- | --- |\n| a\\|b\\\\c d |  |\n");
        // A CR LF pair counts as one break and gives one space, but LF followed by CR is two
        // breaks, hence the two spaces before the 5.
        QTest::newRow("markdown line breaks")
            << ExportFormat::markdown << QStringList {QStringLiteral("x")}
            << QList<Row> {{text("1\r\n2\n3\r4\n\r5")}}
            << QByteArray("| x |\n| --- |\n| 1 2 3 4  5 |\n");
        QTest::newRow("markdown short and long rows")
            << ExportFormat::markdown << ab << shortAndLong
            << QByteArray("| a | b |\n| --- | --- |\n| 1 |  |\n| 1 | 2 |\n");
        // The heading, the separator line and the single row each still produce a line, with
        // nothing between the pipes.
        QTest::newRow("markdown zero columns")
            << ExportFormat::markdown << QStringList() << QList<Row> {{text("x")}}
            << QByteArray("|  |\n|  |\n|  |\n");
        QTest::newRow("markdown no rows") << ExportFormat::markdown << QStringList {"a"}
                                          << QList<Row>() << QByteArray("| a |\n| --- |\n");

        // Fields are quoted when they hold a quote, a comma or a line break, and inner quotes are
        // doubled. Records end with CR LF.
        QTest::newRow("csv quoting")
            << ExportFormat::csv << QStringList {"id", "n", "q", "c"}
            << QList<Row> {{text("1"), null, text("he said \"hi\""), text("x,y")}}
            << QByteArray("id,n,q,c\r\n1,,\"he said \"\"hi\"\"\",\"x,y\"\r\n");
        // Line breaks inside a cell are kept as they came, protected by the quotes. The empty text
        // in the second row gives an empty field, the same as a NULL.
        QTest::newRow("csv line breaks and names")
            << ExportFormat::csv << QStringList {"x,y", "z"}
            << QList<Row> {{text("a\nb"), text("c\rd")}, {text(""), text("\u00e9\u20ac")}}
            << QByteArray("\"x,y\",z\r\n\"a\nb\",\"c\rd\"\r\n,\u00e9\u20ac\r\n");
        QTest::newRow("csv short and long rows")
            << ExportFormat::csv << ab << shortAndLong << QByteArray("a,b\r\n1,\r\n1,2\r\n");
        // The header and the two rows each become an empty line, which makes three.
        QTest::newRow("csv zero columns")
            << ExportFormat::csv << QStringList() << QList<Row> {{text("x")}, {}}
            << QByteArray("\r\n\r\n\r\n");
        QTest::newRow("csv no rows")
            << ExportFormat::csv << QStringList {"a"} << QList<Row>() << QByteArray("a\r\n");

        QTest::newRow("json no rows")
            << ExportFormat::json << QStringList {"a"} << QList<Row>() << QByteArray("[\n]\n");
        // NULL becomes the bare word null, while the id stays a quoted string: cells are texts and
        // are not turned into JSON numbers.
        QTest::newRow("json null")
            << ExportFormat::json << QStringList {"id", "name"} << QList<Row> {{text("1"), null}}
            << QByteArray("[\n  {\"id\": \"1\", \"name\": null}\n]\n");
        QTest::newRow("json rows")
            << ExportFormat::json << QStringList {"a"} << QList<Row> {{text("1")}, {text("2")}}
            << QByteArray("[\n  {\"a\": \"1\"},\n  {\"a\": \"2\"}\n]\n");
        QTest::newRow("json escapes")
            << ExportFormat::json << QStringList {QStringLiteral("k/\"")}
            << QList<Row> {{text("q\"b\\s/ \b\f\n\r\t \x01\x1f\x7f \u00e9\U0001F600")}}
            << QByteArray("[\n  {\"k\\/\\\"\": \"q\\\"b\\\\s\\/ \\b\\f\\n\\r\\t "
                          "\\u0001\\u001f\x7f \u00e9\U0001F600\"}\n]\n");
        QTest::newRow("json short and long rows")
            << ExportFormat::json << ab << shortAndLong
            << QByteArray("[\n  {\"a\": \"1\", \"b\": null},\n  {\"a\": \"1\", \"b\": \"2\"}\n]\n");
        // A reader keeps one of two equal keys; a repeated name must not hide a column.
        QTest::newRow("json repeated names")
            << ExportFormat::json
            << QStringList {"id", "id", "id_2", "", "", "id"}
            << QList<Row> {{text("1"), text("2"), text("3"), text("4"), null, text("6")}}
            << QByteArray("[\n  {\"id\": \"1\", \"id_3\": \"2\", \"id_2\": \"3\", \"\": \"4\", "
                          "\"_2\": null, \"id_4\": \"6\"}\n]\n");
        // CSV repeats the names as they are, where JSON renames: there the second "id" would be
        // "id_2", but a later column already has that name, so it becomes "id_3" and the last one
        // "id_4".
        QTest::newRow("csv repeated names")
            << ExportFormat::csv << QStringList {"id", "id"} << QList<Row> {{text("1"), text("2")}}
            << QByteArray("id,id\r\n1,2\r\n");
        // The row still counts, as an object without keys.
        QTest::newRow("json zero columns")
            << ExportFormat::json << QStringList() << QList<Row> {{text("x")}}
            << QByteArray("[\n  {}\n]\n");
    }

    void writers()
    {
        QFETCH(ExportFormat, format);
        QFETCH(QStringList, columns);
        QFETCH(QList<Row>, rows);
        QFETCH(QByteArray, expected);
        // One expected value is held against all three row sources, then against the text version,
        // so a writer change that treats one source differently fails here.
        QCOMPARE(renderExportBytes(format, columns, rows), expected);
        QCOMPARE(renderExportBytes(format, columns, RowStore::fromRows(rows)), expected);
        QCOMPARE(renderExportBytes(format, columns, spilledStore(rows)), expected);
        QCOMPARE(renderExport(format, columns, rows), QString::fromUtf8(expected));
    }

    void textPerFormat()
    {
        const QStringList columns {QStringLiteral("a")};
        const QList<Row> rows {{text("1")}};
        QCOMPARE(markdownText(columns, rows), QStringLiteral("| a |\n| --- |\n| 1 |\n"));
        QCOMPARE(csvText(columns, RowStore::fromRows(rows)), QStringLiteral("a\r\n1\r\n"));
        QCOMPARE(jsonText(columns, rows), QStringLiteral("[\n  {\"a\": \"1\"}\n]\n"));
    }

    // Borrows the table of fileExport, one row per format, because Qt Test looks for a data slot
    // named after the test.
    void spilledBytesExportAsTheTextsTheyReadAs_data() { fileExport_data(); }

    void spilledBytesExportAsTheTextsTheyReadAs()
    {
        // A driver may deliver bytes that are not UTF-8; the spill file keeps them as they came.
        // The export writes the texts the rows read back as, replacement characters and all,
        // and valid cells unchanged: a leading byte-order mark, other scripts, a NUL.
        QFETCH(ExportFormat, format);
        // The NUL cell passes its length of 6, since the plain constructor would stop at the zero
        // byte. The last cell ends after two bytes of a three-byte character.
        const QByteArray cells[] = {"plain",         "\xff\xfe broken", "caf\xc3\xa9",
                                    "\xef\xbb\xbfmark", QByteArray("nul\0in", 6), "cut \xe2\x82"};
        auto writer = SpilledResultWriter::create();
        for (const QByteArray &cell : cells) {
            // The cell is a view onto the loop's byte array, so it has to be appended while that
            // array is still alive.
            const CellBytes row[] = {QByteArrayView(cell), std::nullopt};
            writer->append(row);
        }
        // finish comes after the last append; what it returns is what the store reads its rows
        // from.
        const RowStore spilled = RowStore::fromDisk(writer->finish());
        const QStringList columns {QStringLiteral("a"), QStringLiteral("b")};
        QList<Row> texts;
        for (qint64 i = 0; i < spilled.count(); ++i)
            texts.append(spilled.row(i));
        // Each of the two invalid bytes turns into a replacement character of its own. This pins
        // the text read back, so the comparison below cannot pass with both sides dropping the
        // bytes.
        QCOMPARE(texts.at(1).at(0), QStringLiteral("\uFFFD\uFFFD broken"));
        QCOMPARE(renderExportBytes(format, columns, spilled),
                 renderExportBytes(format, columns, texts));
    }

    void fileExport_data()
    {
        QTest::addColumn<ExportFormat>("format");
        // Goes through allExportFormats, so a format added to that list is covered without a new
        // table row.
        for (const ExportFormat format : allExportFormats())
            QTest::newRow(qPrintable(rawValue(format))) << format;
    }

    void fileExport()
    {
        QFETCH(ExportFormat, format);
        const QStringList columns {QStringLiteral("id"), QStringLiteral("note"),
                                   QStringLiteral("path")};
        const QList<Row> rows = manyRows();
        const QByteArray expected = renderExportBytes(format, columns, rows);
        // Demands more than 196608 bytes, so cutting down manyRows fails here instead of quietly
        // leaving a short file to compare.
        QVERIFY(expected.size() > 3 * 65536);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.out"));
        for (const RowStore &store : {RowStore::fromRows(rows), spilledStore(rows)}) {
            // A file with other content and mode 0644 is put in place before each round, so both
            // stores are exported over an existing file.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            QVERIFY(QFile::setPermissions(
                path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            // Runs on the thread pool; waitForFinished also rethrows what the job threw, so a
            // failed write does not reach the comparisons.
            ResultFileExport::start(*QThreadPool::globalInstance(), path, format, columns, store,
                                    {})
                .waitForFinished();
            QCOMPARE(fileBytes(path), expected);
            // The finished file is readable and writable by its owner alone: the 0644 of the file
            // it replaced does not carry over.
            QCOMPARE(fileMode(path), mode_t(0600));
        }
        // Two rows go over a file of 10000. Matching bytes mean that no tail of the longer export
        // is left behind.
        ResultFileExport::write(path, format, columns, rows.mid(0, 2));
        QCOMPARE(fileBytes(path), renderExportBytes(format, columns, rows.mid(0, 2)));
        // Hidden files are listed too, so a temporary file left next to the export would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("export.out")});
    }

    void fileExportFailuresLeaveNothing()
    {
        QTemporaryDir dir;
        const QStringList columns {QStringLiteral("a")};
        const RowStore rows = RowStore::fromRows(manyRows());
        const QString missing = dir.filePath(QStringLiteral("gone/export.csv"));
        // Written as a try block because the message is checked as well as the type. QFAIL ends
        // the test if the write goes through.
        try {
            ResultFileExport::write(missing, ExportFormat::csv, columns, rows);
            QFAIL("a folder that is not there took the export");
        } catch (const UserFacingError &error) {
            QVERIFY2(
                error.message().startsWith(QStringLiteral("Could not create a temporary file")),
                qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(missing));

        const QString path = dir.filePath(QStringLiteral("kept.csv"));
        // Puts a complete export in place first, so the cancelled one below has something it could
        // damage.
        ResultFileExport::write(path, ExportFormat::csv, columns, QList<Row> {{text("kept")}});
        const CancellationToken token;
        // The token is cancelled before the export starts, so the outcome does not depend on how
        // fast the worker is.
        token.cancel();
        QFuture<QStringList> future = ResultFileExport::start(
            *QThreadPool::globalInstance(), path, ExportFormat::csv, columns, rows, token);
        // The cancellation is thrown on the worker, kept in the future and rethrown here.
        QVERIFY_THROWS_EXCEPTION(CancelledError, future.waitForFinished());
        // A cancelled export leaves the earlier file as it was, and the listing below shows no
        // partial file beside it.
        QCOMPARE(fileBytes(path), QByteArray("a\r\nkept\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("kept.csv")});
    }

    // A file that holds a driver's placeholder for unreadable values says so in the console,
    // naming the columns; near misses and NULLs are data.
    void exportNamesColumnsOfUnreadableValues_data()
    {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<bool>("spilled");
        // Each format gets two rows, in memory and spilled, as the placeholder has to be found in
        // either kind of store.
        for (const ExportFormat format : allExportFormats()) {
            QTest::newRow(qPrintable(rawValue(format))) << format << false;
            QTest::newRow(qPrintable(rawValue(format) + QStringLiteral(" spilled")))
                << format << true;
        }
    }

    void exportNamesColumnsOfUnreadableValues()
    {
        QFETCH(ExportFormat, format);
        QFETCH(bool, spilled);
        const QStringList columns {QStringLiteral("id"), QStringLiteral("shape"),
                                   QStringLiteral("note"), QStringLiteral("box")};
        QList<Row> rows;
        // Only the last shape, row 2999, and the box in row 5 hold a full placeholder. The note
        // column has near misses: odd rows lack the closing parenthesis, even rows the opening
        // one.
        for (int i = 0; i < 3000; ++i)
            rows.append({QString::number(i), i == 2999 ? text("(unsupported: POINT)") : null,
                         i % 2 ? text("(unsupported: the rest") : text("unsupported: x)"),
                         i == 5 ? text("(unsupported: BOX)") : text("(1,2)")});
        const RowStore store = spilled ? spilledStore(rows) : RowStore::fromRows(rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shapes.out"));
        // The names come in column order, not in the order they were met: box turns up in row 5,
        // long before shape in row 2999. Finding shape at all means that the last row was looked
        // at.
        QCOMPARE(ResultFileExport::write(path, format, columns, store),
                 (QStringList {QStringLiteral("shape"), QStringLiteral("box")}));
        // The first ten rows include row 5 but not row 2999, so box is named alone. Rows 10 to 19
        // hold neither and give an empty list.
        QCOMPARE(ResultFileExport::write(path, format, columns, rows.mid(0, 10)),
                 QStringList {QStringLiteral("box")});
        QCOMPARE(ResultFileExport::write(path, format, columns, rows.mid(10, 10)), QStringList());

        QList<ConsoleEntry> console;
        // The callback appends to console by reference, so console is declared first and outlives
        // writes.
        ResultFileWrites writes([&console](const ConsoleEntry &entry) { console.append(entry); });
        writes.start(path, format, columns, store);
        // The entries arrive later through the event loop, which QTRY_COMPARE keeps running until
        // both are there or its time is up.
        QTRY_COMPARE(console.size(), 2);
        QCOMPARE(console.at(1).message, ResultFileWrites::writtenMessage(path));
        // The error about missing data comes before the message that the file was written, so both
        // entries appear for one export that succeeded.
        QCOMPARE(console.at(0).kind, ConsoleEntry::Kind::error);
        QCOMPARE(console.at(0).message,
                 QStringLiteral("%1 is not the whole data: the columns \"shape\", \"box\" hold "
                                "\"(unsupported: …)\" in place of values of a type that cannot "
                                "be read as text")
                     .arg(path));

        console.clear();
        writes.start(path, format, columns, rows.mid(10, 10));
        // Without a placeholder a single notice is expected, and no error entry.
        QTRY_COMPARE(console.size(), 1);
        QCOMPARE(console.at(0).kind, ConsoleEntry::Kind::notice);
    }

    void proposedFileNames_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "query-result"
                               << "query-result.csv";
        QTest::newRow("dots only") << ".."
                                   << "export.csv";
        // Leading dots are dropped, so the proposed file is not a hidden one.
        QTest::newRow("hidden") << "..profile"
                                << "profile.csv";
        QTest::newRow("slash") << "a/b"
                               << "a_b.csv";
        // Slashes become underscores, so the name cannot lead to another folder. The leading dots
        // go, but the ".." further in stays, as it is plain text without its slashes.
        QTest::newRow("parent path") << "../../etc/passwd"
                                     << "_.._etc_passwd.csv";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b.csv";
        // The length of 3 keeps the zero byte in the string; without it the input would be just
        // "a".
        QTest::newRow("nul") << QString::fromUtf8("a\0b", 3) << "a_b.csv";
        QTest::newRow("newline") << "a\nb"
                                 << "a_b.csv";
        // Nothing usable is left, as with "..", so the name falls back to "export" before the
        // suffix is added.
        QTest::newRow("empty") << ""
                               << "export.csv";
        QTest::newRow("unicode") << QStringLiteral("Bestellungen \u00e9t\u00e9")
                                 << QStringLiteral("Bestellungen \u00e9t\u00e9.csv");
    }

    void proposedFileNames()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, expected);
        QCOMPARE(proposedExportFileName(suggested, ExportFormat::csv), expected);
    }

    void selectedRowsSkipOffsetsOutside()
    {
        const RowStore rows = RowStore::fromRows({{text("0")}, {text("1")}, {text("2")}});
        // The rows come back in table order, not in the order of the offsets given. Of these, 5, 3
        // and -1 lie outside: with three rows the last valid offset is 2.
        QCOMPARE(selectedRows(rows, {5, 2, -1, 0, 3}), (QList<Row> {{text("0")}, {text("2")}}));
        QCOMPARE(selectedRows(rows, {}), QList<Row>());
    }
};

VANTOREL_TEST_MAIN(ResultsTest)

#include "tst_results.moc"
