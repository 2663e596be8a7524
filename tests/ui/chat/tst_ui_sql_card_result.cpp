/*
 * Drives SQL result cards in a chat column and checks what they show, open, copy, save and pin. A
 * fake driver derives the row count from the SQL text, so expected rows, labels and heights follow
 * from the statement alone. A Transcript owns window, workspace and store: a test shows it, adds
 * cards, waits for the run to settle and reads the card through its accessors. A later success can
 * take the table of an earlier card, so the order of runs matters. The gallery passes in a real
 * PostgreSQL session instead and saves screenshots.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/results/SQLTabModel.h"
#include "core/store/SavedQuery.h"
#include "ui/chat/ChatEmbeddedViews.h"
#include "ui/chat/SQLCardEditor.h"
#include "ui/chat/SQLCardSuccessView.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/SQLRunButton.h"
#include "ui/editor/SQLEditor.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;

namespace {

// Statements "rows N" answer N rows of one int4 column "n" in 5 ms; anything else no rows.
QueryResult answer(const QString &sql)
{
    QueryResult result;
    result.sql = sql;
    result.durationMS = 5;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    // Searches anywhere in the text, so "SELECT rows 30 -- first" still captures 30 and a trailing
    // comment can make statements differ without changing their rows.
    static const QRegularExpression rows(QStringLiteral("rows (\\d+)"));
    const QRegularExpressionMatch match = rows.match(sql);
    QList<Row> cells;
    // The match is part of the loop condition: "UPDATE t SET a = 1" has none and leaves the list
    // empty, while "rows 3" appends "0", "1" and "2".
    for (int i = 0; match.hasMatch() && i < match.captured(1).toInt(); ++i)
        cells.append(Row {QString::number(i)});
    result.rows = RowStore::fromRows(cells);
    // The full count equals the rows handed over, so any cut to fewer shown rows is the card's
    // doing and not the driver's.
    result.fullRowCount = cells.size();
    return result;
}

// A chat column of cards over one workspace, its saves going to a real store file.
class Transcript
{
public:
    // Without a session it connects a new one to the fake driver. A session passed in must already
    // be connected; the fake driver then exists but answers nothing.
    explicit Transcript(DatabaseSessionPtr opened = {}) : session(std::move(opened))
    {
        if (!session) {
            session
                = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
            // Set before connecting, so a statement sent from then on already finds its answer.
            driver->setHandler([](const QString &sql, const BindValues &) { return answer(sql); });
            test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        }
        workspace = WorkspaceState::create(session->connectionID(), session, false);
        // The host keeps bare pointers to members of this object, so the cards that use it must
        // not outlive the Transcript.
        host.defaults = &defaults;
        host.context = &store.context();
        // No fit delay: tests compare editor heights straight after setting a draft, without
        // waiting.
        host.fitDelay = std::chrono::milliseconds(0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        auto *column = new QWidget;
        chat = new QVBoxLayout(column);
        // The stretch stays the last item and pushes the cards to the top; add() relies on it
        // being there.
        chat->addStretch(1);
        scroll->setWidget(column);
        (new QVBoxLayout(&window))->addWidget(scroll);
        window.resize(560, 700);
    }

    // Builds a card for one statement and appends it below the others. By default it stands for a
    // statement typed by the user; manual = false makes it an assistant's proposal. The column
    // widget owns the card.
    SQLResultCard *add(const QString &sql, bool compact = false, bool manual = true)
    {
        SQLCardRun::Inputs inputs;
        inputs.proposal = SQLProposal::make(sql);
        inputs.state = workspace;
        inputs.manual = manual;
        // The two flags are kept opposite, so a card is either typed or proposed and never both.
        inputs.proposed = !manual;
        inputs.compact = compact;
        auto *card = new SQLResultCard(std::move(inputs), ConnectionTheme::defaultTheme(), host,
                                       chat->parentWidget());
        // Inserts before the stretch: with only the stretch the count is 1 and the card goes to
        // index 0, the next one to index 1.
        chat->insertWidget(chat->count() - 1, card);
        // A child added to a parent that is already visible stays hidden until it is shown, and a
        // typed statement starts its run on show.
        card->show();
        return card;
    }

    // A typed statement's card that ran by itself on show.
    SQLResultCard *ran(const QString &sql, bool compact = false)
    {
        SQLResultCard *card = add(sql, compact);
        settle(*card);
        return card;
    }

    // Waits up to 20 s until the card's proposal is not running. It does not ask whether a run
    // ever began, so the run must have been started before the call.
    static void settle(SQLResultCard &card)
    {
        QVERIFY(QTest::qWaitFor([&] { return !card.run().proposal()->run().isRunning(); }, 20000));
    }

    // Call it before adding cards: a card in a hidden window is not visible itself, so neither the
    // run on show nor the visibility checks would work.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Members are destroyed in reverse order: the window and its cards go first, then the host,
    // the workspace, the session, the store and the defaults, and the directory under the defaults
    // file last. Keep the window below all that its cards use.
    QTemporaryDir dir;
    // Settings go to a file in the temporary directory, so a test neither reads nor changes those
    // of the user.
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    test::BoardStore store;
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;
    SQLCardHost host;
    QWidget window;
    QVBoxLayout *chat = nullptr;
};

// The pointer is not checked, so call this only after a run that succeeded.
SQLCardSuccessView &success(SQLResultCard *card)
{
    return *card->successView();
}

// Reads the first column from the rows the grid was given, in the order it shows them. The view
// needs a live grid: with no rows or a released table there is none to read from. A cell without a
// value becomes "NULL".
QStringList shownColumn(const SQLCardSuccessView &view)
{
    QStringList texts;
    const RowStore rows = view.grid()->inputs().rows;
    for (qint64 i = 0; i < rows.count(); ++i)
        texts.append(rows.cell(i, 0).value_or(QStringLiteral("NULL")));
    return texts;
}

} // namespace

// Each test that needs cards builds its own Transcript, so sessions, stores and windows do not
// carry over. What does is process-wide: the default locale, the clipboard, the notification
// singleton, the pin factory and the colour scheme.
class UiSQLCardResultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected labels group thousands with a comma, as in "1,234", so the locale is fixed
    // instead of taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The name is passed as the failure message, so a missing symbol is reported by name.
    void symbolsAreInTheKit()
    {
        for (const char *name : {"arrow.up.left.and.arrow.down.right", "tablecells", "doc.on.doc",
                                 "bookmark", "chevron.down", "chevron.right"})
            QVERIFY2(KitSymbols::has(QString::fromLatin1(name)), name);
    }

    // Covers the singular "1 result", heights that grow with the rows (64 for one, 120 for three,
    // 240 for eight) and the cut of a long result. Of 1,234 rows the card shows 50, and then the
    // footer and the button name the full count; when every row is shown the button just says
    // "Expand".
    void successViews_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("gridHeight");
        QTest::addColumn<int>("shownRows");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("help");
        QTest::newRow("1 x 1") << "SELECT rows 1" << false << 64 << 1
                               << QStringLiteral("1 result  \u00B7  5 ms") << "Expand"
                               << "Open in a new tab";
        QTest::newRow("1,234 full width")
            << "SELECT rows 1234" << false << 240 << 50
            << QStringLiteral("Showing 50 of 1,234 results  \u00B7  5 ms") << "View all 1,234"
            << "Open all 1,234 results in a new tab";
        QTest::newRow("8 compact") << "SELECT rows 8" << true << 240 << 8
                                   << QStringLiteral("8 results  \u00B7  5 ms") << "Expand"
                                   << "Open in a new tab";
        QTest::newRow("3 compact") << "SELECT rows 3" << true << 120 << 3
                                   << QStringLiteral("3 results  \u00B7  5 ms") << "Expand"
                                   << "Open in a new tab";
    }
    void successViews()
    {
        // Only the inputs are fetched. QTEST looks up the expected value by its column name, so
        // those strings must match the columns added above.
        QFETCH(QString, sql);
        QFETCH(bool, compact);
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(sql, compact);
        SQLCardSuccessView &view = success(card);
        QCOMPARE(view.view(), SQLCardResult::SuccessView::grid);
        QVERIFY(view.grid()->isVisible());
        QTEST(view.grid()->height(), "gridHeight");
        QTEST(int(view.grid()->inputs().rows.count()), "shownRows");
        QTEST(view.footerLabel()->text(), "footer");
        QTEST(view.openButton()->text(), "open");
        QTEST(view.openButton()->toolTip(), "help");
        QVERIFY(view.openButton()->prominent());
        QVERIFY(view.pinControl() && view.pinControl()->isVisible());
        // The key ends in the connection's ID and holds nothing of the card, so cards of one
        // connection use the same key for their column widths.
        QCOMPARE(view.grid()->inputs().widthStoreKey,
                 QStringLiteral("DataGrid.widths.chat.") + uuidText(t.workspace->connectionID()));
        QVERIFY(!view.grid()->inputs().isEditable);
    }

    // No rows shows the text alone, also for a statement that changed rows.
    void emptyResultShowsTheTextAlone_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("select") << QStringLiteral("SELECT rows 0");
        QTest::newRow("update") << QStringLiteral("UPDATE t SET a = 1");
    }
    void emptyResultShowsTheTextAlone()
    {
        QFETCH(QString, sql);
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.add(sql);
        // The run is started outright, so both statements take the same path whether or not they
        // would have run by themselves on show.
        card->run().startRun();
        Transcript::settle(*card);
        SQLCardSuccessView &view = success(card);
        QCOMPARE(view.view(), SQLCardResult::SuccessView::noRows);
        QVERIFY(view.noRowsLabel()->isVisible());
        QCOMPARE(view.noRowsLabel()->text(), QStringLiteral("No matching results."));
        QVERIFY(!view.grid() && !view.pinControl() && !view.openButton());
        // Searches the whole card as well, since a table left behind would not show up through the
        // view's own accessors.
        QVERIFY(!card->findChild<DataTableView *>());
    }

    // Four grids live at most; the fifth success releases the oldest, "Show table" brings it
    // back with its sort, and the next success anywhere releases it again.
    void releaseAndShowAgain()
    {
        Transcript t;
        QVERIFY(t.show());
        // The trailing comments make the statements differ while the row count is still read from
        // "rows 30".
        SQLResultCard *first = t.ran(QStringLiteral("SELECT rows 30 -- first"));
        SQLCardSuccessView &view = success(first);
        // Sorting ends some time after setSort returns, so its end is counted through this spy
        // before the order is read.
        QSignalSpy sorted(&view.sorting(), &SQLCardSort::sortingEnded);
        view.setSort(SortKey {QStringLiteral("n"), SortDirection::desc});
        QTRY_COMPARE_WITH_TIMEOUT(sorted.size(), 1, 10000);
        // The rows are "0" to "29" in an int4 column: sorted as numbers the first is 29, sorted as
        // text it would be 9.
        QCOMPARE(shownColumn(view).first(), QStringLiteral("29"));
        // A QPointer turns null when its object is destroyed, which tells a released grid from one
        // that is merely hidden.
        const QPointer<DataTableView> grid = view.grid();
        // Three more successes make four grids with the first one, which is still within the
        // limit.
        for (int i = 0; i < 3; ++i)
            t.ran(QStringLiteral("SELECT rows 2 -- %1").arg(i));
        QVERIFY(grid);
        t.ran(QStringLiteral("SELECT rows 2 -- fifth"));

        QCOMPARE(view.view(), SQLCardResult::SuccessView::released);
        // The view says released at once, but the grid object may be deleted later from the event
        // loop, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!grid, 10000);
        QVERIFY(!first->findChild<DataTableView *>());
        QVERIFY(view.releasedSummary()->isVisible());
        QCOMPARE(view.summaryLabel()->text(), QStringLiteral("30 rows \u00D7 1 col  \u00B7  5 ms"));
        QCOMPARE(view.releasedSummary()->toolTip(),
                 QStringLiteral("Result table released to save memory — tap to show it again"));
        QVERIFY(view.pinControl()->isVisible());

        // A click anywhere on the strip, not only on its button.
        const qsizetype sortsBefore = sorted.size();
        // A third of the way across and near the top edge, to hit the strip itself.
        QTest::mouseClick(view.releasedSummary(), Qt::LeftButton, {},
                          QPoint(view.releasedSummary()->width() / 3, 6));
        QCOMPARE(view.view(), SQLCardResult::SuccessView::grid);
        QVERIFY(view.grid() && view.grid()->isVisible());
        QCOMPARE(view.sort()->direction, SortDirection::desc);
        QCOMPARE(view.grid()->inputs().sort, view.sort());
        // The table is sorted anew when it comes back, so the order is read only after one more
        // sort has ended.
        QTRY_VERIFY_WITH_TIMEOUT(sorted.size() > sortsBefore, 10000);
        QCOMPARE(shownColumn(view).first(), QStringLiteral("29"));

        // Having been brought back does not protect the table: the next success releases it again,
        // and this time the button brings it back.
        t.ran(QStringLiteral("SELECT rows 2 -- sixth"));
        QCOMPARE(view.view(), SQLCardResult::SuccessView::released);
        view.showTableButton()->click();
        QCOMPARE(view.view(), SQLCardResult::SuccessView::grid);
    }

    // The expected values follow from the handler below, where row i holds 100 + i * 7 % 30. Five
    // rows give 100, 107, 114, 121 and 128, listed here in descending order. For 30 rows the
    // remainder takes each value from 0 to 29 once, as 7 and 30 have no common factor, so the
    // result is 129 down to 100.
    void aSortedCardTakesANewResult_data()
    {
        QTest::addColumn<bool>("draft");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("an edited draft with fewer rows")
            << true << QStringList {"128", "121", "114", "107", "100"};
        QStringList replayed;
        for (int n = 129; n >= 100; --n)
            replayed.append(QString::number(n));
        QTest::newRow("a replay of as many other rows") << false << replayed;
    }

    // A sorted card run again shows only rows of its new result, sorted once the new sort
    // lands: the old result's order is never laid over the new rows.
    void aSortedCardTakesANewResult()
    {
        QFETCH(bool, draft);
        QFETCH(QStringList, sorted);
        Transcript t;
        int runs = 0;
        t.driver->setHandler([&runs](const QString &sql, const BindValues &) {
            QueryResult result = answer(sql);
            // The first run returns the plain numbers 0 to 29; any later run gets as many rows as
            // its statement asks for, but with other values.
            if (++runs == 1)
                return result;
            // Other numbers, in another order than the first rows.
            QList<Row> later;
            // The product is taken before the remainder: i = 5 gives 35 % 30 = 5 and so 105. No
            // value falls below 100, which keeps new rows apart from the old ones.
            for (qint64 i = 0; i < result.rows.count(); ++i)
                later.append(Row {QString::number(100 + i * 7 % 30)});
            result.rows = RowStore::fromRows(later);
            return result;
        });
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 30"));
        // The view is looked up afresh at each use in this test, so the checks hold whether or not
        // a new result replaces it.
        QSignalSpy ended(&success(card).sorting(), &SQLCardSort::sortingEnded);
        success(card).setSort(SortKey {QStringLiteral("n"), SortDirection::desc});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(shownColumn(success(card)).first(), QStringLiteral("29"));

        // Two ways to get a new result. The draft goes from 30 rows to 5, where an old order would
        // point past the end; the replay keeps 30 rows, where an old order would fit by length and
        // could be laid over them unnoticed.
        if (draft) {
            card->run().setDraft(QStringLiteral("SELECT rows 5"));
            card->run().runDraft();
        } else {
            card->run().runTapped();
        }
        Transcript::settle(*card);
        // The handler was called once for each run, so sorting sent no statement of its own.
        QCOMPARE(runs, 2);
        // Checked before the new sort has to be done: the order may still be any, but a leftover
        // such as "29" is not in the set and fails.
        const QSet<QString> fresh(sorted.cbegin(), sorted.cend());
        for (const QString &shown : shownColumn(success(card)))
            QVERIFY2(fresh.contains(shown), qPrintable(shown));
        QTRY_COMPARE_WITH_TIMEOUT(shownColumn(success(card)), sorted, 10000);
        QCOMPARE(success(card).sort()->direction, SortDirection::desc);
    }

    // The open button opens the last run's SQL and result in a new tab, sending nothing; an
    // edited draft turns it plain and changes neither.
    void openInNewTabShowsTheResultWithoutARun()
    {
        Transcript t;
        QVERIFY(t.show());
        // 70 rows are more than the 50 a card shows, so finding 70 in the tab proves that it got
        // the whole result and not the card's cut.
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 70"));
        QCOMPARE(t.driver->calls().size(), 1);
        // An edit moves the prominence from the open button to the run button. The tab must still
        // get the statement that produced the result.
        card->run().setDraft(QStringLiteral("SELECT rows 3"));
        SQLCardSuccessView &view = success(card);
        QVERIFY(!view.openButton()->prominent());
        QVERIFY(card->editor()->runButton()->prominent());
        QTest::mouseClick(view.openButton(), Qt::LeftButton);

        QCOMPARE(t.workspace->tabs().size(), 1);
        const WorkspaceTab tab = t.workspace->tabs().constFirst();
        QCOMPARE(tab.title, QStringLiteral("Query 1"));
        const auto model = t.workspace->sqlTabModel(tab);
        QCOMPARE(model->sqlText(), QStringLiteral("SELECT rows 70"));
        QTRY_COMPARE_WITH_TIMEOUT(model->resultState().kind, SQLResultPanelState::Kind::success,
                                  10000);
        QCOMPARE(model->resultState().result.rows.count(), 70);
        // Still the one call of the card's own run, checked after the tab has reached success.
        QCOMPARE(t.driver->calls().size(), 1);
    }

    // A released table opens in a new tab from its summary too, from the result it holds.
    void theReleasedSummaryExpandsIntoATab()
    {
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *first = t.ran(QStringLiteral("SELECT rows 12"));
        // Four more successes after the first make five, one over the limit, so the first table is
        // released.
        for (int i = 0; i < 4; ++i)
            t.ran(QStringLiteral("SELECT rows 2 -- %1").arg(i));
        SQLCardSuccessView &view = success(first);
        QCOMPARE(view.view(), SQLCardResult::SuccessView::released);
        QToolButton *expand = view.expandButton();
        QVERIFY(expand && expand->isVisible());
        QCOMPARE(expand->text(), QStringLiteral("Expand"));
        // Taken after all five runs; the same number at the end shows that the tab was filled
        // without asking the driver.
        const qsizetype runs = t.driver->calls().size();
        QTest::mouseClick(expand, Qt::LeftButton);

        QCOMPARE(t.workspace->tabs().size(), 1);
        const auto model = t.workspace->sqlTabModel(t.workspace->tabs().constFirst());
        QCOMPARE(model->sqlText(), QStringLiteral("SELECT rows 12"));
        QTRY_COMPARE_WITH_TIMEOUT(model->resultState().kind, SQLResultPanelState::Kind::success,
                                  10000);
        QCOMPARE(model->resultState().result.rows.count(), 12);
        QCOMPARE(t.driver->calls().size(), runs);
        // The button is no tap on the strip: the table stays released.
        QCOMPARE(view.view(), SQLCardResult::SuccessView::released);
    }

    // The flag on the workspace is good for one result: the first grid clears it and posts the
    // focus notification, and a second grid posts nothing.
    void theGridRefocusesTheComposerOnce()
    {
        Transcript t;
        QVERIFY(t.show());
        // Must be set before the card is added, because the run starts on show.
        t.workspace->setRefocusComposerOnNextResult(true);
        QSignalSpy posted(&AppNotifications::instance(), &AppNotifications::posted);
        SQLResultCard *card = t.add(QStringLiteral("SELECT rows 2"));
        Transcript::settle(*card);
        QVERIFY(success(card).grid());
        QVERIFY(!t.workspace->refocusComposerOnNextResult());
        QTRY_COMPARE_WITH_TIMEOUT(posted.size(), 1, 10000);
        QCOMPARE(posted.at(0).at(0).toString(), WorkspaceNotification::workspaceFocusChat);
        t.ran(QStringLiteral("SELECT rows 3"));
        // That nothing more is posted cannot be waited for, so a second notification is given 50
        // ms to arrive.
        QTest::qWait(50);
        QCOMPARE(posted.size(), 1);
    }

    // Follows the editor of a finished card: it starts open without taking the focus, grows with
    // the draft, leaves the proposal's own statement alone and raises its tick on reopening.
    void theEditorHoldsTheDraft()
    {
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 1"));
        SQLCardEditor *editor = card->editor();
        QVERIFY(editor->isOpen());
        QVERIFY(editor->editor()->isVisible());
        QCOMPARE(editor->disclosure()->text(), QStringLiteral("Edit query"));
        QCOMPARE(editor->editor()->text(), QStringLiteral("SELECT rows 1"));
        // Both parts are needed, as the focus may lie on a child inside the editor. With no focus
        // widget isAncestorOf gets null and returns false.
        QVERIFY(!editor->editor()->hasFocus()
                && !editor->editor()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(editor->editor()->height(), 30);
        // The frame is 16 taller than the text it holds, so one line of 30 makes 46.
        QCOMPARE(editor->editorFrame()->height(), 30 + 16);

        // Eleven lines joined by ten line breaks, which is what the next line counts.
        card->run().setDraft(QStringList(11, QStringLiteral("x")).join(u'\n'));
        QCOMPARE(editor->editor()->text().count(u'\n'), 10);
        QCOMPARE(editor->editor()->height(), 200);
        QCOMPARE(card->run().proposal()->sql(), QStringLiteral("SELECT rows 1"));

        // Closing leaves the tick as it was and opening again adds one, so the count is compared
        // after both clicks.
        const int tick = editor->reprimeTick();
        QTest::mouseClick(editor->disclosure(), Qt::LeftButton);
        QVERIFY(!editor->isOpen() && !editor->editor()->isVisible());
        QCOMPARE(editor->reprimeTick(), tick);
        QTest::mouseClick(editor->disclosure(), Qt::LeftButton);
        QVERIFY(editor->editor()->isVisible());
        QCOMPARE(editor->reprimeTick(), tick + 1);
    }

    // Copy and save differ on purpose in what they take: copy gives the proposal's statement even
    // when a draft exists, while saving offers the draft.
    void copyTakesTheStatementNotTheDraft()
    {
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 1"));
        card->run().setDraft(QStringLiteral("SELECT 'draft'"));
        QTest::mouseClick(card->editor()->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("SELECT rows 1"));
    }

    // An edited draft is offered without its surrounding blanks and line breaks. One that is blank
    // altogether falls back to the card's statement, "SELECT rows 1".
    void saveOffersTheDraft_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("offered");
        QTest::newRow("edited") << QStringLiteral("\n  SELECT rows 9  \n")
                                << QStringLiteral("SELECT rows 9");
        QTest::newRow("blank") << QStringLiteral(" \n ") << QStringLiteral("SELECT rows 1");
    }
    void saveOffersTheDraft()
    {
        QFETCH(QString, draft);
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 1"));
        SQLCardEditor *editor = card->editor();
        card->run().setDraft(draft);
        QCOMPARE(editor->saveButton()->toolTip(), QStringLiteral("Save query"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // The sheet and the pending save come and go together; both are checked again once the
        // sheet has closed.
        QVERIFY(editor->saveSheet() && editor->pendingSave());
        QTEST(editor->pendingSave()->sql, "offered");
        QCOMPARE(editor->saveSheet()->windowModality(), Qt::WindowModal);
        editor->saveSheet()->nameField()->setText(QStringLiteral("Nine rows"));
        editor->saveSheet()->save();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->saveSheet(), 10000);
        QVERIFY(!editor->pendingSave());
        const ConsoleEntry &last = t.workspace->consoleEntries().constLast();
        QCOMPARE(last.kind, ConsoleEntry::Kind::notice);
        QCOMPARE(last.message, QStringLiteral("Saved query \"Nine rows\""));
        QVERIFY(!last.durationMS && !last.rowCount);
        // Reads through a reopened store, so the query must have reached the file and not just the
        // context it was added to.
        const auto later = t.store.reopened();
        const auto stored = later->mainContext().fetch<SavedQuery>();
        QCOMPARE(stored.size(), 1);
        QTEST(stored.constFirst()->sql(), "offered");
    }

    // The sheet's Cancel, Ctrl+Escape and the window's own close each end it with nothing stored.
    void cancellingTheSaveAddsNothing_data()
    {
        // The number picks the branch in the test: 0 the button, 1 the key, 2 the window's close.
        QTest::addColumn<int>("way");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("ctrl+escape") << 1;
        QTest::newRow("close") << 2;
    }
    void cancellingTheSaveAddsNothing()
    {
        QFETCH(int, way);
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 1"));
        SQLCardEditor *editor = card->editor();
        const qsizetype lines = t.workspace->consoleEntries().size();
        editor->requestSave();
        const QPointer<SaveQuerySheet> sheet = editor->saveSheet();
        // The sheet must be on screen before it can take the click or the key press.
        QVERIFY(sheet && QTest::qWaitForWindowExposed(sheet));
        if (way == 0)
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(sheet->nameField(), Qt::Key_Escape, Qt::ControlModifier);
        else
            sheet->close();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
        QVERIFY(!editor->saveSheet() && !editor->pendingSave());
        // No line was added to the console either, whereas a completed save writes a notice there.
        QCOMPARE(t.workspace->consoleEntries().size(), lines);
        QCOMPARE(t.store.context().fetch<SavedQuery>().size(), 0);
        // Asking again opens a fresh sheet.
        editor->requestSave();
        QVERIFY(editor->saveSheet() && editor->saveSheet() != sheet.data());
    }

    // Takes one card through success, harmless edit, real edit, running, empty result, failure and
    // blank draft, and compares the look of the run group at the settled steps. Each step builds
    // on the one before, so their order matters.
    void runGroupFollowsTheOutcome()
    {
        Transcript t;
        QVERIFY(t.show());
        SQLResultCard *card = t.ran(QStringLiteral("SELECT rows 4"));
        SQLRunButton *run = card->editor()->runButton();
        QLabel *badge = card->editor()->editedBadge();
        // Collects text, prominence, enabled state and badge in one list, so a failure shows where
        // the two lists differ.
        const auto look = [&] {
            return QStringList {run->text(), run->prominent() ? "prominent" : "plain",
                                run->isEnabled() ? "enabled" : "disabled",
                                badge->isVisible() ? "badge" : "-"};
        };
        QCOMPARE(look(), QStringList({"Run again", "plain", "enabled", "-"}));

        // Only leading and trailing blanks differ: no edit.
        card->run().setDraft(QStringLiteral("  SELECT rows 4\n"));
        QCOMPARE(look(), QStringList({"Run again", "plain", "enabled", "-"}));
        // Zero rows are chosen for what follows: an empty result has no open button, so "Run
        // again" is prominent after it, while after four rows it was plain.
        card->run().setDraft(QStringLiteral("SELECT rows 0"));
        QCOMPARE(look(), QStringList({"Run edited", "prominent", "enabled", "badge"}));

        // Holding the statement keeps the run in progress long enough to see the button disabled.
        // The hold is lifted before the release, so the later runs are not held.
        t.driver->setHoldExecutes(true);
        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(card->run().proposal()->run().isRunning(), 10000);
        QVERIFY(!run->isEnabled());
        t.driver->setHoldExecutes(false);
        t.driver->release();
        Transcript::settle(*card);
        QCOMPARE(card->run().proposal()->sql(), QStringLiteral("SELECT rows 0"));
        QCOMPARE(look(), QStringList({"Run again", "prominent", "enabled", "-"}));

        // The queued error answers the next statement in place of the handler.
        t.driver->enqueueError(QStringLiteral("ERROR: nope"));
        QTest::mouseClick(run, Qt::LeftButton);
        Transcript::settle(*card);
        QVERIFY(card->run().proposal()->run().isFailed());
        QCOMPARE(look(), QStringList({"Run again", "prominent", "enabled", "-"}));

        // A blank draft counts as an edit and shows the badge, but there is nothing to run, so the
        // button is disabled and plain.
        card->run().setDraft(QStringLiteral(" \n "));
        QCOMPARE(look(), QStringList({"Run edited", "plain", "disabled", "badge"}));
    }

    // An assistant proposal waits in its run row in approval mode; a demo never shows the group.
    void runGroupIsAbsentWhereTheRunRowDecides()
    {
        Transcript t;
        QVERIFY(t.show());
        // The last argument makes it an assistant's proposal rather than a typed statement.
        SQLResultCard *proposal = t.add(QStringLiteral("SELECT rows 1"), false, false);
        QVERIFY(!proposal->editor()->runButton()->isVisible());
        QVERIFY(proposal->editor()->copyButton()->isVisible());
        QVERIFY(proposal->editor()->saveButton()->isVisible());
        // With automatic runs switched on the same card gets its run group, without being built
        // again.
        t.workspace->setAiAutoRun(true);
        QTRY_VERIFY_WITH_TIMEOUT(proposal->editor()->runButton()->isVisible(), 5000);

        SQLResultCard *demo = t.add(QStringLiteral("SELECT rows 1"));
        demo->run().proposal()->setDemo(true);
        QTRY_VERIFY_WITH_TIMEOUT(!demo->editor()->runButton()->isVisible(), 5000);
    }

    void pinnedTileWritesItsNotice()
    {
        Transcript t;
        const QUuid connection = t.workspace->connectionID();
        Board *board = t.store.addBoard(connection, QStringLiteral("Ops"), 0);
        QString askedName;
        // The factory is process-wide, so the guard below resets it even when a check ends the
        // test early.
        ChatEmbeddedViews::setPinToBoardFactory(
            [&](const QUuid &, const QString &, const std::optional<ChartSpec> &chart,
                const QString &name, const ConnectionTheme &, std::function<void(Board *)> added,
                QWidget *parent) -> QWidget * {
                askedName = name;
                auto *button = new QPushButton(QStringLiteral("Pin"), parent);
                QObject::connect(button, &QPushButton::clicked, button, [added, board, chart] {
                    if (!chart)
                        added(board);
                });
                return button;
            });
        const auto restore = qScopeGuard([] { ChatEmbeddedViews::setPinToBoardFactory({}); });
        QVERIFY(t.show());
        // A leading comment asks before it runs by itself; a confirmed run goes straight.
        SQLResultCard *card = t.add(QStringLiteral("-- Busy hours\nSELECT rows 3"));
        card->run().startRun();
        Transcript::settle(*card);
        // The suggested name is the first line of the statement, comment dashes included.
        QCOMPARE(askedName, QStringLiteral("-- Busy hours"));
        auto *pin = qobject_cast<QPushButton *>(success(card).pinControl());
        QVERIFY(pin);
        pin->click();
        const ConsoleEntry &last = t.workspace->consoleEntries().constLast();
        QCOMPARE(last.kind, ConsoleEntry::Kind::notice);
        QCOMPARE(last.message, QStringLiteral("Added tile to board \"Ops\""));
        QVERIFY(!last.durationMS && !last.rowCount);
    }

    // Real PostgreSQL rows, light and dark: a sorted grid with its footer and the editor, and
    // a released summary.
    void gallery_data() { test::addSchemeRows(); }
    // Builds five cards against a running server so that the first is released and the last keeps
    // a sorted grid, then scrolls down and saves one picture per colour scheme.
    void gallery()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        const bool dark = test::applySchemeRow();
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        Transcript t(session);
        t.window.resize(620, 1180);
        QVERIFY(t.show());
        const QString big
            = QStringLiteral("SELECT g AS id, 'order ' || g AS label, round(g * 1.7, 2) AS total\n"
                             "FROM generate_series(1, 6000) AS g");
        SQLResultCard *released = t.ran(QStringLiteral("SELECT 1 AS one"));
        released->editor()->setOpen(false);
        // With the first card and the big result after them these make five successes, which
        // releases the first. Their editors are closed to save height.
        for (int i = 0; i < 3; ++i)
            t.ran(QStringLiteral("SELECT %1 AS n").arg(i), true)->editor()->setOpen(false);
        SQLResultCard *sorted = t.ran(big);
        SQLCardSuccessView &grid = success(sorted);
        QSignalSpy ended(&grid.sorting(), &SQLCardSort::sortingEnded);
        grid.setSort(SortKey {QStringLiteral("total"), SortDirection::desc});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        // The draft is not run; it only makes the last card show an edited query above the result
        // it already has.
        sorted->run().setDraft(big + QStringLiteral("\nWHERE g % 2 = 0"));
        QCOMPARE(success(released).view(), SQLCardResult::SuccessView::released);
        QCOMPARE(success(sorted).view(), SQLCardResult::SuccessView::grid);
        auto *scroll = t.window.findChild<QScrollArea *>();
        // Lets the layout settle first, as the scroll bar's maximum changes with the heights of
        // the cards.
        QTest::qWait(50);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(test::saveShot(t.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("chat-sql-card-results"), dark));
        // An unset variable, or one that is not a number, reads as 0 and skips the pause.
        if (const int hold = qEnvironmentVariableIntValue("VANTOREL_GALLERY_HOLD_MS")) {
            qInfo("holding %s", dark ? "dark" : "light");
            QTest::qWait(hold);
        }
        // The style belongs to the application, so a dark row has to put light back for whatever
        // runs next.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

// The Q_OBJECT class is declared in this source file, so the moc output has to be included after
// it.
VANTOREL_WIDGET_TEST_MAIN(UiSQLCardResultTest)
#include "tst_ui_sql_card_result.moc"
