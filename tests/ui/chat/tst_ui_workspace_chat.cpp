/*
 * Tests the chat view of a workspace inside a real window: which layout it shows, where the focus
 * goes, whether a provider key counts as present, and how the transcript makes bubbles and
 * scrolls. ChatWindow opens a workspace on a small SQLite file with an in-memory keychain; a test
 * prepares settings or messages, then calls show(), which builds the view. Much of the behaviour
 * arrives through the event loop, so expected changes are polled for, while changes that must not
 * come are given a fixed time to show up. The keychain backend is process-wide and reset with each
 * window.
 */
#include "fixtures/SQLiteFiles.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/ai/ChatStore.h"
#include "core/app/WorkspaceCommands.h"
#include "core/sessions/ConnectionOpener.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatMessageBubble.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/ComposerToolbar.h"
#include "ui/chat/DockedComposer.h"
#include "ui/chat/ModelPickerMenu.h"
#include "ui/chat/QueryModeControl.h"
#include "ui/chat/WorkspaceChatDocked.h"
#include "ui/chat/WorkspaceChatEmpty.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/kit/KitFonts.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

const QString kAnthropic = QStringLiteral("anthropic");
const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");
// The upper limit in milliseconds for things that must happen sooner or later. Polling ends as
// soon as the condition holds, so a passing test does not take this long.
constexpr int kLong = 20000;

// A keychain whose reads fail as a locked or broken secret service does.
class BrokenKeychain : public InMemoryKeychainBackend
{
public:
    // Any status other than success will do for the tests; the output buffer stays untouched.
    // Writing still goes to the in-memory base class.
    qint32 read(const QString &, const QString &, QByteArray *) override { return -25293; }
};

// Takes the counter as a parameter because parameters are copied into the coroutine's frame. A
// lambda that was itself the coroutine would lose its captures along with the lambda object.
QCoro::Task<> countRefresh(int *count)
{
    ++*count;
    co_return;
}

// A window holding the chat view of a workspace over a SQLite file, with the settings store
// and the keychain of the test; nothing talks to a model.
class ChatWindow
{
public:
    // The backend is replaced before the workspace opens, so nothing in this window reads the
    // keychain of the machine. The view is not built yet; that is left to show().
    explicit ChatWindow(std::shared_ptr<KeychainStore::Backend> keychain
                        = std::make_shared<InMemoryKeychainBackend>())
    {
        KeychainStore::setBackend(std::move(keychain));
        openWorkspace();
    }
    // The view goes first, as it was given pointers to the store's context and to presence, then
    // the chat is stopped, and the backend is reset last. Deleting the view also takes it out of
    // its parent, so the window does not delete it again; if show() was never called the pointer
    // is null and delete does nothing.
    ~ChatWindow()
    {
        delete view;
        workspace->chat()->stop();
        KeychainStore::setBackend(nullptr);
    }

    // Writes provider and model to the settings row and saves it. The tests call it before show(),
    // so the view finds the row when it is built.
    void useProvider(const QString &providerID, const QString &modelID)
    {
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(providerID);
        row->setModelID(modelID);
        store.context().save();
    }

    // Builds the view and activates the window. Call it once for each ChatWindow, after keys,
    // settings, composer mode or messages have been prepared, since some tests depend on what the
    // view finds at first display.
    void show()
    {
        WorkspaceChatServices services;
        services.composer.presence = &presence;
        services.composer.countMessage = [] {
        };
        // Counts the refresh instead of asking a local server for its models.
        services.refreshOllamaModels = [this] { return countRefresh(&ollamaRefreshes); };
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Two places for the focus to go: the composer takes it back from a plain button but must
        // leave it with a line edit.
        other = new QPushButton(QStringLiteral("elsewhere"), &window);
        lineEdit = new QLineEdit(&window);
        layout->addWidget(other);
        layout->addWidget(lineEdit);
        view = new WorkspaceChatView(workspace, &store.context(), nullptr, &window, services);
        layout->addWidget(view, 1);
        window.resize(900, 640);
        window.show();
        window.activateWindow();
    }

