/*
 * Runs one long scenario in a shown WorkspaceView: a chat pane beside a SQL tab, with statements
 * run on a real PostgreSQL server and model answers served by a local fixture. The stored settings
 * and the connected session are put in place first, because the view reads them as it is built. A
 * question typed into the pane then leads to a request, an SQL card and a new tab, and SQL typed
 * by hand adds a second card. The later steps reuse those two cards and the message count, so the
 * steps depend on their order.
 */
#include "fixtures/ChatWorkspace.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/UserDefaults.h"
#include "core/results/SQLTabModel.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/chat/AIChatView.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/SQLCardSuccessView.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/SQLRunButton.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"

#include <QLabel>
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceView.h"

#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Names both the saved secret and the provider chosen in the settings row, so the two stay in
// agreement.
const QString kOpenAI = QStringLiteral("openai");

// The grids of the cards the pane shows, oldest first.
QList<SQLCardSuccessView *> shownGrids(const AIChatView &pane)
{
    QList<SQLCardSuccessView *> grids;
    for (SQLResultCard *card : pane.findChildren<SQLResultCard *>()) {
        SQLCardSuccessView *success = card->successView();
        // A card without a success view is skipped before anything is read from it. Requiring a
        // visible grid makes the count a sign that the result is on screen, which is what the
        // waits below poll for.
        if (success && success->view() == SQLCardResult::SuccessView::grid && success->grid()
            && success->grid()->isVisible())
            grids.append(success);
    }
    return grids;
}

} // namespace

class UiAssistantPanePgTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both installs come before any WorkspaceView is built: the test casts view.chatView() to
        // AIChatView and later looks for a WorkspaceChatView inside the view.
        AIChatView::install();
        WorkspaceChatView::install();
    }
    // A new in-memory backend for each test function, so the key saved below starts from an empty
    // store and stays out of the system keychain.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // The pane beside a SQL tab on real PostgreSQL: an answer's statement runs by itself and
    // opens in a tab of its own, typed SQL runs at once and gives the keyboard back, the close
    // button hides the column, and with no tab left the chat stays the same.
    void paneBesideASQLTabOnPostgres()
    {
        VANTOREL_REQUIRE_SERVICE(pg, engineServiceVariable(DatabaseEngine::postgres));
        ResponsesFixture responses;
        responses.listen();
        // The statement yields 120 rows, more than the 10 a card previews, so the card and the
        // opened tab can be told apart by their row counts.
        responses.setDefaultReply(FixtureReply::answer(QStringLiteral(
            "Here are the numbers:\n\n```sql\nSELECT g AS n FROM generate_series(1, 120) AS g\n"
            "```")));
        KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService, kOpenAI);
        SavedQueryStore store;
        auto *connection = new Connection(QStringLiteral("shop database"), DatabaseEngine::postgres,
                                          pg.value("host"), pg.port(), pg.value("dbname"),
                                          pg.value("user"), SSLMode::prefer, false, QString());
        store.context().insert(connection);
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(kOpenAI);
        row->setModelID(QStringLiteral("gpt-5-mini"));
        // Auto-run on: the query mode control takes the stored switches as it shows.
        row->setAiAutoRun(true);
        // Saved before the view exists, since its controls read the stored row when they show.
        store.context().save();

        auto session = std::make_shared<DatabaseSession>(connection->id(), DatabaseEngine::postgres);
        waitFor(session->connect(engineParameters(DatabaseEngine::postgres), nullptr));
        WorkspaceOptions options = quickChatOptions(QUrl());
        // Sends the assistant's requests to the fixture, which also records them for the count
        // below.
        options.chatServices.ai.openAIBaseURL = responses.baseURL();
        const WorkspaceStatePtr state
            = WorkspaceState::create(connection->id(), session, false, options);
        // The pane stands beside an open tab; the end of the test shows that the column goes once
        // there is none.
        state->openSQLTab(QStringLiteral("SELECT 1 AS one"), QueryResult {});
        // Settings go to a throwaway file. The directory is declared before the defaults and so is
        // destroyed after them.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        WorkspaceView view(state, connection, defaults, WorkspaceViewDurations {0, 0, 0});
        view.resize(1500, 950);
        view.show();
        view.activateWindow();
        // Key focus needs an active window, and the hasFocus() checks further down rely on it.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *pane = qobject_cast<AIChatView *>(view.chatView());
        QVERIFY(pane);
        QTRY_VERIFY(pane->isVisible());

        ChatAskField *field = pane->composerBox()->askField();
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field, QStringLiteral("Count to 120"));
        QTest::keyClick(field, Qt::Key_Return);
        // Nothing clicks Run here: a visible grid means that the answer arrived and its statement
        // ran by itself.
        QTRY_COMPARE_WITH_TIMEOUT(shownGrids(*pane).size(), 1, 60000);
        SQLCardSuccessView *answer = shownGrids(*pane).constFirst();
        QCOMPARE(answer->grid()->model()->rowCount(), 10);
        QCOMPARE(answer->openButton()->text(), QStringLiteral("View all 120"));
        QCOMPARE(responses.requestBodies().size(), 1);

        const qsizetype tabs = state->tabs().size();
        QTest::mouseClick(answer->openButton(), Qt::LeftButton);
        QCOMPARE(state->tabs().size(), tabs + 1);
        const WorkspaceTab opened = state->tabs().constLast();
        QCOMPARE(state->selectedTabID(), std::optional(opened.id));
        const auto model = state->sqlTabModel(opened);
        QVERIFY(model);
        // The tab fills in its own time, so its state is polled before the rows are counted.
        QTRY_COMPARE_WITH_TIMEOUT(model->resultState().kind, SQLResultPanelState::Kind::success,
                                  30000);
        QCOMPARE(model->resultState().result.rows.count(), 120);

        // Typed SQL runs at once; its grid coming up hands the keyboard back.
        state->setComposerMode(ComposerMode::sql);
        ChatComposerBox *box = pane->composerBox();
        QTRY_VERIFY_WITH_TIMEOUT(box->sqlEditor()->isVisible(), 10000);
        box->sqlEditor()->textView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(box->sqlEditor()->textView(), QStringLiteral("SELECT 7 AS seven"));
        // The box's text may lag behind the editor, and submitting earlier could send a half-typed
        // statement.
        QTRY_COMPARE_WITH_TIMEOUT(box->sqlText(), QStringLiteral("SELECT 7 AS seven"), 10000);
        // Focus is dropped on purpose, so that finding it on the editor afterwards proves it was
        // handed back.
        box->sqlEditor()->textView()->clearFocus();
        box->submitSQL();
        // Submitting arms this flag and the arriving grid uses it up, which is why it must be
        // false again before focus is checked.
        QVERIFY(state->refocusComposerOnNextResult());
        QTRY_COMPARE_WITH_TIMEOUT(shownGrids(*pane).size(), 2, 60000);
        QCOMPARE(shownGrids(*pane).constLast()->grid()->model()->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!state->refocusComposerOnNextResult(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(box->sqlEditor()->textView()->hasFocus(), 10000);

        // Close hides the column and leaves the chat as it was.
        const qsizetype messages = state->chat()->messages().size();
        QTest::mouseClick(pane->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!view.chatColumnVisible());
        QTRY_VERIFY(view.chatColumn()->isHidden());
        QCOMPARE(state->chat()->messages().size(), messages);
        // Writing the preference is enough to bring the column back. The pointer comparison below
        // shows that the same pane returns, not a rebuilt one.
        defaults.setValue(WorkspacePreferences::showRightPaneKey, true);
        QTRY_VERIFY(view.chatColumnVisible() && pane->isVisible());
        QCOMPARE(view.chatView(), pane);
        // The chat toggle (its key and the header's button) closes it too, and coming back it
        // hands the composer the keyboard.
        view.tabsContainer()->setFocus(Qt::OtherFocusReason);
        postWorkspaceNotification(WorkspaceNotification::workspaceToggleChat);
        QTRY_VERIFY(!view.chatColumnVisible() && view.chatColumn()->isHidden());
        postWorkspaceNotification(WorkspaceNotification::workspaceToggleChat);
        QTRY_VERIFY(view.chatColumnVisible() && pane->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(box->sqlEditor()->textView()->hasFocus(), 10000);
        QCOMPARE(state->chat()->messages().size(), messages);

        // No tab left: the column goes, the chat of the editor area shows the same store.
        state->setTabs({});
        QTRY_VERIFY(!view.chatColumnVisible());
        WorkspaceChatView *fullSize = nullptr;
        // The lookup is repeated on each poll, because the full-size view may not exist yet right
        // after the tabs are cleared.
        QTRY_VERIFY((fullSize = view.findChild<WorkspaceChatView *>()) && fullSize->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(fullSize->transcript()->isVisible(), 10000);
        QCOMPARE(state->chat()->messages().size(), messages);
        QTRY_VERIFY_WITH_TIMEOUT(fullSize->findChildren<SQLResultCard *>().size() == 2, 10000);
        QCOMPARE(fullSize->transcript()->bubbleAt(0)->messageID(),
                 state->chat()->messages().constFirst().id);
        // Stops the chat while the fixture, the session and the view are still alive.
        state->chat()->stop();
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiAssistantPanePgTest)
#include "tst_ui_assistant_pane_pg.moc"
