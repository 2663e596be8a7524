/*
 * Checks how Markdown text turns into widgets: the text is parsed into blocks, neighbouring blocks
 * other than tables share one text view, and a table gets a grid of its own. Most tests set a text
 * through Fixture and read blocks(), blockViews() and the rendered signal; others build a grid
 * directly to check sorting, export and widths. Short texts drawn with a zero interval can be read
 * straight after setText(), while sorts, exports and long texts finish in later turns of the event
 * loop, so a spy is made before the work starts. Fixture holds the folder, the defaults and the
 * records that the views' callbacks write to, so it is declared before the views and outlives
 * them.
 */
#include "fixtures/LocalHttpServer.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/platform/UserDefaults.h"
#include "core/results/GridWidths.h"
#include "ui/chat/MarkdownProse.h"
#include "ui/chat/ProseDocument.h"
#include "ui/chat/ProseTextView.h"
#include "ui/chat/ResultGridView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/InlineCellEditor.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SortStatusLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// Prose whose exports go to a temporary folder without a dialog and whose links are recorded
// instead of opened.
struct Fixture
{
    // Declared first because the defaults below are built from its path, and members are
    // initialised in the order of their declaration. Being destroyed last, the folder is still
    // there when the defaults go.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    // The requests in the order they came, which lets a test check the proposed names one by one.
    QList<SaveLocationRequest> prompts;
    QList<QUrl> opened;

    // The callbacks capture this fixture, so views made with these options must not outlive it,
    // and the fixture must stay where it is.
    MarkdownProse::Options options(std::chrono::milliseconds interval = 0ms)
    {
        MarkdownProse::Options o;
        o.renderInterval = interval;
        o.openLink = [this](const QUrl &url) {
            opened.append(url);
        };
        o.grid.fitDelay = 1ms;
        // Answers at once with a path in the temporary folder under the proposed name, so an
        // export runs through and a test can read the file back.
        o.grid.savePrompt = [this](QWidget *, const SaveLocationRequest &request) {
            prompts.append(request);
            return std::optional<QString>(dir.filePath(request.proposedFileName));
        };
        return o;
    }

    // The text is set before the view is shown. With the zero interval a short text has its blocks
    // and views when this returns; what depends on the final layout, such as heights or click
    // positions, needs a wait for exposure first.
    std::unique_ptr<MarkdownProse> prose(const QString &text,
                                         std::chrono::milliseconds interval = 0ms)
    {
        auto view = std::make_unique<MarkdownProse>(defaults, nullptr, options(interval));
        view->resize(600, 400);
        view->setText(text);
        view->show();
        return view;
    }

    // Uses the width key and the suggested name of the prose's own tables, so a grid made alone
    // behaves as one inside an answer. The caller owns it, as it has no parent.
    std::unique_ptr<ResultGridView> grid(const QStringList &columns, const QList<Row> &rows)
    {
        auto view = std::make_unique<ResultGridView>(
            ResultGridContent {columns, rows, MarkdownProse::kWidthKey,
                               MarkdownProse::kSuggestedName},
            defaults, nullptr, options().grid);
        view->resize(500, 400);
        view->show();
        return view;
    }
};

template<typename View>
QList<View *> viewsOf(const MarkdownProse &prose)
{
    // Keeps the order of blockViews(), so value(0) is the topmost view of the type, or null when
    // there is none, which the tests check before use. Views that the prose has dropped but not
    // yet deleted are left out, unlike with findChildren().
    QList<View *> views;
    for (QWidget *view : prose.blockViews()) {
        if (auto *typed = qobject_cast<View *>(view))
            views.append(typed);
    }
    return views;
}

// The prose shows a start of text, then, told once, all of it.
void drawnInSteps(const MarkdownProse &prose, QSignalSpy &rendered, const QString &text)
{
    // Parsed in one go as the reference. The caller must make sure that at least one block is
    // drawn, since the comparison below drops the last drawn block. A failed check returns from
    // this function only; the test is marked as failed, but its caller goes on.
    const QList<MarkdownBlocks::Block> all = MarkdownBlocks::parse(text);
    // Fewer blocks than the whole proves that the text was caught half drawn; otherwise the rest
    // of the checks would say nothing about steps.
    QVERIFY(prose.blocks().size() < all.size());
    QCOMPARE(rendered.size(), 0);
    const QList<MarkdownBlocks::Block> partial = prose.blocks();
    // The last drawn block is left out because the step may have ended inside it, so it can differ
    // from the finished one.
    QCOMPARE(all.first(partial.size() - 1), partial.first(partial.size() - 1));
    QVERIFY(rendered.wait(60000));
    // The steps on the way are not told: one signal stands for the whole text.
    QCOMPARE(rendered.size(), 1);
    QCOMPARE(prose.blocks(), all);
}

QList<Row> displayed(const ResultGridView &grid)
{
    // Read from the store of displayed rows, so the result has the current sort applied, not the
    // table's order.
    const RowStore rows = grid.displayedRows();
    return rows.rowsInRange(0, rows.count());
}

// The first column's cells in display order, "∅" for NULL.
QStringList firstColumn(const ResultGridView &grid)
{
    // A row without a first cell reads like a NULL one, because value(0) gives an empty optional
    // past the end.
    QStringList cells;
    for (const Row &row : displayed(grid))
        cells.append(row.value(0).value_or(QStringLiteral("∅")));
    return cells;
}