    // Creates the database file, connects a session to it and makes the workspace. The file must
    // exist before the connection is prepared, and the session is connected with the parameters
    // and tunnel that preparing returned.
    void openWorkspace()
    {
        const QString path = dir.filePath(QStringLiteral("shop.db"));
        QVERIFY(makeSQLiteFile(
            path, {QStringLiteral("CREATE TABLE customers (id integer primary key, name text)")}));
        Connection connection(QStringLiteral("shop"), DatabaseEngine::sqlite, QString(), 0,
                              QString(), QString(), SSLMode::prefer, false, path);
        const DatabaseSessionPtr session = DatabaseService::shared().session(connection);
        auto prepared
            = vantorel::test::waitFor(ConnectionOpener::prepare(connection, std::nullopt, std::nullopt));
        vantorel::test::waitFor(session->connect(prepared.parameters, prepared.tunnel));
        WorkspaceOptions options;
        // Shortens the pauses of the demonstration to a millisecond or nothing, so tests that wait
        // for its answer finish quickly.
        ChatStore::Limits limits;
        limits.demoFirstPause = 1ms;
        limits.demoCardPause = 1ms;
        limits.demoClosingPause = 1ms;
        limits.demoWordPause = 0ms;
        options.chatLimits = limits;
        options.chatServices.relievePressure = [] {
        };
        workspace = WorkspaceState::create(connection.id(), session, false, options);
    }

    ChatStore &chat() const { return *workspace->chat(); }
    // The current box changes when the view switches between the empty and the docked layout. Ask
    // for it again after a switch; a pointer kept from before belongs to the other layout.
    ChatComposerBox *box() const { return view->currentBox(); }
    ChatAskField *askField() const { return box()->askField(); }
    SmartSQLTextView *sqlView() const { return box()->sqlEditor()->textView(); }
    // A widget has the keyboard focus only in an active window, so the focus tests wait for this
    // before they check anything.
    bool waitActive() { return QTest::qWaitForWindowActive(&window); }

    // A message of each kind, as a restored chat would hold them.
    void fillChat(int count, bool demo = false)
    {
        QList<ChatMessage> messages;
        // Even indexes are the user's, odd ones the assistant's. The text is repeated 1 + index %
        // 7 times, so index 0 has it once and index 13 seven times, which makes bubbles of
        // different lengths.
        for (int index = 0; index < count; ++index) {
            ChatMessage message = ChatMessage::make(
                index % 2 ? ChatRole::assistant : ChatRole::user,
                QStringLiteral("message %1 ").arg(index).repeated(1 + index % 7));
            message.isDemo = demo;
            messages.append(message);
        }
        // Replaces the whole list at once, so earlier messages do not remain.
        chat().setMessages(messages);
    }

    // Destroyed from the bottom up, so the window and the workspace are gone before the store and
    // the directory with the database file.
    QTemporaryDir dir;
    SettingsStoreFile store;
    ProviderKeyPresence presence;
    WorkspaceStatePtr workspace;
    QWidget window;
    QPushButton *other = nullptr;
    QLineEdit *lineEdit = nullptr;
    WorkspaceChatView *view = nullptr;
    int ollamaRefreshes = 0;
};

// Waits out every attempt of a focus schedule.
void waitOutSchedule()
{
    // Has to outlast the final attempt, otherwise a late one could move the focus after the check.
    // Tests that expect the focus to return allow 1500 ms for it.
    QTest::qWait(1300);
}

} // namespace

