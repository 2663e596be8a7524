/*
 * Checks what a chat card shows for the result of a query: its texts, heights, grid columns, tile
 * name, run button and sorted rows. Apart from sorting, these are functions of their arguments, so
 * the tests build a small result or pass plain values and compare the outcome. Locales are passed
 * in, which keeps the grouped numbers the same on any machine. Sorting is the exception:
 * SQLCardSort keeps state between calls and signals when it is done, so that test counts signals
 * and then reads the rows.
 */
#include "core/chat/SQLCardResult.h"
#include "core/chat/SQLCardSort.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::SQLCardResult;

namespace {

// A fixed locale gives "1,234" whatever the system's settings are.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);

// Builds a result whose cells tell their place: row 2, column 1 holds "21". With more than ten
// columns the values would repeat. Columns are named c0, c1 and so on, with a numeric type.
QueryResult resultOf(int rows, int columns, qint64 ms = 7)
{
    QueryResult result;
    for (int c = 0; c < columns; ++c)
        result.columns.append({QStringLiteral("c%1").arg(c), QStringLiteral("int4")});
    QList<Row> cells;
    for (int r = 0; r < rows; ++r) {
        Row row;
        for (int c = 0; c < columns; ++c)
            row.append(QString::number(r * 10 + c));
        cells.append(row);
    }
    result.rows = RowStore::fromRows(cells);
    // The full count is stored apart from the rows, so a test can raise it to imitate a result
    // that was cut short.
    result.fullRowCount = rows;
    result.durationMS = ms;
    result.sql = QStringLiteral("SELECT %1").arg(rows);
    return result;
}

// Reads column 0 down the rows. A NULL cell becomes the text "NULL", so it can be compared in a
// plain string list.
QStringList firstColumn(const RowStore &rows)
{
    QStringList texts;
    for (qint64 i = 0; i < rows.count(); ++i)
        texts.append(rows.cell(i, 0).value_or(QStringLiteral("NULL")));
    return texts;
}

} // namespace

class SQLCardResultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No rows wins over the flag, which matters only when there are rows: true gives the grid,
    // false the released view.
    void successViewFollowsRowsAndLists()
    {
        QCOMPARE(successView(0, true), SuccessView::noRows);
        QCOMPARE(successView(0, false), SuccessView::noRows);
        QCOMPARE(successView(1, true), SuccessView::grid);
        QCOMPARE(successView(3, false), SuccessView::released);
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("help");
        QTest::newRow("one row") << qint64(50) << qint64(1)
                                 << QStringLiteral("1 result  \u00B7  7 ms")
                                 << QStringLiteral("Expand") << QStringLiteral("Open in a new tab");
        // More rows than are shown: the texts then name the total, and the button offers all of
        // them.
        QTest::newRow("1,234 full width")
            << qint64(50) << qint64(1234)
            << QStringLiteral("Showing 50 of 1,234 results  \u00B7  7 ms")
            << QStringLiteral("View all 1,234")
            << QStringLiteral("Open all 1,234 results in a new tab");
        QTest::newRow("8 compact")
            << qint64(10) << qint64(8) << QStringLiteral("8 results  \u00B7  7 ms")
            << QStringLiteral("Expand") << QStringLiteral("Open in a new tab");
        // The boundary case: 10 rows with 10 shown leaves nothing hidden, so the short texts
        // apply.
        QTest::newRow("exactly shown")
            << qint64(10) << qint64(10) << QStringLiteral("10 results  \u00B7  7 ms")
            << QStringLiteral("Expand") << QStringLiteral("Open in a new tab");
    }
    void texts()
    {
        QFETCH(qint64, shown);
        QFETCH(qint64, rows);
        QFETCH(QString, footer);
        QFETCH(QString, title);
        QFETCH(QString, help);
        QCOMPARE(footerText(shown, rows, 7, kUS), footer);
        QCOMPARE(openButtonTitle(shown, rows, kUS), title);
        QCOMPARE(openButtonHelp(shown, rows, kUS), help);
    }

    // An empty result of a statement without columns tells what it changed, when counted.
    void noRowsTextTellsTheCount_data()
    {
        QTest::addColumn<bool>("columns");
        QTest::addColumn<qint64>("affected");
        QTest::addColumn<QString>("text");
        QTest::newRow("one row updated") << false << qint64(1) << "1 row affected";
        QTest::newRow("many rows") << false << qint64(12345) << "12,345 rows affected";
        // Zero is a real count and is reported. It must not be confused with the unset count of
        // the next case.
        QTest::newRow("none matched") << false << qint64(0) << "0 rows affected";
        QTest::newRow("uncounted") << false << qint64(-1) << "No matching results.";
        // The result has a column, so it came from a query that returns rows, and the text speaks
        // of results.
        QTest::newRow("an empty select") << true << qint64(-1) << "No matching results.";
    }
    void noRowsTextTellsTheCount()
    {
        QFETCH(bool, columns);
        QFETCH(qint64, affected);
        QFETCH(QString, text);
        QueryResult result;
        if (columns)
            result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
        // A negative number in the table stands for a count left unset, so the field is not
        // touched then.
        if (affected >= 0)
            result.rowsAffected = affected;
        QCOMPARE(SQLCardResult::noRowsText(result, QLocale(QLocale::English)), text);
    }

    // The pinned values fit 36 plus 28 for each row, up to 240: 1 row gives 64, 3 give 120 and 6
    // give 204, while 8 would give 260 and are held at 240. The first argument is the number of
    // rows shown at most.
    void gridHeightPinned()
    {
        QCOMPARE(gridHeight(50, 1), 64);
        QCOMPARE(gridHeight(10, 8), 240);
        QCOMPARE(gridHeight(10, 3), 120);
        QCOMPARE(gridHeight(50, 1234), 240);
        QCOMPARE(gridHeight(10, 6), 204);
    }

    void releasedSummaryCountsTheFullRowCount()
    {
        QCOMPARE(releasedSummary(resultOf(1, 1), kUS),
                 QStringLiteral("1 row \u00D7 1 col  \u00B7  7 ms"));
        QueryResult truncated = resultOf(3, 2, 1500);
        // Three rows are held, but the summary has to name the full 12,345. The German case shows
        // that the locale changes the separators and not the words.
        truncated.truncated = true;
        truncated.fullRowCount = 12345;
        QCOMPARE(releasedSummary(truncated, kUS),
                 QStringLiteral("12,345 rows \u00D7 2 cols  \u00B7  1,500 ms"));
        QCOMPARE(releasedSummary(truncated, QLocale(QLocale::German, QLocale::Germany)),
                 QStringLiteral("12.345 rows \u00D7 2 cols  \u00B7  1.500 ms"));
    }

    void gridColumnsAndIdentity()
    {
        const QueryResult result = resultOf(2, 3);
        const QList<ColumnInfo> columns = gridColumns(result);
        QCOMPARE(columns.size(), 3);
        // The column at index 2 has the id 3, so an id must not be used as an index.
        QCOMPARE(columns[2].id, 3);
        QCOMPARE(columns[2].name, QStringLiteral("c2"));
        QCOMPARE(columns[2].typeName, QStringLiteral("int4"));
        QVERIFY(columns[2].isNumeric());
        QVERIFY(!columns[0].notNull && !columns[0].isPrimaryKey && !columns[0].isForeignKey);

        QCOMPARE(sortDescription(std::nullopt), QStringLiteral("none"));
        // The parts are the column, the direction and the flag that puts NULLs first, as the
        // sorting test below shows.
        QCOMPARE(sortDescription(SortKey {QStringLiteral("c1"), SortDirection::desc, true}),
                 QStringLiteral("c1|desc|true"));
        const QString plain = gridIdentity(result, std::nullopt);
        // The identity ends in the row count and the sort: here 2 rows, not the 3 columns, and no
        // sort. A change in either has to give a different identity.
        QVERIFY(plain.endsWith(QStringLiteral(":2:none")));
        QVERIFY(plain != gridIdentity(result, SortKey {QStringLiteral("c1")}));
        QVERIFY(plain != gridIdentity(resultOf(3, 3), std::nullopt));

        const QUuid id
            = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}"));
        // The id is written without braces and in upper case. Stored widths are found by this
        // exact text, so another spelling would lose them.
        QCOMPARE(widthKey(id),
                 QStringLiteral("DataGrid.widths.chat.0A1B2C3D-0000-4000-8000-00000000ABCD"));
    }

    void defaultTileName_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("name");
        // The name is the first line that is not blank, trimmed. An SQL comment counts as such a
        // line and keeps its dashes.
        QTest::newRow("comment first") << QStringLiteral("  -- Top customers\t\nSELECT 1")
                                       << QStringLiteral("-- Top customers");
        QTest::newRow("blank only") << QStringLiteral(" \n\t\r\n  ") << QStringLiteral("Query");
        QTest::newRow("empty") << QString() << QStringLiteral("Query");
        // Longer names keep 40 characters and get an ellipsis on top, so the result has 41. The
        // next case, with exactly 40, stays whole.
        QTest::newRow("60 characters") << QString(60, u'x') << QString(40, u'x') + QChar(0x2026);
        QTest::newRow("40 characters") << QString(40, u'y') << QString(40, u'y');
        // Each flag is two UTF-16 pairs; 39 letters and a flag fit, the next one does not.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        // The kept part has 39 + 4 = 43 UTF-16 units but 40 characters as a reader counts them.
        // Cutting by units would split the flag.
        QTest::newRow("flags past 40 UTF-16 units")
            << QString(39, u'z') + flag + flag << QString(39, u'z') + flag + QChar(0x2026);
        // The letter e and its accent are two code points but one visible character, the 40th, so
        // the accent must stay with its letter.
        QTest::newRow("combining mark at the cut")
            << QString(39, u'a') + QStringLiteral("e\u0301") + QStringLiteral("tail")
            << QString(39, u'a') + QStringLiteral("e\u0301") + QChar(0x2026);
        QTest::newRow("CRLF") << QStringLiteral("\r\n\r\nSELECT a\r\nFROM t")
                              << QStringLiteral("SELECT a");
        QTest::newRow("U+2028") << QStringLiteral("SELECT b\u2028FROM t")
                                << QStringLiteral("SELECT b");
        // Next line and paragraph separator end a line just as a line feed does, so the first two
        // lines here are blank and skipped.
        QTest::newRow("U+0085 and U+2029")
            << QStringLiteral("\u0085 \u2029 SELECT c ") << QStringLiteral("SELECT c");
    }
    void defaultTileName()
    {
        QFETCH(QString, sql);
        QFETCH(QString, name);
        // The function needs its qualifier, since the slot of the same name hides it within the
        // class.
        QCOMPARE(SQLCardResult::defaultTileName(sql), name);
    }

    // The values fit 12 plus 18 for each line, up to 200: 10 lines give 192, and 11 would give 210
    // and are held at 200.
    void editorHeight_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("height");
        QTest::newRow("1") << 1 << 30;
        QTest::newRow("10") << 10 << 192;
        QTest::newRow("11") << 11 << 200;
        QTest::newRow("40") << 40 << 200;
    }
    void editorHeight()
    {
        QFETCH(int, lines);
        QFETCH(int, height);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("x"));
        QCOMPARE(SQLCardResult::editorHeight(text.join(u'\n')), height);
    }

    void sqlToSaveTakesTheTrimmedDraft()
    {
        QCOMPARE(sqlToSave(QStringLiteral("\n SELECT 2 \n"), QStringLiteral("SELECT 1")),
                 QStringLiteral("SELECT 2"));
        // A draft of blanks only falls back to the original statement, so an empty query is not
        // saved.
        QCOMPARE(sqlToSave(QStringLiteral(" \n\t"), QStringLiteral("SELECT 1")),
                 QStringLiteral("SELECT 1"));
        QCOMPARE(tileAddedNotice(QStringLiteral("Ops")),
                 QStringLiteral("Added tile to board \"Ops\""));
    }

    void runGroup_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("proposed");
        QTest::addColumn<bool>("autoRun");
        QTest::addColumn<bool>("requiresUserRun");
        QTest::addColumn<bool>("canRun");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<QString>("title");
        // demo, proposed, autoRun, requiresUserRun, canRun, edited, rows
        QTest::newRow("demo") << true << false << true << false << true << false << false << false
                              << false << QString();
        // A proposed statement without auto-run shows no run group, even though it could run.
        QTest::newRow("approval") << false << true << false << false << true << false << false
                                  << false << false << QString();
        // This case differs from the next in requiresUserRun, which hides the group although
        // auto-run is on, and in having no rows yet.
        QTest::newRow("outside agent waits") << false << true << true << true << true << false
                                             << false << false << false << QString();
        // With rows already there and no edit, running again is offered but not stressed.
        QTest::newRow("auto-run after rows")
            << false << true << true << false << true << false << true << true << false
            << QStringLiteral("Run again");
        QTest::newRow("manual, no rows") << false << false << false << false << true << false
                                         << false << true << true << QStringLiteral("Run again");
        // An edit makes the button prominent again despite the rows, and changes its title.
        QTest::newRow("edited after rows") << false << false << false << false << true << true
                                           << true << true << true << QStringLiteral("Run edited");
        // The group stays visible with a draft that cannot run, but it is not prominent, and the
        // check below expects it disabled.
        QTest::newRow("blank draft") << false << false << false << false << false << true << false
                                     << true << false << QStringLiteral("Run edited");
    }
    void runGroup()
    {
        RunGroupInputs inputs;
        QFETCH(bool, demo);
        QFETCH(bool, proposed);
        QFETCH(bool, autoRun);
        QFETCH(bool, requiresUserRun);
        QFETCH(bool, canRun);
        QFETCH(bool, edited);
        QFETCH(bool, rows);
        // The values are assigned by position. All seven are bools, so swapping two, here or in
        // the struct, would still compile and quietly test something else.
        inputs = {demo, proposed, autoRun, requiresUserRun, canRun, edited, rows};
        const RunGroup group = SQLCardResult::runGroup(inputs);
        // QTEST compares with the data column of the given name, so the expected values need no
        // fetching.
        QTEST(group.shown, "shown");
        QTEST(group.prominent, "prominent");
        QTEST(group.title, "title");
        // Holds for each row of the table: a hidden group is disabled even when the statement
        // could run, and shows no badge for an edit.
        QCOMPARE(group.enabled, group.shown && canRun);
        QCOMPARE(group.editedBadge, group.shown && edited);
    }

    // Rows in memory: the top of the whole result, NULLs where the key puts them, and no busy
    // mark however long it takes.
    void sortShowsTheTopOfTheWholeResult()
    {
        // Starts with the column c0 and no rows; the rows and the full count are then replaced
        // together, since the helper had set the count to 0.
        QueryResult result = resultOf(0, 1);
        QList<Row> rows;
        // Multiples of 7 become NULL: 0, 7, 14, 21 and 28, five in all, as many as the grid shows.
        for (int i = 0; i < 30; ++i)
            rows.append(Row {i % 7 == 0 ? std::nullopt : std::optional(QString::number(i))});
        result.rows = RowStore::fromRows(rows);
        result.fullRowCount = 30;
        const QList<ColumnInfo> columns = gridColumns(result);
        SQLCardSort sort(std::chrono::milliseconds(0));
        // The spy must exist before the first apply, or an end signalled inside that call would be
        // missed.
        QSignalSpy ended(&sort, &SQLCardSort::sortingEnded);

        // A quick sort may end inside apply: count the ends rather than wait for the next.
        sort.apply(result, columns, 5, SortKey {QStringLiteral("c0"), SortDirection::desc});
        QVERIFY(!sort.isSorting());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        // The gap at 28 is one of the NULLs, which come last by default here. The order is
        // numeric: sorted as text, "9" would stand before "29".
        QCOMPARE(firstColumn(sort.gridRows(result, 5)),
                 QStringList({"29", "27", "26", "25", "24"}));
        // The flag puts NULLs first, and the five of them fill all the places.
        sort.apply(result, columns, 5, SortKey {QStringLiteral("c0"), SortDirection::desc, true});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
        QCOMPARE(firstColumn(sort.gridRows(result, 5)),
                 QStringList({"NULL", "NULL", "NULL", "NULL", "NULL"}));
        // The order covers just the 5 rows asked for, not all 30.
        QCOMPARE(sort.topOrder()->size(), 5);

        // Clearing, or naming a column the result lacks, gives the first rows back.
        sort.apply(result, columns, 5, SortKey {QStringLiteral("C0")});
        QVERIFY(!sort.topOrder());
        QCOMPARE(firstColumn(sort.gridRows(result, 5)), QStringList({"NULL", "1", "2", "3", "4"}));
    }
};

// Runs with a core application alone, as nothing tested here needs a window system.
QTEST_GUILESS_MAIN(SQLCardResultTest)
#include "tst_sql_card_result.moc"