void clickHeader(ResultGridView &grid, int section)
{
    QHeaderView *header = grid.dataTable()->tableView()->horizontalHeader();
    // Ten pixels in from the section's left edge, clear of the border, where a press could start a
    // resize instead of a sort.
    const QPoint at(header->sectionViewportPosition(section) + 10, header->height() / 2);
    // Made before the click, because a cleared sort ends during the click itself. Waiting alone
    // would then run into the timeout, so the check below first looks at what has already arrived.
    QSignalSpy ended(&grid, &ResultGridView::sortingEnded);
    // Sent to the viewport, which is the widget that receives a header's mouse events.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    // A cleared sort ends at once.
    QVERIFY(!ended.isEmpty() || ended.wait(30000));
}

// Where a text shows in the view, in its viewport's coordinates.
QPoint pointOf(ProseTextView &view, const QString &text)
{
    // The first occurrence counts, and the text has to be there: a miss gives -1 and so position
    // 0, the start of the document.
    const qsizetype at = view.document()->toPlainText().indexOf(text);
    QTextCursor cursor(view.document());
    // One past the first character, because a cursor's charFormat() describes the character before
    // it. At the exact start of a link it would give the format of the text in front.
    cursor.setPosition(int(at + 1));
    return view.cursorRect(cursor).center();
}

// Five paragraphs before the table (heading, text, two bullets, a numbered item) and one after it,
// which makes three views: text, grid, text. The numbered item starts at 3 to show that the
// source's number is kept.
const QString kAnswer = QStringLiteral("## Orders by region\n"
                                       "Most orders come from **two** regions:\n"
                                       "- North\n"
                                       "- South, with `region = 'S'`\n"
                                       "3. Third\n"
                                       "| region | orders |\n"
                                       "|---|---:|\n"
                                       "| North | 120 |\n"
                                       "| South | 80 |\n"
                                       "That is *all*.");

} // namespace