// Each test makes its own ChatWindow, which installs a fresh keychain backend and takes it away at
// the end, so two such windows must not be alive together.
class UiWorkspaceChatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the empty layout in both modes: the title and what is centred. Ask mode centres the
    // whole block, SQL mode the input row, which must stay put while the editor grows.
    void emptyLayoutTitlesFollowTheMode()
    {
        ChatWindow w;
        w.show();
        QVERIFY(w.waitActive());
        WorkspaceChatEmpty *empty = w.view->emptyLayout();
        QVERIFY(!w.view->showsTranscript());
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->title()->text(), QStringLiteral("What can I find in your data?"));
        QCOMPARE(empty->title()->font().pointSizeF(), KitFonts::system(22).pointSizeF());
        QVERIFY(empty->box()->isLarge());
        // The model menu and query mode control sit in the bottom-right corner.
        const QRect corner(empty->modelMenu()->mapTo(empty, QPoint(0, 0)),
                           empty->queryModeControl()->mapTo(empty, QPoint(0, 0))
                               + QPoint(empty->queryModeControl()->width(),
                                        empty->queryModeControl()->height()));
        QVERIFY(empty->modelMenu()->isVisible());
        // The controls end 20 from the right edge and 14 from the bottom, so in a layout 900 wide
        // at 880. One pixel of tolerance covers the corner being computed as position plus size,
        // one past the last pixel.
        QVERIFY(qAbs(empty->width() - 20 - corner.right()) <= 1);
        QVERIFY(qAbs(empty->height() - 14 - corner.bottom()) <= 1);
        // Ask mode centres the whole block.
        const QRect block = empty->block()->geometry();
        QVERIFY(qAbs(block.center().y() - empty->rect().center().y()) <= 1);

        w.view->actions().switchComposerMode(ComposerMode::sql);
        QCOMPARE(empty->title()->text(), QStringLiteral("Ok OG, show me your SQL"));
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), kLong);
        // The SQL input row's centre stays on the view's centre while the editor grows.
        auto rowCentre = [&] {
            // The row is the editor's parent widget. Its centre is mapped into the empty layout,
            // because its own coordinates would not change when the row moves.
            QWidget *row = empty->box()->sqlEditor()->parentWidget();
            return row->mapTo(empty, row->rect().center()).y();
        };
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rowCentre() - empty->height() / 2) <= 1, kLong);
        // Kept so that the growth can be awaited first; otherwise the centre check below could
        // pass on the old layout.
        const int rowHeight = empty->box()->sqlEditor()->parentWidget()->height();
        empty->box()->setSQLText(QStringLiteral("SELECT id,\n name,\n id + 1\nFROM customers\n"));
        QTRY_VERIFY_WITH_TIMEOUT(empty->box()->sqlEditor()->parentWidget()->height() > rowHeight,
                                 kLong);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rowCentre() - empty->height() / 2) <= 1, kLong);
    }

    // Goes through a whole cycle: empty layout, first message, transcript, new chat, empty layout
    // again and a statement in SQL mode. Sent text must be gone from the next box, while a draft
    // moves along, and the old chat's bubbles must be destroyed.
    void firstMessageShowsTheTranscriptAndNewChatTheEmptyLayout()
    {
        ChatWindow w;
        w.show();
        QVERIFY(w.waitActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), kLong);
        QTest::keyClicks(w.askField(), QStringLiteral("which customers are new?"));
        QTest::keyClick(w.askField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->showsTranscript(), kLong);
        QVERIFY(w.view->transcriptLayout()->isVisible());
        QVERIFY(!w.view->dockedComposer()->box()->isLarge());
        // The sent text is not carried into the docked box; the caret follows into it.
        QCOMPARE(w.askField()->toPlainText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), kLong);
        // Both conditions are needed, since the chat is also not streaming before the answer has
        // begun. Two messages mean the question and its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!w.chat().isStreaming() && w.chat().messages().size() >= 2,
                                 kLong);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->transcript()->bubbleAt(0) != nullptr, kLong);
        // Turns null once the bubble is destroyed, which is what the new chat has to bring about.
        QPointer<ChatMessageBubble> oldBubble = w.view->transcript()->bubbleAt(0);

        // Typed but not sent: the text moves with the layouts.
        QTest::keyClicks(w.askField(), QStringLiteral("draft"));
        w.view->dockedComposer()->toolbar()->newChatButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->showsTranscript(), kLong);
        QCOMPARE(w.view->emptyLayout()->box()->askField()->toPlainText(), QStringLiteral("draft"));
        QTRY_VERIFY_WITH_TIMEOUT(oldBubble.isNull(), kLong);
        QVERIFY(w.view->transcript()->madeBubbles().isEmpty());

        // The next chat starts from new bubbles.
        w.view->actions().switchComposerMode(ComposerMode::sql);
        w.view->emptyLayout()->box()->setSQLText(QStringLiteral("SELECT 1"));
        w.view->emptyLayout()->box()->submitSQL();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->showsTranscript(), kLong);
        QCOMPARE(w.view->dockedComposer()->box()->sqlText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(w.view->transcript()->bubbleAt(0) != nullptr, kLong);
        // A statement adds one message and no answer, so one bubble is made.
        QCOMPARE(w.view->transcript()->madeBubbles().size(), 1);
        QCOMPARE(w.view->latestManualSQL(), std::optional(QStringLiteral("SELECT 1")));
    }

    // A provider that needs no key counts as soon as a model is chosen. One that needs a key
    // counts only when a non-empty item can be read, so a missing item, an empty one and a failed
    // read all give false. An unknown provider ID is treated as needing a key.
    void hasKeyFromTheStoredKey_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        // "": no item; "broken": reads fail.
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no settings row") << QString() << QString() << QString() << false;
        QTest::newRow("keyless, no model")
            << QStringLiteral("ollama") << QString() << QString() << false;
        QTest::newRow("keyless with model")
            << QStringLiteral("ollama") << QStringLiteral("llama3.2") << QString() << true;
        QTest::newRow("keyed with item") << kAnthropic << kModel << QStringLiteral("sk-1") << true;
        // The single blank is not empty, so the test does store an item, but trims it first: what
        // lands in the keychain is an empty text rather than no item.
        QTest::newRow("keyed, empty item") << kAnthropic << kModel << QStringLiteral(" ") << false;
        QTest::newRow("keyed, no item") << kAnthropic << kModel << QString() << false;
        QTest::newRow("keyed, read error")
            << kAnthropic << kModel << QStringLiteral("broken") << false;
        QTest::newRow("unknown id with item")
            << QStringLiteral("retired-provider") << kModel << QStringLiteral("sk-2") << true;
    }

    void hasKeyFromTheStoredKey()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, item);
        QFETCH(bool, expected);
        // "broken" is a marker and never stored; it selects the keychain whose reads fail.
        const bool broken = item == QStringLiteral("broken");
        ChatWindow w(broken ? std::make_shared<BrokenKeychain>()
                            : std::make_shared<InMemoryKeychainBackend>());
        // Key and settings are written before show(), so the view's first read already meets them.
        if (!item.isEmpty() && !broken)
            KeychainStore::saveSecret(item.trimmed(), AIService::kKeychainService, provider);
        // An empty provider leaves the settings without a row, which is the first case of the
        // table.
        if (!provider.isEmpty())
            w.useProvider(provider, model);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!w.presence.isReading(provider), kLong);
        QTRY_COMPARE_WITH_TIMEOUT(w.view->hasKey(), expected, kLong);
        // Where false is expected it may already hold before a read has finished, so the value is
        // looked at again after 100 ms.
        QTest::qWait(100);
        QCOMPARE(w.view->hasKey(), expected);
    }

    // Without a key the question is answered by a demonstration. A key arriving clears it at once,
    // but messages that are not a demonstration survive the key going and coming back.
    void aKeyArrivingEndsOnlyTheDemonstration()
    {
        ChatWindow w;
        w.useProvider(kAnthropic, kModel);
        w.show();
        // Wait for the first read to end, so that "no key" is its result and not just the state
        // before it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.presence.isReading(kAnthropic), kLong);
        QVERIFY(!w.view->hasKey());
        QTest::keyClicks(w.askField(), QStringLiteral("show me something"));
        QTest::keyClick(w.askField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.chat().messages().size() >= 2 && !w.chat().isStreaming(),
                                 kLong);
        QVERIFY(w.chat().messages().constLast().isDemo);

        w.presence.noteStored(kAnthropic, true);
        QVERIFY(w.view->hasKey());
        QVERIFY(w.chat().messages().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->showsTranscript(), kLong);

        // Real messages stay when the key goes and comes back.
        w.view->actions().switchComposerMode(ComposerMode::sql);
        // A typed statement counts as a real message even though no model is involved.
        QVERIFY(w.view->actions().submitSQL(QStringLiteral("SELECT 2")));
        w.presence.noteStored(kAnthropic, false);
        w.presence.noteStored(kAnthropic, true);
        QCOMPARE(w.chat().messages().size(), 1);
    }

    // Only a key that arrives while the view is up ends a demonstration. Here it is noted before
    // the view exists, so there is no change from absent to present and the four messages stay.
    void aKeyPresentAtFirstDisplayKeepsTheDemonstration()
    {
        ChatWindow w;
        KeychainStore::saveSecret(QStringLiteral("sk-3"), AIService::kKeychainService, kAnthropic);
        w.useProvider(kAnthropic, kModel);
        w.presence.noteStored(kAnthropic, true);
        w.fillChat(4, true);
        w.show();
        QVERIFY(w.view->hasKey());
        // Gives a wrong clearing time to happen, as its absence cannot be polled for.
        QTest::qWait(200);
        QCOMPARE(w.chat().messages().size(), 4);
        QVERIFY(w.view->showsTranscript());
    }

    void quickOpenDimsAndGivesTheFocusBack_data()
    {
        QTest::addColumn<bool>("sqlMode");
        QTest::newRow("ask") << false;
        QTest::newRow("sql") << true;
    }

    // While quick open is active the composer is dimmed and disabled and must not pull the focus
    // back. Once it closes, the input of the current mode gets the focus again.
    void quickOpenDimsAndGivesTheFocusBack()
    {
        QFETCH(bool, sqlMode);
        ChatWindow w;
        // Set before show(), so the view comes up in the mode under test.
        w.workspace->setComposerMode(sqlMode ? ComposerMode::sql : ComposerMode::ask);
        w.show();
        QVERIFY(w.waitActive());
        QWidget *input = sqlMode ? static_cast<QWidget *>(w.sqlView())
                                 : static_cast<QWidget *>(w.askField());
        QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), kLong);

        // The drawer takes the focus as quick open does.
        w.workspace->setQuickOpenActive(true);
        w.lineEdit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->dimmingCover()->isVisible(), kLong);
        QVERIFY(!w.view->currentBox()->isEnabled());
        // Clicks and types at the covered input; both texts must still be empty afterwards.
        QTest::mouseClick(input, Qt::LeftButton);
        QTest::keyClicks(input, QStringLiteral("x"));
        QCOMPARE(w.askField()->toPlainText(), QString());
        QCOMPARE(w.box()->sqlEditor()->text(), QString());
        waitOutSchedule();
        QVERIFY(w.lineEdit->hasFocus());

        w.workspace->setQuickOpenActive(false);
        // The focus is put on a plain button, which does not hold on to it, so its return shows
        // the composer's own doing.
        w.other->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), 1500);
        QVERIFY(w.view->currentBox()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->dimmingCover()->isVisible(), kLong);
    }

    void theHostWindowBecomingActiveFocusesTheComposer()
    {
        ChatWindow w;
        w.show();
        QVERIFY(w.waitActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), kLong);
        // It has no parent, so it is a window of its own and not part of the chat's window.
        QWidget second;
        auto *button = new QPushButton(QStringLiteral("second"), &second);
        second.show();
        second.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&second));
        button->setFocus();
        waitOutSchedule();
        // Another window becoming active does not pull the caret back.
        QCOMPARE(QApplication::focusWidget(), button);

        // Qt gives a reactivated window the focus widget it had last. Moving that to the button
        // first means the ask field can get the focus only because the view asks for it.
        w.other->setFocus();
        w.window.activateWindow();
        QVERIFY(w.waitActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), 1500);
    }

    // Goes through who may keep the focus: a line edit, a SQL editor outside the chat and a sheet
    // over the window do, a plain button does not. For those that keep it the full schedule is
    // waited out before checking.
    void attemptsLeaveOtherInputsAlone()
    {
        ChatWindow w;
        w.show();
        QVERIFY(w.waitActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), kLong);

        // A line edit elsewhere keeps the caret once it took it from the ask field.
        w.lineEdit->setFocus();
        waitOutSchedule();
        QVERIFY(w.lineEdit->hasFocus());

        // So does a SQL editor (a SQL tab's).
        auto *tabEditor = new SQLEditor(&w.window);
        w.window.layout()->addWidget(tabEditor);
        tabEditor->show();
        tabEditor->textView()->setFocus();
        QVERIFY(tabEditor->textView()->hasFocus());
        // Starts the attempts by hand, as giving the focus to the editor is not relied upon to do
        // so.
        w.view->scheduleAskFocus();
        waitOutSchedule();
        QVERIFY(tabEditor->textView()->hasFocus());

        // And a sheet over the window.
        QDialog sheet(&w.window);
        auto *sheetButton = new QPushButton(QStringLiteral("OK"), &sheet);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        sheetButton->setFocus();
        w.view->scheduleAskFocus();
        // Asks for the focus by the second route as well, the workspace notification; neither may
        // take it from the open sheet.
        postWorkspaceNotification(WorkspaceNotification::workspaceFocusChat);
        waitOutSchedule();
        QVERIFY(sheetButton->hasFocus());
        sheet.reject();
        w.window.activateWindow();
        QVERIFY(w.waitActive());
        // With the sheet gone the same notification must work, which shows that it was the sheet
        // that held it off.
        w.other->setFocus();
        postWorkspaceNotification(WorkspaceNotification::workspaceFocusChat);
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), 1500);

        // Focus leaving the ask field for a plain button comes back.
        w.other->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(w.askField()->hasFocus(), 1500);
    }

    // A chat shown for the first time stays at its top. Once a turn streams, the transcript goes
    // to the end and stays there while the text grows and after the turn has finished.
    void streamingKeepsTheEndInView()
    {
        ChatWindow w;
        // Forty messages are more than the window holds, so there is something to scroll, as the
        // check of the maximum confirms.
        w.fillChat(40);
        w.show();
        QVERIFY(w.waitActive());
        ChatTranscript *transcript = w.view->transcript();
        QScrollBar *bar = transcript->verticalScrollBar();
        // Not scrolled at first display.
        QTest::qWait(300);
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > 0);

        const CancellationToken task;
        // The target ties the later pieces and the finish to this one message, so the turn has to
        // begin before any piece is folded in.
        ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
        w.chat().setIsStreaming(true);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->isAtBottom(), kLong);
        for (int piece = 0; piece < 30; ++piece) {
            QVERIFY(w.chat().foldEvent(
                target, ChatStreamEvent::text(QStringLiteral("word %1 and more words, ").arg(piece)
                                              + (piece % 5 == 0 ? QStringLiteral("\n\n") : ""))));
            QTRY_VERIFY_WITH_TIMEOUT(transcript->isAtBottom(), kLong);
        }
        // Bubbles are made a slice at a time: the answer's may come a few turns after its place,
        // and those above it replace their estimates by their real heights.
        QTRY_VERIFY_WITH_TIMEOUT(transcript->bubbleAt(int(w.chat().messages().size()) - 1), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!transcript->isMakingBubbles(), kLong);
        QTest::qWait(50);
        // Taken when no more bubbles are being made, so a later fall could not come from estimates
        // being replaced; finishing the turn must not make the content shorter.
        const int grown = bar->maximum();
        w.chat().finishTurn(target);
        w.chat().setIsStreaming(false);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->isAtBottom() && !transcript->isMakingBubbles(), kLong);
        QVERIFY(bar->maximum() >= grown);
    }

    // With 400 messages only the bubbles near the viewport are made. One that was made is hidden
    // when far away and shown again as the same object, until a new chat generation destroys it.
    void bubblesAreMadeNearTheViewportAndKept()
    {
        ChatWindow w;
        w.fillChat(400);
        w.show();
        QVERIFY(w.waitActive());
        ChatTranscript *transcript = w.view->transcript();
        QTRY_VERIFY_WITH_TIMEOUT(transcript->bubbleAt(0) != nullptr, kLong);
        QTest::qWait(100);
        const qsizetype madeAtTop = transcript->madeBubbles().size();
        QVERIFY(madeAtTop < 100);
        QVERIFY(!transcript->bubbleAt(399));
        QPointer<ChatMessageBubble> first = transcript->bubbleAt(0);
        // The column stays at most 720 wide, centred.
        QVERIFY(transcript->column()->width() <= 720);

        // Made bubbles are taller or shorter than their estimates: keep going to the end, as a
        // reader dragging the bar does.
        QTRY_VERIFY_WITH_TIMEOUT((transcript->snapToBottom(), transcript->bubbleAt(399) != nullptr),
                                 kLong);
        // The end is the anchor after the last message, not blank room.
        QWidget *anchor = transcript->findChild<QWidget *>(QStringLiteral("chatBottomAnchor"));
        QTRY_VERIFY_WITH_TIMEOUT(
            transcript->widget()->height() - anchor->mapTo(transcript->widget(), QPoint(0, 0)).y()
                    - anchor->height()
                <= transcript->style().paddingV + 1,
            kLong);
        // Far from the viewport a made bubble is set aside, not destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(first && first->isHidden(), kLong);
        transcript->verticalScrollBar()->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(first && first->isVisible(), kLong);
        // The same object as before, so scrolling away and back did not build the bubble a second
        // time.
        QCOMPARE(transcript->bubbleAt(0), first.data());

        // A new chat generation drops every bubble, even of a chat that looks the same.
        const QList<ChatMessage> same = w.chat().messages();
        // The messages set afterwards are the very same list, so the changed generation number is
        // the sole reason for the bubbles to go.
        w.chat().setChatGeneration(w.chat().chatGeneration() + 1);
        w.chat().setMessages(same);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->bubbleAt(0) != nullptr, kLong);
    }

    // The sheet can be asked for from the empty layout, the docked toolbar and the view itself. It
    // opens once, and the view lets go of it however it ends: by Escape, by its window's close or
    // by reject.
    void theSetupSheetOpensOnceAndCloses()
    {
        ChatWindow w;
        w.show();
        QVERIFY(w.waitActive());
        w.view->emptyLayout()->modelMenu();
        // Emits the layout's own signal, which stands for the user's choice without opening a
        // menu.
        Q_EMIT w.view->emptyLayout()->configureRequested();
        QPointer<QDialog> sheet = w.view->setupSheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), kLong);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), w.view);
        // Asking again while it is up shows no second sheet.
        w.view->showSettings();
        QCOMPARE(w.view->setupSheet(), sheet.data());
        // Escape closes it, and the view forgets it.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        // Escape goes to the sheet, which therefore has to be the active window first.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), kLong);
        QVERIFY(!w.view->setupSheet());

        // From the docked toolbar, and closed by its window's close.
        w.fillChat(2);
        // Messages switch the view to the transcript, where the docked toolbar is the one in use.
        QTRY_VERIFY_WITH_TIMEOUT(w.view->showsTranscript(), kLong);
        Q_EMIT w.view->dockedComposer()->toolbar()->configureRequested();
        sheet = w.view->setupSheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), kLong);
        sheet->close();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), kLong);
        w.view->showSettings();
        QVERIFY(w.view->setupSheet());
        w.view->setupSheet()->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->setupSheet(), kLong);
    }

    // Hiding and showing the same view again must refresh once more, so the refresh belongs to the
    // show and not to building the view.
    void eachShowRefreshesTheLocalModels()
    {
        ChatWindow w;
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.ollamaRefreshes, 1, kLong);
        w.view->hide();
        w.view->show();
        QTRY_COMPARE_WITH_TIMEOUT(w.ollamaRefreshes, 2, kLong);
    }
};

// The test class is declared in this source file, so its moc output is included below.
QTEST_MAIN(UiWorkspaceChatTest)
#include "tst_ui_workspace_chat.moc"
