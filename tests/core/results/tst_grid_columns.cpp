/*
 * Pins the numbers and texts behind a data grid's columns: the class a type falls into, starting
 * and measured widths, the sharing out of the view, the keys and storage of saved widths, and
 * whether new inputs call for a reload. Most slots come in Qt Test's pairs, where the _data slot
 * fills a table and the slot of the same name runs once for each row. Natural widths are measured
 * by functions handed in as arguments with a fixed factor per character, so no font takes part and
 * the results can be worked out by hand.
 */
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/database/ColumnInfo.h"
#include "core/database/RowStore.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ColumnWidthClass.h"
#include "core/results/DataTableInputs.h"
#include "core/results/GridColumnSizing.h"
#include "core/results/GridWidths.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

// The macro specialises a Qt template, so it stands outside any namespace. It lets
// QTest::addColumn and QFETCH carry these types.
Q_DECLARE_METATYPE(vantorel::ColumnWidthClass)
Q_DECLARE_METATYPE(std::optional<vantorel::SortKey>)
Q_DECLARE_METATYPE(std::optional<QList<double>>)
Q_DECLARE_METATYPE(QList<vantorel::Row>)

using Widths = std::optional<QList<double>>;
using PersistedWidths = QHash<QString, double>;

namespace {

// An empty dataType falls back to typeName, and typeKind defaults to "b", PostgreSQL's code for a
// base type; the enum row passes "e".
ColumnInfo column(const QString &name, const QString &typeName, const QString &dataType = {},
                  const QString &typeKind = QStringLiteral("b"))
{
    ColumnInfo info;
    info.name = name;
    info.typeName = typeName;
    info.dataType = dataType.isEmpty() ? typeName : dataType;
    info.typeKind = typeKind;
    return info;
}

ColumnInfo foreignKeyColumn(const QString &name)
{
    ColumnInfo info = column(name, QStringLiteral("int4"));
    info.isForeignKey = true;
    info.fkTarget
        = FKTarget {QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")};
    return info;
}

// Columns from "name:type" texts; the type is also the data type.
QList<ColumnInfo> columns(const QStringList &specs)
{
    QList<ColumnInfo> list;
    for (const QString &spec : specs) {
        // Each text needs its colon, because parts.at(1) has no fallback: "id:int4" gives the name
        // id and the type int4.
        const QStringList parts = spec.split(QLatin1Char(':'));
        list.append(column(parts.at(0), parts.at(1)));
    }
    return list;
}

// Every character is 7 points in cells and 6 in headers, so widths are easy to work out.
double cellWidth(const QString &text)
{
    return 7.0 * double(characterCount(text));
}

// The factor differs from the one for cells, so an expected width shows which of the two was the
// wider.
double headerWidth(const QString &text)
{
    return 6.0 * double(characterCount(text));
}

SortKey sortOn(const char *name, SortDirection direction, bool nullsFirst = false)
{
    return SortKey {QString::fromUtf8(name), direction, nullsFirst};
}

} // namespace

class GridColumnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widthClasses_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("dataType");
        QTest::addColumn<QString>("typeKind");
        QTest::addColumn<ColumnWidthClass>("expected");
        const auto compact = ColumnWidthClass::compact;
        const auto medium = ColumnWidthClass::medium;
        const auto wide = ColumnWidthClass::wide;
        QTest::newRow("integer") << "int4"
                                 << "integer"
                                 << "b" << compact;
        QTest::newRow("money") << "money"
                               << "money"
                               << "b" << compact;
        QTest::newRow("boolean") << "bool"
                                 << "boolean"
                                 << "b" << compact;
        QTest::newRow("timestamp") << "timestamptz"
                                   << "timestamp with time zone"
                                   << "b" << compact;
        QTest::newRow("uuid by data type") << "uuid"
                                           << "UUID"
                                           << "b" << compact;
        // The name begins like "text", but the kind "e" outweighs it and gives medium where the
        // plain text type gets wide.
        QTest::newRow("enum named like text") << "texture"
                                              << "texture"
                                              << "e" << medium;
        QTest::newRow("text") << "text"
                              << "text"
                              << "b" << wide;
        QTest::newRow("varchar") << "varchar"
                                 << "character varying(20)"
                                 << "b" << wide;
        QTest::newRow("jsonb") << "jsonb"
                               << "JSONB"
                               << "b" << wide;
        QTest::newRow("bytea") << "bytea"
                               << "bytea"
                               << "b" << wide;
        QTest::newRow("xml") << "xml"
                             << "xml"
                             << "b" << wide;
        QTest::newRow("inet") << "inet"
                              << "inet"
                              << "b" << medium;
        // Spelling matters for the numeric names: int4 is compact in the first row, while INT4
        // falls to medium, the class that inet gets too.
        QTest::newRow("numeric type name is exact") << "INT4"
                                                    << "INT4"
                                                    << "b" << medium;
    }

    void widthClasses()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, dataType);
        QFETCH(QString, typeKind);
        QFETCH(ColumnWidthClass, expected);
        QCOMPARE(columnWidthClass(column(QStringLiteral("c"), typeName, dataType, typeKind)),
                 expected);
    }

    void startWidths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dataType");
        QTest::addColumn<double>("expected");
        QTest::newRow("short name is raised to 80") << "id"
                                                    << "int4" << 80.0;
        QTest::newRow("40 characters stop at 280")
            << QString(40, QLatin1Char('n')) << "text" << 280.0;
        // The type has 24 characters against 10 in the name, so a start width that looked at the
        // name alone would fall short.
        QTest::newRow("the type can be the longer") << "created_at"
                                                    << "timestamp with time zone" << 227.0;
        // Each of the 12 emoji takes two UTF-16 units, so counting units would feed 24 instead of
        // 12 into the width and miss 122.
        QTest::newRow("characters, not UTF-16 units")
            << QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                              "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600")
            << "text" << 122.0;
    }

    void startWidths()
    {
        QFETCH(QString, name);
        QFETCH(QString, dataType);
        QFETCH(double, expected);
        QCOMPARE(startWidth(column(name, QStringLiteral("x"), dataType)), expected);
    }

    void headerTitles_data()
    {
        QTest::addColumn<bool>("foreignKey");
        QTest::addColumn<std::optional<SortKey>>("sort");
        QTest::addColumn<QString>("expected");
        // QTest checks the type of each value against its column, so the empty case has to be a
        // typed optional and not a bare std::nullopt.
        const std::optional<SortKey> none;
        QTest::newRow("plain") << false << none << "owner";
        QTest::newRow("foreign key") << true << none << "owner  \u2197";
        QTest::newRow("ascending")
            << false << std::optional(sortOn("owner", SortDirection::asc)) << "owner  \u25b4 ASC";
        // The parts keep a fixed order, name, foreign key arrow, sort mark, with two spaces before
        // each mark.
        QTest::newRow("descending with foreign key")
            << true << std::optional(sortOn("owner", SortDirection::desc))
            << "owner  \u2197  \u25be DESC";
        // nullsFirst wins over the direction: the key says desc, yet the title ends in NASC.
        QTest::newRow("nulls first whatever the direction")
            << false << std::optional(sortOn("owner", SortDirection::desc, true))
            << "owner  \u2205\u2191 NASC";
        // Names are compared by exact case, so a sort on "Owner" leaves the title of "owner"
        // unmarked.
        QTest::newRow("another column's sort")
            << false << std::optional(sortOn("Owner", SortDirection::asc)) << "owner";
    }

    void headerTitles()
    {
        QFETCH(bool, foreignKey);
        QFETCH(std::optional<SortKey>, sort);
        QFETCH(QString, expected);
        const ColumnInfo info = foreignKey
            ? foreignKeyColumn(QStringLiteral("owner"))
            : column(QStringLiteral("owner"), QStringLiteral("int4"));
        QCOMPARE(headerTitle(info, sort), expected);
    }

    void naturalWidths_data()
    {
        QTest::addColumn<QList<ColumnInfo>>("grid");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QList<double>>("expected");
        const QList<ColumnInfo> idName = columns({"id:int4", "name:text"});
        // The title id needs only 12 + 18 = 30 and is raised to 60; 20 characters need 120 + 18 =
        // 138.
        QTest::newRow("no rows: headers, at least 60")
            << QList<ColumnInfo> {column(QStringLiteral("id"), QStringLiteral("int4")),
                                  column(QString(20, QLatin1Char('h')), QStringLiteral("text"))}
            << QList<Row>() << QList<double> {60, 138};
        // Seven characters take 49 + 12 = 61 and twelve take 84 + 12 = 96. The last row has one
        // cell for two columns, so its absent cell must not be read out of range.
        QTest::newRow("longest cell, NULL and short rows count as NULL")
            << idName
            << QList<Row> {{QStringLiteral("1"), QStringLiteral("Ada Lovelace")},
                           {std::nullopt, std::nullopt},
                           {QStringLiteral("1234567")}}
            << QList<double> {61, 96};
        // Eight characters make 56 + 12 = 68, and a further 22 for the arrow gives 90.
        QTest::newRow("foreign keys leave room for the arrow")
            << QList<ColumnInfo> {foreignKeyColumn(QStringLiteral("owner"))}
            << QList<Row> {{QStringLiteral("12345678")}} << QList<double> {90};
        QTest::newRow("capped at 320")
            << idName << QList<Row> {{QStringLiteral("1"), QString(100, QLatin1Char('x'))}}
            << QList<double> {60, 320};
        // The 120 short rows fill the sample, so the long one appended behind them sits at index
        // 120 and must not widen its column.
        QList<Row> late(120, Row {QStringLiteral("1"), QStringLiteral("a")});
        late.append(Row {QStringLiteral("1"), QString(30, QLatin1Char('x'))});
        QTest::newRow("row 121 is not sampled") << idName << late << QList<double> {60, 60};
        // The swap puts the long row at index 119, the last one sampled, where 30 characters give
        // 210 + 12 = 222. The data row added above holds its own copy of the list and is not
        // altered.
        late.swapItemsAt(119, 120);
        QTest::newRow("row 120 is sampled") << idName << late << QList<double> {60, 222};
    }

    void naturalWidths()
    {
        QFETCH(QList<ColumnInfo>, grid);
        QFETCH(QList<Row>, rows);
        QFETCH(QList<double>, expected);
        // The qualification is needed: inside the class the plain name finds this slot, which
        // hides the free function.
        QCOMPARE(vantorel::naturalWidths(grid, RowStore::fromRows(rows), std::nullopt, headerWidth,
                                         cellWidth),
                 expected);
        // The same rows held by the other kind of store must give the same widths.
        QCOMPARE(
            vantorel::naturalWidths(grid, spilledStore(rows), std::nullopt, headerWidth, cellWidth),
            expected);
    }

    void naturalWidthStopsSamplingAtTheCap()
    {
        // Fifty characters come to 350 + 12 = 362, past the cap of 320. Further rows cannot change
        // the result, so the second must not reach the measuring function at all.
        QList<Row> rows {{QString(50, QLatin1Char('x'))}, {QStringLiteral("never measured")}};
        QStringList measured;
        const QList<double> widths
            = vantorel::naturalWidths(columns({"note:text"}), RowStore::fromRows(rows),
                                      std::nullopt, headerWidth, [&](const QString &text) {
                                          measured.append(text);
                                          return cellWidth(text);
                                      });
        QCOMPARE(widths, QList<double> {320});
        QVERIFY(!measured.contains(QStringLiteral("never measured")));
    }

    // A value of megabytes is measured by its first characters only: no column grows past the
    // cap, and shaping the whole value held the window for seconds.
    void aHugeValueIsMeasuredByItsStart()
    {
        // The single "a" shifts the emoji so that their high surrogates fall on odd indexes. A
        // plain cut after 1024 units would then end on index 1023, in the middle of a pair.
        QList<Row> rows {{QString(4'000'000, QLatin1Char('x'))},
                         {QStringLiteral("a") + QString(QStringLiteral("\U0001F600")).repeated(600'000)}};
        qsizetype longest = 0;
        bool splitsAPair = false;
        const QList<double> widths = vantorel::naturalWidths(
            columns({"note:text"}), RowStore::fromRows(rows), std::nullopt, headerWidth,
            [&](const QString &text) {
                longest = std::max(longest, text.size());
                // back() needs at least one character, so the rows of this slot must not hold
                // empty texts.
                splitsAPair = splitsAPair || text.back().isHighSurrogate();
                // Long texts report a width of 1, which keeps the first row from reaching the cap
                // and ending the sampling, so the emoji row is measured too. That leaves the floor
                // of 60 as the result.
                return text.size() < 10 ? cellWidth(text) : 1.0;
            });
        QCOMPARE(widths, QList<double> {60});
        QVERIFY2(longest <= 1024, qPrintable(QString::number(longest)));
        QVERIFY(!splitsAPair);
    }

    // Without the sort mark the title id would need 30 and be raised to 60, so a result above the
    // floor shows that the mark was measured.
    void naturalWidthsMeasureTheSortedTitle()
    {
        // "id  ▴ ASC" is 9 characters: 54 + 18.
        const QList<double> widths
            = vantorel::naturalWidths(columns({"id:int4"}), RowStore(),
                                      sortOn("id", SortDirection::asc), headerWidth, cellWidth);
        QCOMPARE(widths, QList<double> {72});
    }

    void autoFit_data()
    {
        QTest::addColumn<QStringList>("grid");
        QTest::addColumn<QList<double>>("naturals");
        QTest::addColumn<PersistedWidths>("persisted");
        QTest::addColumn<double>("available");
        QTest::addColumn<std::optional<QList<double>>>("expected");
        const QHash<QString, double> none;
        // The view offers 2000 - 12 = 1988, but the column stops at 784, which is 1.4 times 560.
        QTest::newRow("one text column: 560, then at most 784")
            << QStringList {"note:text"} << QList<double> {100} << none << 2000.0
            << Widths(QList<double> {784});
        // 588 is the view less 12. For two columns the expected widths fit a deduction of 20, so
        // 400 leaves 380 to share.
        QTest::newRow("one text column fills a narrower view")
            << QStringList {"note:text"} << QList<double> {100} << none << 600.0
            << Widths(QList<double> {588});
        QTest::newRow("an integer stops 40 past its natural width")
            << QStringList {"id:int4"} << QList<double> {70} << none << 2000.0
            << Widths(QList<double> {110});
        // Of the 980 to share, the integer stops at 70 + 40 = 110 and the text at 784; the
        // remaining 86 stay unused.
        QTest::newRow("integer and text share by weight")
            << QStringList {"id:int4", "note:text"} << QList<double> {70, 100} << none << 1000.0
            << Widths(QList<double> {110, 784});
        // Once both have their natural width, 380 - 200 = 180 remain. They split into 72 and 108,
        // which gives 172 and 208.
        QTest::newRow("medium and wide share 2 : 3")
            << QStringList {"addr:inet", "note:text"} << QList<double> {100, 100} << none << 400.0
            << Widths(QList<double> {172, 208});
        // Column a keeps its 200 and takes no share, so b gets the whole rest, 580 - 200 = 380.
        QTest::newRow("persisted widths stay fixed")
            << QStringList {"a:text", "b:text"} << QList<double> {100, 100}
            << QHash<QString, double> {{QStringLiteral("a"), 200}} << 600.0
            << Widths(QList<double> {200, 380});
        // The stored 20 is raised to 60 and the stored 5000 cut to 1200, although the sum is then
        // far wider than the view.
        QTest::newRow("persisted widths stay within the bounds")
            << QStringList {"a:text", "b:text"} << QList<double> {100, 100}
            << QHash<QString, double> {{QStringLiteral("a"), 20}, {QStringLiteral("b"), 5000}}
            << 600.0 << Widths(QList<double> {60, 1200});
        // The natural widths add up to 600 against a budget of 380, and no column is squeezed
        // below its natural width to fit.
        QTest::newRow("too narrow: natural widths, scrolling")
            << QStringList {"a:text", "b:text"} << QList<double> {300, 300} << none << 400.0
            << Widths(QList<double> {300, 300});
        // The 12 taken off for one column uses up the whole view, which yields no answer rather
        // than a width of zero.
        QTest::newRow("no budget left")
            << QStringList {"a:text"} << QList<double> {100} << none << 12.0 << Widths();
        QTest::newRow("no columns")
            << QStringList() << QList<double>() << none << 800.0 << Widths();
        // One natural width for two columns cannot be matched up by index, so the answer is empty.
        QTest::newRow("natural widths of another column list")
            << QStringList {"a:text", "b:text"} << QList<double> {100} << none << 800.0 << Widths();
    }

    void autoFit()
    {
        QFETCH(QStringList, grid);
        QFETCH(QList<double>, naturals);
        QFETCH(PersistedWidths, persisted);
        QFETCH(double, available);
        QFETCH(std::optional<QList<double>>, expected);
        const std::optional<QList<double>> widths
            = autoFitWidths(columns(grid), naturals, persisted, available);
        // Settled first, because a failed QCOMPARE returns from the slot and the code below
        // dereferences both optionals.
        QCOMPARE(widths.has_value(), expected.has_value());
        if (!widths)
            return;
        QCOMPARE(widths->size(), expected->size());
        // The shares are floating-point results, so they are compared within 0.01 instead of
        // exactly.
        for (qsizetype i = 0; i < widths->size(); ++i)
            QVERIFY2(qAbs(widths->at(i) - expected->at(i)) < 0.01,
                     qPrintable(QStringLiteral("column %1: %2").arg(i).arg(widths->at(i))));
    }

    void widthsKeys_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
        // The id appears in upper case without braces, although the test builds it from a
        // lower-case text with braces.
        const QString prefix
            = QStringLiteral("DataGrid.widths.6F9619FF-8B86-D011-B42D-00C04FC964FF.");
        QTest::newRow("plain names") << "public"
                                     << "users" << prefix + "public.users";
        // The dot separates schema from table, so a dot inside a name becomes %2E. Otherwise a.b
        // with c and a with b.c would share one key.
        QTest::newRow("dotted schema") << "a.b"
                                       << "c" << prefix + "a%2Eb.c";
        QTest::newRow("dotted table") << "a"
                                      << "b.c" << prefix + "a.b%2Ec";
        // The percent sign is encoded as well, so a name that already contains %2E cannot be
        // mistaken for one with an encoded dot.
        QTest::newRow("separators and percent") << "x/y"
                                                << "100%\\z" << prefix + "x%2Fy.100%25%5Cz";
    }

    void widthsKeys()
    {
        QFETCH(QString, schema);
        QFETCH(QString, table);
        QFETCH(QString, expected);
        const QUuid id(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
        QCOMPARE(gridWidthsKey(id, schema, table), expected);
    }

    void savedWidthsKeepOtherColumnsAndLastAcrossLaunches()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("defaults.ini"));
        const QUuid id = QUuid::createUuid();
        const QString key
            = gridWidthsKey(id, QStringLiteral("sales/2024"), QStringLiteral("orders"));
        const QString other
            = gridWidthsKey(id, QStringLiteral("archive"), QStringLiteral("orders"));
        {
            // The inner scope destroys this store before the same file is opened again, so the
            // values compared below come from the file.
            UserDefaults defaults(ini);
            saveGridColumnWidth(defaults, QStringLiteral("id"), key, 120);
            saveGridColumnWidth(defaults, QStringLiteral("name"), key, 80);
            // Replaces the 120 saved above and must leave name at 80, so a save has to merge into
            // the entry and not overwrite it whole.
            saveGridColumnWidth(defaults, QStringLiteral("id"), key, 150);
            // The same column name under another schema's key must neither change the 150 nor be
            // changed by it.
            saveGridColumnWidth(defaults, QStringLiteral("id"), other, 99);
            defaults.sync();
        }
        UserDefaults reopened(ini);
        QCOMPARE(
            persistedGridWidths(reopened, key),
            (QHash<QString, double> {{QStringLiteral("id"), 150}, {QStringLiteral("name"), 80}}));
        QCOMPARE(persistedGridWidths(reopened, other),
                 (QHash<QString, double> {{QStringLiteral("id"), 99}}));
    }

    void malformedWidthsCountAsNone_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << QVariant(QStringLiteral("wide"));
        QTest::newRow("number") << QVariant(42.0);
        // One bad value spoils the whole entry, so the valid 120 for id is dropped with it.
        QTest::newRow("dictionary with a text") << QVariant(QVariantMap {
            {QStringLiteral("id"), 120.0}, {QStringLiteral("name"), QStringLiteral("wide")}});
    }

    void malformedWidthsCountAsNone()
    {
        QFETCH(QVariant, stored);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        const QString key = QStringLiteral("DataGrid.widths.sql.conn");
        defaults.setValue(key, stored);
        QVERIFY(persistedGridWidths(defaults, key).isEmpty());
        // Saving over a malformed entry starts afresh: only note remains, and the 120 of the
        // dictionary row does not come back.
        saveGridColumnWidth(defaults, QStringLiteral("note"), key, 240);
        QCOMPARE(persistedGridWidths(defaults, key),
                 (QHash<QString, double> {{QStringLiteral("note"), 240}}));
    }

    void anEmptyKeyNamesNoEntry()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        // Saving under an empty key must do nothing, so the store has no keys afterwards and
        // reading that key gives no widths.
        saveGridColumnWidth(defaults, QStringLiteral("id"), QString(), 120);
        QVERIFY(defaults.keysWithPrefix(QString()).isEmpty());
        QVERIFY(persistedGridWidths(defaults, QString()).isEmpty());
    }

    void updates_data()
    {
        // The number picks a case in the switch of updates(), so the rows here and the cases there
        // have to be changed together.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("columnsChanged");
        QTest::addColumn<bool>("needsReload");
        QTest::newRow("sort only") << 0 << false << false;
        QTest::newRow("read-only reason, key, labels, format") << 1 << false << false;
        // Equal contents do not help: another store counts as new rows and asks for a reload.
        QTest::newRow("same rows in a new store") << 2 << false << true;
        QTest::newRow("staged edit") << 3 << false << true;
        QTest::newRow("staged NULL over a staged value") << 4 << false << true;
        QTest::newRow("staged delete") << 5 << false << true;
        QTest::newRow("editability") << 6 << false << true;
        QTest::newRow("editable columns: all to none") << 7 << false << true;
        QTest::newRow("a column's type") << 8 << true << true;
    }

    void updates()
    {
        QFETCH(int, change);
        QFETCH(bool, columnsChanged);
        QFETCH(bool, needsReload);
        DataTableInputs before;
        before.columns = columns({"id:int4", "note:text"});
        before.rows = spilledStore({{QStringLiteral("1"), QStringLiteral("a")}});
        before.pendingEdits.insert(CellKey {0, 1}, QStringLiteral("b"));
        // Both sides start equal, so the single case run below is the only source of a difference.
        DataTableInputs after = before;
        switch (change) {
        case 0:
            after.sort = sortOn("id", SortDirection::desc);
            break;
        case 1:
            after.readOnlyReason = QStringLiteral("Read-only connection");
            after.widthStoreKey = QStringLiteral("DataGrid.widths.md");
            after.enumValuesByQualifiedName.insert(QStringLiteral("public.mood"),
                                                   {QStringLiteral("ok")});
            after.defaultCopyFormat = ExportFormat::csv;
            break;
        case 2:
            after.rows = spilledStore({{QStringLiteral("1"), QStringLiteral("a")}});
            break;
        case 3:
            after.pendingEdits.insert(CellKey {0, 0}, QStringLiteral("2"));
            break;
        case 4:
            // This cell is already staged with "b", so the set of edited cells stays the same and
            // a comparison of keys alone would miss the change.
            after.pendingEdits.insert(CellKey {0, 1}, std::nullopt);
            break;
        case 5:
            after.pendingDelete.insert(0);
            break;
        case 6:
            after.isEditable = true;
            break;
        case 7:
            // The inputs before keep the default, which allows all columns; an empty set allows
            // none, and the two must not be taken as equal.
            after.editableColumns = QSet<int>();
            break;
        case 8:
            // The data type changes while name and typeName stay, and that alone counts as a
            // change of columns and brings a reload with it.
            after.columns[1].dataType = QStringLiteral("varchar");
            break;
        }
        const DataTableUpdate update = dataTableUpdate(before, after);
        QCOMPARE(update.columnsChanged, columnsChanged);
        QCOMPARE(update.needsReload, needsReload);
    }
};

VANTOREL_TEST_MAIN(GridColumnsTest)

#include "tst_grid_columns.moc"