// Tests that show widgets build a Fixture of their own, so widths, prompts and opened links do not
// carry over from one test to the next.
class MarkdownProseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridHeight_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        // The heights fit 40 pixels plus 28 for each row: three rows give 40 + 84 = 124. Twenty
        // rows would need 600, but the height stops at 280 and the table scrolls instead.
        QTest::newRow("no rows") << 0 << 40 << false;
        QTest::newRow("three rows") << 3 << 124 << false;
        QTest::newRow("twenty rows") << 20 << 280 << true;
    }

    void gridHeight()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        Fixture f;
        QList<Row> cells;
        for (int i = 0; i < rows; ++i)
            cells.append({QString::number(i)});
        auto grid = f.grid({QStringLiteral("n")}, cells);
        // The height is read only once the window is up and laid out. The window is 400 pixels
        // high, so the limit of 280 does not come from a lack of room.
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QCOMPARE(grid->dataTable()->height(), height);
        // A scroll bar's maximum is above 0 just when the content does not fit.
        QCOMPARE(grid->dataTable()->tableView()->verticalScrollBar()->maximum() > 0, scrolls);
    }

    void raggedRowsAreEvenedOut()
    {
        Fixture f;
        auto grid = f.grid({QStringLiteral("a"), QStringLiteral("b")},
                           {{QStringLiteral("1")},
                            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}});
        // The headers decide the width: the one-cell row is filled up with NULL, and the third
        // cell of the longer row is cut off.
        QCOMPARE(displayed(*grid),
                 (QList<Row> {{QStringLiteral("1"), std::nullopt},
                              {QStringLiteral("1"), QStringLiteral("2")}}));
        QCOMPARE(grid->dataTable()->model()->columnCount(), 2);
        const QList<ColumnInfo> columns = grid->dataTable()->inputs().columns;
        QCOMPARE(columns.size(), 2);
        // Column ids count from 1, so the column at index 1 has the id 2.
        QCOMPARE(columns.at(1).id, 2);
        QCOMPARE(columns.at(1).name, QStringLiteral("b"));
        QCOMPARE(columns.at(1).typeName, QStringLiteral("text"));
        // A Markdown table says nothing about keys or constraints, so none of the flags may be
        // set.
        QVERIFY(!columns.at(1).notNull && !columns.at(1).isPrimaryKey
                && !columns.at(1).isForeignKey);
        // Without headers every row is empty, but the rows stay.
        auto headless = f.grid({}, {{QStringLiteral("x")}, {}});
        QCOMPARE(displayed(*headless), (QList<Row> {{}, {}}));
    }

    void headerClicksCycleTheSort()
    {
        Fixture f;
        // Digit runs by value, case ignored, ties in table order, the short row NULL.
        auto grid = f.grid({QStringLiteral("n"), QStringLiteral("tag")},
                           {{QStringLiteral("10"), QStringLiteral("r0")},
                            {QStringLiteral("2"), QStringLiteral("r1")},
                            {},
                            {QStringLiteral("2"), QStringLiteral("r3")},
                            {QStringLiteral("B"), QStringLiteral("r4")},
                            {QStringLiteral("a"), QStringLiteral("r5")}});
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // Names the rows by their second cell, in display order. The empty row has no such cell,
        // so the fallback gives it the name r2, after its place in the table.
        const auto tags = [&] {
            QStringList shown;
            for (const Row &row : displayed(*grid))
                shown.append(row.value(1).value_or(QStringLiteral("r2")));
            return shown;
        };
        clickHeader(*grid, 0);
        QCOMPARE(grid->sort(),
                 (std::optional<SortKey>({QStringLiteral("n"), SortDirection::asc, false})));
        // Ascending: 2 and 2 (r1, r3), then 10 (r0), a (r5), B (r4), and the NULL last. Compared
        // as plain text, 10 would come before 2 and B before a.
        QCOMPARE(tags(), (QStringList {"r1", "r3", "r0", "r5", "r4", "r2"}));
        clickHeader(*grid, 0);
        // Not the reverse of the ascending order: the equal cells of r1 and r3 keep their table
        // order, and the NULL stays last.
        QCOMPARE(tags(), (QStringList {"r4", "r5", "r0", "r1", "r3", "r2"}));
        clickHeader(*grid, 0);
        // The third click is ascending again with the key's last field true, which moves the NULL
        // row to the front.
        QCOMPARE(grid->sort(),
                 (std::optional<SortKey>({QStringLiteral("n"), SortDirection::asc, true})));
        QCOMPARE(tags(), (QStringList {"r2", "r1", "r3", "r0", "r5", "r4"}));
        QVERIFY(!grid->sortLabel()->text().isEmpty());
        // The fourth click clears the sort, and the rows return to the table's order.
        clickHeader(*grid, 0);
        QCOMPARE(grid->sort(), std::nullopt);
        QCOMPARE(tags(), (QStringList {"r0", "r1", "r2", "r3", "r4", "r5"}));
        QCOMPARE(grid->dataTable()->model()->rowCount(), 6);

        // The label's clear button ends a sort at once.
        clickHeader(*grid, 1);
        // The second column holds a NULL too, for r2. It goes last in both directions, so r0 and
        // then r5 come first.
        QCOMPARE(tags().first(), QStringLiteral("r0"));
        clickHeader(*grid, 1);
        QCOMPARE(tags().first(), QStringLiteral("r5"));
        // No wait follows, so the grid, the label and the table's inputs must agree as soon as
        // click() returns.
        grid->sortLabel()->clearButton()->click();
        QCOMPARE(grid->sort(), std::nullopt);
        QCOMPARE(grid->sortLabel()->sort(), std::nullopt);
        QCOMPARE(tags(), (QStringList {"r0", "r1", "r2", "r3", "r4", "r5"}));
        QCOMPARE(grid->dataTable()->inputs().sort, std::nullopt);
    }

    void onlyTheLatestSortWrites()
    {
        Fixture f;
        QList<Row> rows;
        // The second column repeats 0 to 6, so many rows tie and the result also shows that ties
        // keep the table's order.
        for (int i = 0; i < 5000; ++i)
            rows.append({QString::number(i), QString::number(i % 7)});
        auto grid = f.grid({QStringLiteral("id"), QStringLiteral("m")}, rows);
        QSignalSpy ended(grid.get(), &ResultGridView::sortingEnded);
        // The second sort is asked for straight after the first, before the event loop gets a
        // turn.
        grid->setSort(SortKey {QStringLiteral("id"), SortDirection::desc, false});
        grid->setSort(SortKey {QStringLiteral("m"), SortDirection::asc, false});
        // Both sorts report their end, the overtaken one too, so waiting for a single signal could
        // read the rows too early.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 60000);
        // The rows with 0 in the second column come first, in table order: 0, 7, 14. Had the first
        // sort written its result, 4999 would lead.
        QCOMPARE(firstColumn(*grid).mid(0, 3), (QStringList {"0", "7", "14"}));
        // A sort on a name no header has shows the table's order, the label still naming it.
        grid->setSort(SortKey {QStringLiteral("ID"), SortDirection::desc, false});
        // The end is told even though there is nothing to sort by. Names are matched with their
        // case, so "ID" does not find "id".
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 60000);
        // No order means that the rows are shown as they stand in the table.
        QCOMPARE(grid->order(), std::nullopt);
        QCOMPARE(firstColumn(*grid).first(), QStringLiteral("0"));
        QVERIFY(grid->sortLabel()->text().contains(QStringLiteral("ID")));
    }

    void exportsProposeTheTableNameAndFollowTheSort()
    {
        Fixture f;
        auto prose
            = f.prose(QStringLiteral("| id | name |\n|---|---|\n| 10 | ten |\n| 2 | two |\n"));
        const QList<ResultGridView *> grids = viewsOf<ResultGridView>(*prose);
        QCOMPARE(grids.size(), 1);
        ResultGridView &grid = *grids.first();
        QSignalSpy ended(&grid, &ResultGridView::sortingEnded);
        // Sorted before the export, so the file shows whether the export follows the displayed
        // order.
        grid.setSort(SortKey {QStringLiteral("id"), SortDirection::asc, false});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        ResultExportMenu *menu = grid.exportMenu();
        // Nothing is selected at this point, so the exports below cannot be narrowed by a
        // selection.
        QVERIFY(menu->selectedOffsets().isEmpty());
        QSignalSpy written(&menu->exporter(), &ResultExporter::exportWritten);
        for (const ExportFormat format :
             {ExportFormat::markdown, ExportFormat::csv, ExportFormat::json})
            menu->exportAllRows(format);
        // Files are written after exportAllRows() returns, so all three are waited for before
        // names and contents are read.
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 3, 30000);
        QStringList names;
        for (const SaveLocationRequest &request : f.prompts)
            names.append(request.proposedFileName);
        QCOMPARE(names, (QStringList {"table.md", "table.csv", "table.json"}));
        // The table lists 10 before 2 and the sort puts 2 first, by value. The CSV has the header
        // line and CRLF line ends, the last line included.
        QCOMPARE(test::fileBytes(f.dir.filePath(QStringLiteral("table.csv"))),
                 QByteArray("id,name\r\n2,two\r\n10,ten\r\n"));
    }

    void widthsAreSharedByColumnName()
    {
        Fixture f;
        // Both proses use the same fixture and so the same defaults, which is the only link
        // between them.
        auto first = f.prose(QStringLiteral("| id | a |\n|-|-|\n| 1 | x |"));
        ResultGridView *grid = viewsOf<ResultGridView>(*first).value(0);
        QVERIFY(grid);
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        QHeaderView *header = grid->dataTable()->tableView()->horizontalHeader();
        header->resizeSection(0, 173);
        // Read back instead of assuming 173, so the test compares what the table holds with what
        // was stored.
        const double width = grid->dataTable()->columnWidth(0);
        // Stored under the column's name, not its position, in the group shared by Markdown
        // tables.
        QCOMPARE(persistedGridWidths(f.defaults, QStringLiteral("DataGrid.widths.md")).value("id"),
                 width);

        // Here id is the second column, so a width kept by position would land on the wrong one.
        auto second = f.prose(QStringLiteral("| other | id |\n|-|-|\n| y | 2 |"));
        ResultGridView *other = viewsOf<ResultGridView>(*second).value(0);
        QVERIFY(other);
        QVERIFY(QTest::qWaitForWindowExposed(other));
        // Called directly instead of waiting for the delayed fit. The fit has to give way to the
        // stored width.
        other->dataTable()->applyAutoFit();
        QCOMPARE(other->dataTable()->columnWidth(1), width);
    }

    void cellsCannotBeEdited()
    {
        Fixture f;
        auto grid = f.grid({QStringLiteral("a")}, {{QStringLiteral("1")}});
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        const DataTableInputs &inputs = grid->dataTable()->inputs();
        QVERIFY(!inputs.isEditable);
        QVERIFY(inputs.pendingEdits.isEmpty() && inputs.pendingDelete.isEmpty());
        // The editor does open, so that a cell can be read in full, but it must refuse changes.
        grid->dataTable()->openCellEditor(0, 0);
        QVERIFY(grid->dataTable()->cellEditor());
        QVERIFY(!grid->dataTable()->cellEditor()->canEdit());
        // Calls the callbacks as an edit and a commit would, past the editor's own refusal. They
        // must be set, and the rows must stay as they were.
        inputs.onCellEdited(0, 0, QStringLiteral("changed"));
        inputs.onCommit();
        QCOMPARE(displayed(*grid), (QList<Row> {{QStringLiteral("1")}}));
    }

    void blocksShareTextViewsAroundTables()
    {
        Fixture f;
        auto prose = f.prose(kAnswer);
        const QList<QWidget *> views = prose->blockViews();
        QCOMPARE(views.size(), 3);
        auto *before = qobject_cast<ProseTextView *>(views.at(0));
        QVERIFY(before && qobject_cast<ResultGridView *>(views.at(1))
                && qobject_cast<ProseTextView *>(views.at(2)));
        QTextDocument *doc = before->document();
        // One paragraph in the document for each part before the table; the text after it belongs
        // to the third view.
        QCOMPARE(doc->blockCount(), 5);
        QCOMPARE(doc->findBlockByNumber(0).text(), QStringLiteral("Orders by region"));
        QCOMPARE(doc->findBlockByNumber(1).text(),
                 QStringLiteral("Most orders come from two regions:"));
        QVERIFY(doc->findBlockByNumber(2).text().startsWith(QStringLiteral("•")));
        // The item's text follows its mark directly, so the gap that shows between them is not a
        // character of the document.
        QVERIFY(doc->findBlockByNumber(4).text().startsWith(QStringLiteral("3.Third")));

        // The heading is larger and bold; the item marks hang in the secondary colour.
        const QTextCharFormat heading = doc->findBlockByNumber(0).begin().fragment().charFormat();
        const QTextCharFormat body = doc->findBlockByNumber(1).begin().fragment().charFormat();
        QVERIFY(heading.font().pointSizeF() > body.font().pointSizeF());
        QCOMPARE(heading.font().weight(), QFont::Bold);
        QCOMPARE(doc->findBlockByNumber(0).blockFormat().topMargin(), 4.0);
        QCOMPARE(doc->findBlockByNumber(1).blockFormat().topMargin(), 7.0);
        // The second bullet. Its first fragment is the mark, so the colour checked next is the
        // mark's and not the text's.
        const QTextBlock item = doc->findBlockByNumber(3);
        QCOMPARE(item.begin().fragment().charFormat().foreground().color(),
                 ProseStyle::of(before).secondary);
        QVERIFY(item.blockFormat().leftMargin() > 8);
        // A negative indent as large as the margin makes a hanging item: the first line starts at
        // 0 with the mark, and wrapped lines start at the margin.
        QCOMPARE(item.blockFormat().textIndent(), -item.blockFormat().leftMargin());
        // Code and strong text keep their text, in their own styles.
        QTextCursor code = doc->find(QStringLiteral("region = 'S'"));
        // find() returns a null cursor when the text is missing. The backquotes are gone from the
        // document, so only the words between them are searched.
        QVERIFY(!code.isNull());
        QVERIFY(code.charFormat().fontFixedPitch());
        QCOMPARE(doc->find(QStringLiteral("two")).charFormat().fontWeight(), int(QFont::Bold));

        // Each view is as tall as its text, and the views stand 7 pixels apart.
        QVERIFY(QTest::qWaitForWindowExposed(prose.get()));
        // Retried, because heights settle only after the layout has run at the final width.
        QTRY_COMPARE(before->height(), qCeil(doc->size().height()));
        // bottom() is the last row of pixels inside the view, so 1 is added to reach the first one
        // below it, and then the gap of 7.
        QTRY_COMPARE(views.at(1)->y(), before->geometry().bottom() + 1 + 7);
        QCOMPARE(before->width(), prose->width());
    }

    void followsTheColourScheme()
    {
        Fixture f;
        // The scheme belongs to the whole application, so the test sets its starting point itself
        // instead of relying on what ran before.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        auto prose = f.prose(QStringLiteral("plain and [a link](https://x.org)\n- item"));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        // Searches anew on each call, because a change of scheme may rewrite the text and leave an
        // old cursor pointing at nothing useful.
        const auto colourOf = [&](const QString &what) {
            QTextCursor found = text->document()->find(what);
            return found.charFormat().foreground().color();
        };
        QCOMPARE(colourOf(QStringLiteral("plain")), KitColors::primary(false));
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        // Only the first colour is retried: once it has changed, the link and the mark must have
        // changed as well.
        QTRY_COMPARE(colourOf(QStringLiteral("plain")), KitColors::primary(true));
        QCOMPARE(colourOf(QStringLiteral("a link")), KitColors::accent(true));
        QCOMPARE(colourOf(QStringLiteral("•")), KitColors::secondary(true));
        // Checks the way back, and leaves the application light for the tests that follow.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        QTRY_COMPARE(colourOf(QStringLiteral("plain")), KitColors::primary(false));
    }

    void markupStaysText()
    {
        Fixture f;
        auto prose
            = f.prose(QStringLiteral("<b>x</b> &amp; <img src=\"http://127.0.0.1:9/y.png\">"));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        // Taken as HTML, the tags would vanish and the entity would read as a single ampersand.
        // Here every character has to come through as typed.
        QCOMPARE(text->document()->toPlainText(),
                 QStringLiteral("<b>x</b> &amp; <img src=\"http://127.0.0.1:9/y.png\">"));
        // A carriage return at a line's end draws as nothing; the block stays one paragraph.
        prose->setText(QStringLiteral("one\r\ntwo\u2029three"));
        // The line end inside a paragraph becomes a space. U+2029 would start a new paragraph in a
        // QTextDocument, so it becomes U+2028, a line break within the same one.
        QCOMPARE(text->document()->blockCount(), 1);
        QCOMPARE(text->document()->firstBlock().text(), QStringLiteral("one two\u2028three"));
    }

    // An override or isolate an answer leaves open reorders its own paragraph only.
    void bidiControlsEndWithTheirParagraph()
    {
        Fixture f;
        // U+202E forces right-to-left order and U+2067 opens a right-to-left isolate; neither is
        // closed. The paragraphs are 0 with the override, 1 plain, 2 the item with the isolate,
        // and 3 the plain item after it.
        auto prose = f.prose(QString::fromUtf8("one \u202Eabc\n\nxyz\n- \u2067def\n- uvw"));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        // Called for its effect: asking for the size makes the document lay itself out, and
        // without that the blocks would have no lines to measure.
        text->document()->documentLayout()->documentSize();
        // True when three neighbouring cursor positions lie further and further to the right. In
        // reversed text the x values fall instead.
        const auto advancesLeftToRight = [&](int blockNumber, int from) {
            const QTextBlock block = text->document()->findBlockByNumber(blockNumber);
            const QTextLine line = block.layout()->lineAt(0);
            return line.cursorToX(from) < line.cursorToX(from + 1)
                && line.cursorToX(from + 1) < line.cursorToX(from + 2);
        };
        // Position 5 is the a after "one " and the override. This paragraph must really be
        // reversed, or the two checks after it would prove nothing.
        QVERIFY(!advancesLeftToRight(0, 5));
        QVERIFY(advancesLeftToRight(1, 0));
        // Position 2 lies past the bullet, so the item's own text is measured.
        QVERIFY(advancesLeftToRight(3, 2));
    }

    void linksOpenOnClickOnly()
    {
        Fixture f;
        auto prose = f.prose(QStringLiteral(
            "Read [the guide](https://example.com/guide?x=1), not [this](javascript:alert(1)), "
            "[that](file:///etc/passwd) or [those](docs/page.html)."));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        QVERIFY(QTest::qWaitForWindowExposed(prose.get()));
        const QPoint guide = pointOf(*text, QStringLiteral("the guide"));
        QTextCursor cursor = text->cursorForPosition(guide);
        // The address is both the link target and the tooltip, so a reader can see where a link
        // goes before clicking it.
        QCOMPARE(cursor.charFormat().anchorHref(), QStringLiteral("https://example.com/guide?x=1"));
        QCOMPARE(cursor.charFormat().toolTip(), QStringLiteral("https://example.com/guide?x=1"));
        QTest::mouseMove(text->viewport(), guide);
        // The help event is built and sent by hand, so the test does not wait for Qt's hover
        // delay.
        QHelpEvent hover(QEvent::ToolTip, guide, text->viewport()->mapToGlobal(guide));
        QCoreApplication::sendEvent(text->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("https://example.com/guide?x=1"));
        // Moving over the link and showing its tooltip must not open it; only the click below may.
        QCOMPARE(f.opened.size(), 0);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, guide);
        QTRY_COMPARE(f.opened,
                     (QList<QUrl> {QUrl(QStringLiteral("https://example.com/guide?x=1"))}));

        // Words whose address is a script, a local file or a relative path stay in the text but
        // carry no anchor, so a click on them has nothing to open.
        for (const char *plain : {"this", "that", "those"}) {
            const QPoint at = pointOf(*text, QString::fromLatin1(plain));
            QVERIFY(!text->cursorForPosition(at).charFormat().isAnchor());
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
        }
        // Gives a wrongly opened link time to arrive. The one link counted is the guide's from
        // before.
        QTest::qWait(100);
        QCOMPARE(f.opened.size(), 1);
    }

    void imagesLoadNothing()
    {
        test::LocalHttpServer server;
        QVERIFY(server.listen());
        // Answers with an image type, so a request that did arrive would get a normal reply and be
        // recorded.
        server.setHandler([](const test::HttpRequest &) {
            return test::HttpResponse {200, QByteArray("GIF89a"), "image/gif", {}};
        });
        Fixture f;
        const QString image = server.url(QStringLiteral("/chart.png")).toString();
        auto prose = f.prose(QStringLiteral("See ![the chart](%1) here.").arg(image));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        QVERIFY(QTest::qWaitForWindowExposed(prose.get()));
        // The alternative text takes the image's place in the sentence.
        QCOMPARE(text->document()->toPlainText(), QStringLiteral("See the chart here."));
        // Asks the view for the image directly, the way a document does when it meets one, and
        // must get an empty value.
        QVERIFY(text->loadResource(QTextDocument::ImageResource, QUrl(image)).isNull());
        // No request is the expected outcome, so this runs for the full 500 ms.
        QVERIFY(!server.waitForRequests(1, 500));
        QVERIFY(server.requests().isEmpty());
    }

    void streamingKeepsTheViewsOfUnchangedBlocks()
    {
        Fixture f;
        auto prose = f.prose(QStringLiteral("# Title\nfirst para"));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        // The layout object serves as the paragraph's identity: if the title were removed and
        // written again, it would get another one.
        QTextLayout *titleLayout = text->document()->findBlockByNumber(0).layout();
        prose->setText(QStringLiteral("# Title\nfirst paragraph grows"));
        QCOMPARE(prose->blockViews().value(0), text);
        // Only the second paragraph changed, so the title must not have been touched, even though
        // the whole text was set again.
        QCOMPARE(text->document()->findBlockByNumber(0).layout(), titleLayout);
        QCOMPARE(text->document()->findBlockByNumber(1).text(),
                 QStringLiteral("first paragraph grows"));

        // A table streamed row by row stays one card and keeps its sort.
        const QString head = QStringLiteral("# Title\nfirst paragraph grows\n| n |\n|-|\n| 3 |\n");
        prose->setText(head);
        ResultGridView *grid = viewsOf<ResultGridView>(*prose).value(0);
        QVERIFY(grid);
        // Made before the first sort and kept, so the count goes from 1 to 2 when the new row
        // makes the grid sort again.
        QSignalSpy ended(grid, &ResultGridView::sortingEnded);
        grid->setSort(SortKey {QStringLiteral("n"), SortDirection::asc, false});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        prose->setText(head + QStringLiteral("| 1 |\n"));
        QCOMPARE(viewsOf<ResultGridView>(*prose).value(0), grid);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        // The new row 1 arrives after 3 but is shown first, so the sort covers it without being
        // set again.
        QCOMPARE(firstColumn(*grid), (QStringList {"1", "3"}));
        QCOMPARE(prose->blockViews().value(0), text);

        // Text after the table adds a view; going back to plain text drops the card.
        prose->setText(head + QStringLiteral("| 1 |\nafter"));
        // Text, grid, text: the paragraph after the table cannot join the view above it.
        QCOMPARE(prose->blockViews().size(), 3);
        prose->setText(QStringLiteral("# Other"));
        // The first text view is reused for an unrelated text, so a view's life does not depend on
        // what it shows.
        QCOMPARE(prose->blockViews(), (QList<QWidget *> {text}));
        QCOMPARE(text->document()->toPlainText(), QStringLiteral("Other"));
        QCOMPARE(prose->findChildren<ResultGridView *>().size(), 0);
        // Blank lines make no block, and without blocks there is no view, not even an empty one.
        prose->setText(QStringLiteral("\n \n"));
        QVERIFY(prose->blockViews().isEmpty());
        QVERIFY(prose->blocks().isEmpty());
    }

    // Long blocks are written in pieces of a few thousand characters, cut after a space when
    // one comes soon, else between two characters; the text is all there, in order.
    void prosePieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieces");
        QTest::newRow("short") << QStringLiteral("a few words") << 1;
        // An empty text still counts as one piece, not none.
        QTest::newRow("empty") << QString() << 1;
        // 15000 characters, the last one a space.
        QTest::newRow("words") << QStringLiteral("word ").repeated(3000) << 4;
        QTest::newRow("one long word") << QString(10000, u'x') << 2;
        // The emoji take two UTF-16 units each. After 8191 letters the first one fills units 8191
        // and 8192, so a cut after 8192 units would part its two halves.
        QTest::newRow("a character across the cut")
            << QString(8191, u'x') + QString::fromUtf8("\U0001F600").repeated(10) << 2;
        // The source has 28000 characters but shows only 16000, 8 of every 14. The count of 4 is
        // close to that of the 15000 characters of plain words, so the markup does not count
        // towards a piece's length.
        QTest::newRow("styles across cuts") << QStringLiteral("**bold** *it* ").repeated(2000) << 4;
    }

    void prosePieces()
    {
        QFETCH(QString, text);
        QFETCH(int, pieces);
        // The namespace is needed because this slot has the same name and would hide the function.
        const QList<ProsePiece> cut = vantorel::prosePieces(MarkdownBlocks::Paragraph {text});
        QCOMPARE(cut.size(), pieces);
        QString joined;
        QList<InlineRun> merged;
        for (const ProsePiece &piece : cut) {
            // A piece that starts with a low surrogate would mean that the cut went through a
            // character.
            QVERIFY(piece.isEmpty() || !piece.constFirst().text.front().isLowSurrogate());
            for (const InlineRun &run : piece)
                joined += run.text;
        }
        // Compared with the parsed runs instead of the source, since the asterisks of the markup
        // are not part of any run.
        QString whole;
        for (const InlineRun &run : InlineMarkdown::parse(text))
            whole += run.text;
        QCOMPARE(joined, whole);
        // Growing the text changes the last piece only.
        const QList<ProsePiece> grown
            = vantorel::prosePieces(MarkdownBlocks::Paragraph {text + QStringLiteral(" more")});
        QVERIFY(grown.size() >= cut.size());
        // This is what lets a view keep the paragraphs it has already written while an answer
        // grows.
        QCOMPARE(grown.mid(0, cut.size() - 1), cut.mid(0, cut.size() - 1));
    }

    void aGrowingLongParagraphKeepsItsEarlierPieces()
    {
        Fixture f;
        const QString words = QStringLiteral("- ") + QStringLiteral("word ").repeated(3000);
        auto prose = f.prose(words);
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        QTextDocument *doc = text->document();
        // A single list item, yet four paragraphs in the document, one for each piece.
        QCOMPARE(doc->blockCount(), 4);
        // Layout objects stand for the paragraphs here: the same pointer later means that the
        // paragraph was not rewritten.
        QTextLayout *firstLayout = doc->firstBlock().layout();
        const QTextBlock second = doc->findBlockByNumber(1);
        // A carried-on piece of an item hangs under the item's text, with no space above.
        QCOMPARE(second.blockFormat().leftMargin(), doc->firstBlock().blockFormat().leftMargin());
        QCOMPARE(second.blockFormat().topMargin(), 0.0);
        QCOMPARE(second.blockFormat().textIndent(), 0.0);
        QTextLayout *secondLayout = second.layout();
        // Adds to the item's last piece and also puts a new paragraph behind it: a line without a
        // mark after an item does not continue the item.
        prose->setText(words + QStringLiteral("and **more**\nafter"));
        QCOMPARE(doc->firstBlock().layout(), firstLayout);
        QCOMPARE(doc->findBlockByNumber(1).layout(), secondLayout);
        QVERIFY(doc->toPlainText().endsWith(QStringLiteral("word and more\nafter")));
        // A changed start rewrites the block.
        prose->setText(QStringLiteral("1. ") + words.mid(2));
        QVERIFY(doc->firstBlock().text().startsWith(QStringLiteral("1.word")));
        QCOMPARE(doc->blockCount(), 4);
    }

    void streamedTextIsCoalesced()
    {
        Fixture f;
        auto prose = f.prose(QStringLiteral("a"), 200ms);
        QSignalSpy rendered(prose.get(), &MarkdownProse::rendered);
        // Two texts arrive before the event loop gets a turn, so they have to share one draw.
        prose->setText(QStringLiteral("a b"));
        prose->setText(QStringLiteral("a b c"));
        QCOMPARE(rendered.size(), 0);
        // text() gives the newest text at once, while the views and blocks follow with the draw.
        QCOMPARE(prose->text(), QStringLiteral("a b c"));
        QVERIFY(rendered.wait(30000));
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(prose->blocks(),
                 (QList<MarkdownBlocks::Block> {MarkdownBlocks::Paragraph {"a b c"}}));
        // Nothing new: no further drawing.
        QVERIFY(!rendered.wait(500));
    }

    // Text that arrives faster than it is drawn is drawn a step at a time, the views always
    // those of a start of the text, until the whole text is drawn and told once.
    void aFastStreamCatchesUpInSteps()
    {
        Fixture f;
        auto prose = f.prose(QStringLiteral("# Report\n"), 20ms);
        QSignalSpy rendered(prose.get(), &MarkdownProse::rendered);
        QString text = QStringLiteral("# Report\n");
        // Adds numbered parts until the text has at least 400000 characters, far more than one
        // step draws.
        for (int i = 0; text.size() < 400000; ++i)
            text += QStringLiteral("## Part %1\n- an item with **bold** words\nA paragraph that "
                                   "runs on for a while, so that it wraps.\n\n")
                        .arg(i);
        prose->setText(text);
        // The heading alone is one block, so more than one means that the first step of the new
        // text is drawn. It also gives drawnInSteps() the drawn block it needs.
        QTRY_VERIFY_WITH_TIMEOUT(prose->blocks().size() > 1, 30000);
        drawnInSteps(*prose, rendered, text);
    }

    // A long text set at once (an answer from the history, the blocks of a finished turn) is
    // drawn a step per turn of the event loop, starting at once and never waiting for the
    // interval between streamed draws; views always show a start of the text.
    void aLongNewTextIsDrawnInStepsWithoutWaiting()
    {
        Fixture f;
        // An interval no test outlasts: only catching up can draw the rest.
        QScrollArea area;
        area.setWidgetResizable(true);
        // The scroll area takes ownership in setWidget(). The fixture is declared before the area,
        // so the defaults and callbacks outlive the prose.
        auto *prose = new MarkdownProse(f.defaults, nullptr, f.options(std::chrono::hours(1)));
        area.setWidget(prose);
        area.resize(600, 400);
        area.show();
        QSignalSpy rendered(prose, &MarkdownProse::rendered);
        QString text;
        for (int i = 0; text.size() < 200000; ++i) {
            text += QStringLiteral("## Part %1\nSome words about part %1 that run on for a while."
                                   "\n\n")
                        .arg(i);
            // Parts 0, 40, 80 and so on get a table whose first cell is the part's number, so a
            // table can be told from the others by that cell.
            if (i % 40 == 0)
                text += QStringLiteral("| n | m |\n|---|---|\n| %1 | 2 |\n\n").arg(i);
        }
        prose->setText(text);
        // Checked without a turn of the event loop, so the first step has to happen inside
        // setText().
        QVERIFY(!prose->blocks().isEmpty());
        drawnInSteps(*prose, rendered, text);
        const QList<MarkdownBlocks::Block> all = MarkdownBlocks::parse(text);
        const auto tables = std::count_if(all.cbegin(), all.cend(), [](const auto &block) {
            return std::holds_alternative<MarkdownBlocks::Table>(block);
        });
        // Only the grids near the viewport are made: the last table's once scrolled to.
        QVERIFY(viewsOf<ResultGridView>(*prose).size() < tables);
        QString lastTable;
        // Walks back from the end to the last table and keeps its first cell. The loop ends
        // because part 0 already adds a table, and the cell holds a number and so is not empty.
        for (auto it = all.crbegin(); lastTable.isEmpty(); ++it) {
            if (const auto *table = std::get_if<MarkdownBlocks::Table>(&*it))
                lastTable = table->rows.first().first();
        }
        // Scrolled to the end only after the whole text is drawn, because before that the range
        // would cover just a start of it.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        // Retried as a whole, since the grid is made some time after the scroll. The test for an
        // empty list comes first because constLast() needs an element.
        QTRY_VERIFY_WITH_TIMEOUT(
            !viewsOf<ResultGridView>(*prose).isEmpty()
                && viewsOf<ResultGridView>(*prose).constLast()->content().rows.first().first()
                    == lastTable
                && viewsOf<ResultGridView>(*prose).constLast()->isVisible(),
            30000);
    }

    // A text that keeps the start of what is drawn (the first block of a streamed answer once
    // it is parsed) is drawn in one draw, on the views it had: only the changed end is new.
    void aChangedEndKeepsTheDrawnStart_data()
    {
        QTest::addColumn<QString>("end");
        // The three ends cover a text that only loses its tail, one whose tail is replaced by
        // words, and one whose tail becomes a view of another kind.
        QTest::newRow("cut short") << QString();
        QTest::newRow("other last words") << QStringLiteral("Other closing words.");
        QTest::newRow("a table after") << QStringLiteral("| a |\n|---|\n| 1 |\n");
    }

    void aChangedEndKeepsTheDrawnStart()
    {
        QFETCH(QString, end);
        Fixture f;
        auto prose = f.prose(QString(), 20ms);
        QSignalSpy rendered(prose.get(), &MarkdownProse::rendered);
        QString start;
        for (int i = 0; start.size() < 60000; ++i)
            start += QStringLiteral("Paragraph %1 with **strong** words.\n\n").arg(i);
        // The fence is the part that changes: the second text has the same start and another end
        // in its place.
        prose->setText(start + QStringLiteral("```sql\nSELECT 1;\n```\n"));
        QVERIFY(rendered.wait(60000));
        auto *text = viewsOf<ProseTextView>(*prose).value(0);
        QVERIFY(text);
        // The document's paragraphs are the start's, then the fence's.
        QTextDocument *doc = text->document();
        // The fence holds one line and so takes one paragraph, the last of the document.
        const int startParagraphs = doc->blockCount() - 1;
        // Where the last kept paragraph begins. Removing what follows it also touches the break at
        // its end, so a change may lie within this paragraph but not before it.
        const int keptEnd = doc->findBlockByNumber(startParagraphs - 1).position();
        QSignalSpy changes(doc, &QTextDocument::contentsChange);
        // Drops the signal of the first draw, so the count below is that of the second text alone.
        rendered.clear();
        prose->setText(start + end);
        // One draw, of the whole text.
        QVERIFY(rendered.wait(30000));
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(prose->blocks(), MarkdownBlocks::parse(start + end));
        QCOMPARE(prose->blockViews().value(0), text);
        // Without a single recorded change the loop below would pass without checking anything.
        QVERIFY(!changes.isEmpty());
        // The first argument of contentsChange is the position at which the change begins.
        for (const QList<QVariant> &change : std::as_const(changes))
            QVERIFY2(change.at(0).toInt() >= keptEnd,
                     qPrintable(QStringLiteral("%1 < %2").arg(change.at(0).toInt()).arg(keptEnd)));
    }

    // A text cut down to its start (a streamed answer once its first block takes its view)
    // drops the views of its later parts: none shows from the moment it is set, those kept
    // show the new text as a fresh view would, and the dropped ones are all gone soon after.
    void partsDroppedByANewTextShowNoMore()
    {
        Fixture f;
        auto prose = f.prose(QString());
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("Part %1 in **bold**.\n\n| n | m |\n|---|---|\n| %1 | 2 |\n\n")
                        .arg(i);
        prose->setText(text);
        // Forty rounds of one paragraph and one table give 80 views. Retried, because a text of
        // this length may take several steps.
        QTRY_COMPARE(prose->blockViews().size(), 80);
        // Repeats the first paragraph and table of the long text and closes with new words, so
        // three views remain: text, grid, text.
        const QString start = QStringLiteral("Part 0 in **bold**.\n\n| n | m |\n|---|---|\n"
                                             "| 0 | 2 |\n\nThe end, in *other* words.");
        prose->setText(start);
        // Read without waiting, so the shorter text has to be drawn before setText() returns.
        QCOMPARE(prose->blocks(), MarkdownBlocks::parse(start));
        const QList<QWidget *> kept = prose->blockViews();
        QCOMPARE(kept.size(), 3);
        // Direct children only, as widgets inside a grid are not parts of the prose. Dropped views
        // may still exist here while they wait for deletion.
        for (QWidget *child : prose->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const bool part = qobject_cast<ProseTextView *>(child)
                || qobject_cast<ResultGridView *>(child);
            // isHidden() asks whether the widget itself was hidden; isVisible() would also be
            // false because of a hidden parent and so prove less.
            if (part && !kept.contains(child))
                QVERIFY(child->isHidden());
        }
        ProseTextView fresh(f.options().openLink);
        // Set only to the closing words, since the last kept view holds nothing but the text after
        // the table.
        fresh.setBlocks(MarkdownBlocks::parse(QStringLiteral("The end, in *other* words.")));
        auto *last = qobject_cast<ProseTextView *>(kept.constLast());
        QVERIFY(last);
        QCOMPARE(last->document()->toPlainText(), fresh.document()->toPlainText());
        // Now counts the widgets that exist, not those listed: two text views and one grid are
        // left once the dropped ones are deleted.
        QTRY_COMPARE(prose->findChildren<ProseTextView *>().size(), 2);
        QTRY_COMPARE(prose->findChildren<ResultGridView *>().size(), 1);
    }
};

VANTOREL_WIDGET_TEST_MAIN(MarkdownProseTest)
#include "tst_markdown_prose.moc"
