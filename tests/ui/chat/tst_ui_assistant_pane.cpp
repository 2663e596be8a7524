/*
 * Drives the assistant pane with mouse clicks, key presses and posted notifications, then checks
 * the widgets and the state behind them. Each test body builds a PaneWindow, which sets up
 * keychain, answer fixture, stored connection, workspace and settings row before it creates the
 * pane. Input enters through the pane's widgets or the workspace, and the outcome is read back
 * from the chat store, the settings store, the usage counter or the requests the fixture received.
 * Effects that should be immediate are compared directly, while focus, fades, deletions and
 * streamed answers are polled with a timeout. Tests that depend on keyboard focus wait for the
 * window to become active first.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ChatWorkspace.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/app/UsageCounters.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/ai/AISetupView.h"
#include "ui/chat/AIChatView.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/ComposerButtons.h"
#include "ui/chat/ComposerModeSwitcher.h"
#include "ui/chat/FadingDivider.h"
#include "ui/chat/InlineSuggestionList.h"
#include "ui/chat/ComposerToolbar.h"
#include "ui/chat/DockedComposer.h"
#include "ui/chat/ModelPickerMenu.h"
#include "ui/chat/QueryModeControl.h"
#include "ui/chat/WorkspaceChatEmpty.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/kit/KitColors.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// Serves as both the provider in the settings row and the account the key is saved under; the two
// have to match for the pane to find its key.
const QString kAnthropic = QStringLiteral("anthropic");
const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");

// The counter is shared rather than owned by a window, so tests take a reading first and compare
// against that, not against zero.
qint64 messagesCounted()
{
    return UsageCounters::standard().count(UsageMetric::messages);
}

// What the pane's window starts with.
struct PaneSetup
{
    // The settings row's provider and model; no row when the provider is absent.
    std::optional<QString> provider = kAnthropic;
    // Written only together with a provider; without one this value goes unused.
    QString model = kModel;
    // Saves a key for Anthropic before the pane exists, whichever provider the row names, even
    // none.
    bool storedKey = true;
};

// A window holding the assistant pane over a workspace on a SQLite file, its connection stored
// with the violet theme; the chat talks to an Anthropic fixture whose answers stall after their
// first words, so a turn streams until stopped. A line edit beside the pane takes the focus
// away from it.
class PaneWindow
{
public:
    // The order matters: the key and the settings row are in place before the pane is constructed,
    // so what it first shows comes from them. A test that wants the pane to meet a later change
    // leaves them out of the setup and writes them itself.
    explicit PaneWindow(PaneSetup setup = {})
    {
        // Every window gets an empty keychain of its own in memory, so a key saved by one test
        // cannot turn up in the next and the system's keychain is left alone.
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        if (setup.storedKey)
            KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService,
                                      kAnthropic);
        // Listening starts before openWorkspace passes the fixture's base URL to the chat.
        anthropic.listen();
        FixtureReply stalling = FixtureReply::answer(QStringLiteral("Looking at customers now"));
        stalling.stallAfterEvents = 3;
        anthropic.setDefaultReply(stalling);
        openWorkspace();
        if (setup.provider) {
            // The store is new at this point, so this yields the row to fill in; the save then
            // makes it visible before the pane reads it.
            LLMSettings *row = AssistantSettings::currentForWriting(store.context());
            row->setProviderID(*setup.provider);
            row->setModelID(setup.model);
            store.context().save();
        }
        AIChatViewOptions options;
        // The pane watches this window's own presence object, which lets a test announce a stored
        // or missing key by calling noteStored on it.
        options.services.presence = &presence;
        options.refreshesLocalModels = false;
        auto *layout = new QVBoxLayout(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        // The pane is handed pointers to the store's context, the defaults and, through the
        // options, the key presence. All of them are members of this class and have to outlive it.
        pane = new AIChatView(workspace, &store.context(), &defaults, options, &window);
        layout->addWidget(pane, 1);
        window.resize(420, 640);
        window.show();
        window.activateWindow();
    }
    // A stalled answer never ends by itself, so a turn may still be open here. It is stopped while
    // workspace and fixture are both alive; the members are destroyed only after this body has
    // run.
    ~PaneWindow()
    {
        workspace->chat()->stop();
        KeychainStore::setBackend(nullptr);
    }

    // The connection is given its theme, inserted and saved before the workspace is made from it,
    // so the pane finds a stored row with a theme to follow.
    void openWorkspace()
    {
        const QString path = makeShopDatabase(dir);
        QVERIFY(!path.isEmpty());
        connection = new Connection(QStringLiteral("shop"), DatabaseEngine::sqlite, QString(), 0,
                                    QString(), QString(), SSLMode::prefer, false, path);
        connection->setThemeID(QStringLiteral("violet"));
        store.context().insert(connection);
        store.context().save();
        workspace = connectedWorkspace(*connection, quickChatOptions(anthropic.baseURL()));
    }

    ChatStore &chat() const { return *workspace->chat(); }
    ChatComposerBox *box() const { return pane->composerBox(); }
    ChatAskField *field() const { return box()->askField(); }
    SmartSQLTextView *sqlView() const { return box()->sqlEditor()->textView(); }
    // The list holds the question and the answer once it has two messages, and the answer must
    // already have text: a turn that is streaming but still silent does not count. Gives false
    // after 20 seconds, so callers wrap it in QVERIFY.
    bool waitForStreamingWords() const
    {
        return QTest::qWaitFor(
            [this] {
                return chat().isStreaming() && chat().messages().size() >= 2
                    && !chat().messages().constLast().rawText.isEmpty();
            },
            20000);
    }
    // The pane's key check once the key's presence is known.
    bool waitForKeyCheck() const
    {
        // The optional is empty until the check has finished. A known absence of the key ends the
        // wait too, so this says nothing about whether there is one.
        return QTest::qWaitFor(
            [this] { return pane->actions().hasKey().has_value(); }, 20000);
    }
    // Gives a later focus check its meaning: the composer can only have the focus again if
    // something moved it there. A widget reports focus only in an active window, so callers wait
    // for activation first.
    void takeFocusAway() const
    {
        elsewhere->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(elsewhere->hasFocus());
    }

    // Declaration order is part of the design. The defaults build their path from dir, so dir
    // comes first; and since members are destroyed in reverse, the window goes, and the pane as
    // its child with it, before the workspace, presence, defaults and store that the pane refers
    // to.
    QTemporaryDir dir;
    AnthropicFixture anthropic;
    SettingsStoreFile store;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    ProviderKeyPresence presence;
    Connection *connection = nullptr;
    WorkspaceStatePtr workspace;
    QWidget window;
    QLineEdit *elsewhere = nullptr;
    AIChatView *pane = nullptr;
};

// Roles alternate starting with the user: a count of 3 gives user "message 0", assistant "message
// 1" and user "message 2". Handed to setMessages, they fill a chat without any turn being run.
QList<ChatMessage> numberedMessages(int count)
{
    QList<ChatMessage> messages;
    for (int index = 0; index < count; ++index)
        messages.append(ChatMessage::make(index % 2 ? ChatRole::assistant : ChatRole::user,
                                          QStringLiteral("message %1").arg(index)));
    return messages;
}

// Sends a key press marked as auto-repeat, as a held key produces, which QTest::keyClick does not
// do. No release follows, and the event is handled before this returns.
void pressRepeated(QWidget *target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &press);
}

// Asks for the focus by app-wide notification instead of calling the pane, so the pane's own
// decision whether to answer is tested as well.
void postFocusChat()
{
    postWorkspaceNotification(WorkspaceNotification::workspaceFocusChat);
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name, which then runs once for each row.
class UiAssistantPaneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerFollowsTheChat()
    {
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto *emptyState = w.pane->findChild<QWidget *>(QStringLiteral("aiChatEmptyState"));
        QVERIFY(emptyState && emptyState->isVisible());
        // With no messages there is nothing to leave behind, so a new chat cannot be asked for.
        QVERIFY(!w.pane->newChatButton()->isEnabled());
        QCOMPARE(w.pane->newChatButton()->toolTip(), QStringLiteral("New chat"));
        QCOMPARE(w.pane->closeButton()->toolTip(), QStringLiteral("Close chat"));
        QVERIFY(!w.pane->headerDivider()->isOn());

        w.chat().setMessages(numberedMessages(2));
        QVERIFY(w.pane->newChatButton()->isEnabled());
        // Looked up again because the empty state may have been removed or merely hidden by now;
        // both are accepted.
        emptyState = w.pane->findChild<QWidget *>(QStringLiteral("aiChatEmptyState"));
        QVERIFY(!emptyState || !emptyState->isVisible());

        // Close asks the column to go and leaves the chat alone.
        QSignalSpy posted(&AppNotifications::instance(), &AppNotifications::posted);
        QTest::mouseClick(w.pane->closeButton(), Qt::LeftButton);
        // A single notification, whose first argument is its name; the pane itself stays in place,
        // as hiding the column is left to whoever receives it.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), WorkspaceNotification::workspaceToggleAssistant);
        QCOMPARE(w.chat().messages().size(), 2);
        // Starting a new chat raises the generation, so zero shows that closing did not start one.
        QCOMPARE(w.chat().chatGeneration(), 0);
    }

    void newChatRebuildsTheTranscript()
    {
        PaneWindow w;
        w.chat().setMessages(numberedMessages(4));
        QTRY_VERIFY(!w.pane->transcript()->madeBubbles().isEmpty());
        // QPointer turns null when its object is deleted, so these entries reveal whether the old
        // bubbles are really destroyed and not just hidden.
        QList<QPointer<ChatMessageBubble>> old;
        for (ChatMessageBubble *bubble : w.pane->transcript()->madeBubbles())
            old.append(bubble);
        const int generation = w.chat().chatGeneration();

        QTest::mouseClick(w.pane->newChatButton(), Qt::LeftButton);
        QCOMPARE(w.chat().chatGeneration(), generation + 1);
        QVERIFY(w.chat().messages().isEmpty());
        QVERIFY(!w.pane->newChatButton()->isEnabled());
        // Polled because the bubbles may be deleted later, from the event loop, rather than during
        // the click.
        QTRY_VERIFY(std::all_of(old.cbegin(), old.cend(), [](const auto &bubble) {
            return bubble.isNull();
        }));
        auto *emptyState = w.pane->findChild<QWidget *>(QStringLiteral("aiChatEmptyState"));
        QTRY_VERIFY(emptyState && emptyState->isVisible());

        // The same messages again are new bubbles, not the old ones kept.
        w.chat().setMessages(numberedMessages(4));
        QTRY_VERIFY(!w.pane->transcript()->madeBubbles().isEmpty());
        for (ChatMessageBubble *bubble : w.pane->transcript()->madeBubbles())
            QVERIFY(!old.contains(bubble));
    }

    void dividerShowsOnlyBeyondOnePixel()
    {
        PaneWindow w;
        w.chat().setMessages(numberedMessages(80));
        QScrollBar *bar = w.pane->transcript()->verticalScrollBar();
        // Eighty messages overflow the window. A range above 10 keeps the positions 0, 1 and 2
        // used below valid and well away from the end.
        QTRY_VERIFY(bar->maximum() > 10);
        // New messages take the transcript to its end, eased and once more a moment later:
        // let that settle before scrolling by hand.
        QTRY_VERIFY_WITH_TIMEOUT(w.pane->transcript()->isAtBottom(), 10000);
        QTest::qWait(600);
        FadingDivider *divider = w.pane->headerDivider();
        // The transcript rests at its end here, far beyond the first pixel.
        QVERIFY(divider->isOn());
        bar->setValue(1);
        QVERIFY(!divider->isOn());
        // The on state flips with the scroll position at once, while the opacity fades towards it
        // and has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(divider->opacity(), 0.0, 10000);
        // One pixel more is enough: the limit lies between 1 and 2, so the divider is off at 0 and
        // 1 and on from 2.
        bar->setValue(2);
        QVERIFY(divider->isOn());
        QTRY_COMPARE_WITH_TIMEOUT(divider->opacity(), 1.0, 10000);
        // Lies over the header's bottom edge.
        QCOMPARE(divider->geometry().bottom(), divider->parentWidget()->height() - 1);
        bar->setValue(0);
        QVERIFY(!divider->isOn());
        QTRY_COMPARE_WITH_TIMEOUT(divider->opacity(), 0.0, 10000);
    }

    void choosingAModeWritesOnlyAChange()
    {
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // The pane must not hold the focus already, or the focus check after the first click would
        // prove nothing.
        w.takeFocusAway();
        QSignalSpy modeChanged(w.workspace.get(), &WorkspaceState::composerModeChanged);
        QAbstractButton *ask = w.pane->modeSwitcher()->segment(ComposerMode::ask);
        QAbstractButton *sql = w.pane->modeSwitcher()->segment(ComposerMode::sql);
        QVERIFY(ask->isChecked());

        // The mode already selected: nothing written, and the ask field still takes the keys.
        QTest::mouseClick(ask, Qt::LeftButton);
        // The running count of mode changes is 0 after clicking the selected mode, 1 after
        // switching to SQL, still 1 after clicking SQL again and 2 after the keyboard switch back.
        QCOMPARE(modeChanged.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), 10000);

        QTest::mouseClick(sql, Qt::LeftButton);
        QCOMPARE(modeChanged.size(), 1);
        QVERIFY(sql->isChecked());
        QTest::mouseClick(sql, Qt::LeftButton);
        QCOMPARE(modeChanged.size(), 1);

        // The keys of the switch, from anywhere in the pane.
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        // Sent to the SQL editor itself, which must let Alt+Left switch the mode rather than take
        // it as a cursor movement.
        QTest::keyClick(w.sqlView(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(w.workspace->composerMode(), ComposerMode::ask);
        QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), 10000);
        QCOMPARE(modeChanged.size(), 2);
    }

    void eachSQLFocusRequestRaisesTheTickByOne()
    {
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.workspace->setComposerMode(ComposerMode::sql);
        // Whatever focus the switch itself scheduled is over.
        QTest::qWait(1200);
        w.takeFocusAway();
        // The tick counts requests to focus the SQL editor. Going by the count shows a request
        // even when the focus does not move because the editor already has it.
        const int before = w.box()->sqlFocusTick();
        postFocusChat();
        // Compared without waiting: the tick rises while the notification is being handled, and
        // the keyboard focus follows later.
        QCOMPARE(w.box()->sqlFocusTick(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        // Even when the editor already has the keyboard.
        postFocusChat();
        // A direct call counts the same as a notification, so with the one just posted the tick
        // goes from before + 1 to before + 3.
        w.pane->focusComposer();
        QCOMPARE(w.box()->sqlFocusTick(), before + 3);
        // Off screen (the column narrowed away), a request changes nothing.
        w.pane->hide();
        postFocusChat();
        QCOMPARE(w.box()->sqlFocusTick(), before + 3);
    }

    void quickOpenHoldsTheFocusRequest_data()
    {
        QTest::addColumn<ComposerMode>("mode");
        QTest::newRow("ask") << ComposerMode::ask;
        QTest::newRow("sql") << ComposerMode::sql;
    }

    // A focus request that arrives while quick open is active is neither carried out nor dropped:
    // it is held, and takes effect when quick open ends.
    void quickOpenHoldsTheFocusRequest()
    {
        QFETCH(ComposerMode, mode);
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.workspace->setComposerMode(mode);
        // Focus scheduled by the mode switch has to run out first; arriving late, it could pass
        // for the held request being carried out too early.
        QTest::qWait(1200);
        w.takeFocusAway();
        w.workspace->setQuickOpenActive(true);
        const int tick = w.box()->sqlFocusTick();
        postFocusChat();
        QTest::qWait(200);
        // The pane is visible, so quick open alone accounts for the focus staying on the line
        // edit.
        QVERIFY(w.pane->isVisible() && w.elsewhere->hasFocus());
        QCOMPARE(w.box()->sqlFocusTick(), tick);

        w.workspace->setQuickOpenActive(false);
        QWidget *input = mode == ComposerMode::ask ? static_cast<QWidget *>(w.field())
                                                   : static_cast<QWidget *>(w.sqlView());
        QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), 10000);
        // The tick belongs to the SQL editor, so the released request raises it by one in SQL mode
        // and leaves it alone in ask mode, where only the focus shows the result.
        QCOMPARE(w.box()->sqlFocusTick(), mode == ComposerMode::sql ? tick + 1 : tick);
    }

    void themeFollowsTheConnectionRow()
    {
        PaneWindow w;
        QCOMPARE(w.pane->theme().id, QStringLiteral("violet"));
        QCOMPARE(w.box()->themeColor(),
                 KitColors::fromRGB(ConnectionTheme::lookup(QStringLiteral("violet")).swatchRGB));
        w.connection->setThemeID(QStringLiteral("emerald"));
        w.store.context().save();
        // Read straight after the save, with no wait: the pane takes up the new theme as part of
        // the save.
        QCOMPARE(w.pane->theme().id, QStringLiteral("emerald"));
        // A connection whose row is gone is shown in the default theme.
        w.store.context().remove(w.connection);
        w.store.context().save();
        QCOMPARE(w.pane->theme().id, QStringLiteral("default"));
    }

    void storingAKeyClearsADemoChat()
    {
        PaneWindow w(PaneSetup {kAnthropic, kModel, false});
        // The missing key must be settled before the question is sent, so that the demo answer
        // follows from a known absence and not from a check still under way.
        QVERIFY(w.waitForKeyCheck());
        QVERIFY(!w.pane->hasKey());
        QTest::keyClicks(w.field(), QStringLiteral("latest customers"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.chat().messages().size() >= 2 && !w.chat().isStreaming(),
                                 20000);
        // The demo flag on the answer is what makes this a chat to be cleared once a real key
        // turns up.
        QVERIFY(w.chat().messages().constLast().isDemo);
        const int generation = w.chat().chatGeneration();

        KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService,
                                  kAnthropic);
        // The secret is saved first and announced second, so whoever reacts to the announcement
        // finds the key in place. The chat is expected to be cleared before this call returns.
        w.presence.noteStored(kAnthropic, true);
        QVERIFY(w.pane->hasKey());
        QVERIFY(w.chat().messages().isEmpty());
        QCOMPARE(w.chat().chatGeneration(), generation + 1);

        // Once configured, a real chat is not cleared by the key turning up again.
        w.chat().setMessages(numberedMessages(2));
        // Reporting the key gone and then back repeats the very change that cleared the demo chat;
        // these messages are not from the demo and must stay.
        w.presence.noteStored(kAnthropic, false);
        w.presence.noteStored(kAnthropic, true);
        QCOMPARE(w.chat().messages().size(), 2);
    }

    // The proposal is nested: an SQL block inside a prose segment inside an assistant message.
    void latestProposalFollowsTheChat()
    {
        PaneWindow w;
        QCOMPARE(w.pane->latestProposalID(), std::nullopt);
        const auto proposal = SQLProposal::make(QStringLiteral("SELECT 1"));
        ChatMessage answer = ChatMessage::make(ChatRole::assistant, QStringLiteral("Here"));
        auto prose = ProseSegment::make(QStringLiteral("Here"));
        prose->setBlocks(QList {ChatBlock::sql(proposal)});
        answer.segments = {ChatSegment::prose(prose)};
        // The answer with the SQL comes first and two plain messages follow, so the pane has to
        // look past the newest message to find the latest proposal.
        w.chat().setMessages(QList {answer} + numberedMessages(2));
        QCOMPARE(w.pane->latestProposalID(), std::optional(proposal->id()));
        QTest::mouseClick(w.pane->newChatButton(), Qt::LeftButton);
        QCOMPARE(w.pane->latestProposalID(), std::nullopt);
    }


    // The pane and the full-size chat over one workspace show one chat and one query mode.
    void oneStoreTwoViews()
    {
        PaneWindow w;
        // Both views get the same workspace and so the same chat store. The window owns this one
        // as well and destroys it along with the pane.
        auto *fullSize = new WorkspaceChatView(w.workspace, &w.store.context(), &w.defaults,
                                               &w.window);
        w.window.layout()->addWidget(fullSize);
        fullSize->show();
        w.chat().setMessages(numberedMessages(3));
        QTRY_VERIFY(fullSize->showsTranscript());
        // Index 2 is the last of the three messages. Equal message ids show that both transcripts
        // display the same message and not two copies of it.
        QTRY_VERIFY(w.pane->transcript()->bubbleAt(2) && fullSize->transcript()->bubbleAt(2));
        QCOMPARE(w.pane->transcript()->bubbleAt(2)->messageID(),
                 fullSize->transcript()->bubbleAt(2)->messageID());

        QTest::mouseClick(w.pane->newChatButton(), Qt::LeftButton);
        QTRY_VERIFY(!fullSize->showsTranscript());
        w.chat().setMessages(numberedMessages(2));
        QTRY_VERIFY(fullSize->showsTranscript());
        QToolButton *fullSizeNewChat = fullSize->dockedComposer()->toolbar()->newChatButton();
        QTRY_VERIFY(fullSizeNewChat->isVisible());
        // The opposite direction: a new chat started in the full-size view must empty the chat and
        // disable the button in the pane.
        fullSizeNewChat->click();
        QVERIFY(w.chat().messages().isEmpty());
        QVERIFY(!w.pane->newChatButton()->isEnabled());

        QueryModeControl *inPane = w.pane->queryModeControl();
        QueryModeControl *inFullSize = fullSize->emptyLayout()->queryModeControl();
        // The label before any change is the reference; the last step has to bring both controls
        // back to it.
        const QString approval = inPane->label();
        QCOMPARE(inFullSize->label(), approval);
        inPane->autoRunItem()->trigger();
        QVERIFY(w.workspace->aiAutoRun());
        QVERIFY(inPane->label() != approval);
        // The control that was used is up to date at once, while the other follows through the
        // workspace and is polled.
        QTRY_COMPARE(inFullSize->label(), inPane->label());
        inFullSize->approvalItem()->trigger();
        QVERIFY(!w.workspace->aiAutoRun());
        QTRY_COMPARE(inPane->label(), approval);
    }

    // The composer in the pane.

    void blankQuestionSendsNothing()
    {
        PaneWindow w;
        const qint64 before = messagesCounted();
        QTest::keyClicks(w.field(), QStringLiteral("   "));
        QVERIFY(!w.box()->sendButton()->isEnabled());
        QTest::keyClick(w.field(), Qt::Key_Return);
        // Return on blank text neither sends nor clears it, and adds no line break either.
        QCOMPARE(w.field()->toPlainText(), QStringLiteral("   "));
        QVERIFY(w.chat().messages().isEmpty());
        QCOMPARE(messagesCounted(), before);
        QVERIFY(w.box()->hasPaneLook());
        QCOMPARE(w.box()->sendButton()->sizeHint(), QSize(30, 30));
        QCOMPARE(w.box()->suggestionList()->maxRows(), 6);
    }

    void streamingKeepsTheTextUntilStopped()
    {
        PaneWindow w;
        QVERIFY(w.waitForKeyCheck());
        QCOMPARE(w.box()->sendButton()->toolTip(), QStringLiteral("Send (Return)"));
        QTest::keyClicks(w.field(), QStringLiteral("latest customers"));
        const qint64 before = messagesCounted();
        // Held Return: the first press sends, the repeats find the field empty.
        QTest::keyClick(w.field(), Qt::Key_Return);
        // The repeats arrive directly after the first press, with no chance for an answer in
        // between. They must not count as messages of their own.
        pressRepeated(w.field(), Qt::Key_Return);
        pressRepeated(w.field(), Qt::Key_Return);
        QCOMPARE(messagesCounted(), before + 1);
        QVERIFY(w.waitForStreamingWords());
        QCOMPARE(w.chat().messages().size(), 2);
        QCOMPARE(w.box()->sendButton()->role(), ComposerSendButton::Role::stop);
        QCOMPARE(w.box()->sendButton()->toolTip(), QStringLiteral("Stop"));

        QTest::keyClicks(w.field(), QStringLiteral("and orders"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        // Return during a turn leaves the question in the field: it is neither sent nor queued nor
        // lost.
        QCOMPARE(w.field()->toPlainText(), QStringLiteral("and orders"));
        QCOMPARE(w.chat().messages().size(), 2);

        // SQL typed meanwhile goes in as a card at once.
        w.workspace->setComposerMode(ComposerMode::sql);
        w.box()->setSQLText(QStringLiteral("SELECT count(*) FROM customers"));
        QTest::mouseClick(w.box()->runButton(), Qt::LeftButton);
        // Question and answer make two messages and the SQL card is the third; adding it does not
        // interrupt the turn.
        QCOMPARE(w.chat().messages().size(), 3);
        QVERIFY(w.chat().messages().constLast().manualSQL);
        QVERIFY(w.chat().isStreaming());

        // While a turn streams, the send button is the stop button, and that holds in SQL mode
        // too.
        QTest::mouseClick(w.box()->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.chat().isStreaming(), 20000);
        QCOMPARE(w.box()->sendButton()->role(), ComposerSendButton::Role::send);
        // The second question and the SQL card never became requests; the counter below likewise
        // moved only for the question that was sent.
        QCOMPARE(w.anthropic.requestBodies().size(), 1);
        QCOMPARE(messagesCounted(), before + 1);
    }

    void unconfiguredBackendsGetTheDemo_data()
    {
        QTest::addColumn<std::optional<QString>>("provider");
        // Three ways to lack a usable backend: no settings row at all, a provider that needs a key
        // and has none, and a provider that needs no key but has no model chosen.
        QTest::addColumn<QString>("model");
        QTest::newRow("no provider anywhere") << std::optional<QString>() << QString();
        QTest::newRow("hosted without key") << std::optional(kAnthropic) << kModel;
        QTest::newRow("keyless without model")
            << std::optional(QStringLiteral("ollama")) << QString();
    }

    void unconfiguredBackendsGetTheDemo()
    {
        QFETCH(std::optional<QString>, provider);
        QFETCH(QString, model);
        PaneWindow w(PaneSetup {provider, model, false});
        QVERIFY(w.waitForKeyCheck());
        const qint64 before = messagesCounted();
        QTest::keyClicks(w.field(), QStringLiteral("latest customers"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        // An emptied field means the question was accepted, and it counts as a message like any
        // other although no backend is there to answer.
        QCOMPARE(w.field()->toPlainText(), QString());
        QCOMPARE(messagesCounted(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.chat().messages().size() >= 2 && !w.chat().isStreaming(),
                                 20000);
        QVERIFY(w.chat().messages().constLast().isDemo);
        // The demo answer is made without contacting the service.
        QVERIFY(w.anthropic.requestBodies().isEmpty());
    }

    void choosingAModelMakesTheRow()
    {
        PaneWindow w(PaneSetup {std::nullopt, QString(), true});
        // Without a row the turn falls back to 1024 tokens and a temperature of 1.0, and the row
        // count below shows that reading these values does not create one.
        QCOMPARE(w.pane->actions().turnConfig().maxTokens, 1024);
        QCOMPARE(w.pane->actions().turnConfig().temperature, 1.0);
        QCOMPARE(w.store.stored().rows, 0);
        ModelPickerMenu *menu = w.pane->modelMenu();
        // Fills the menu without popping it up, so its actions can be searched and triggered
        // directly.
        menu->rebuildMenu();
        // The hosted Anthropic models, listed under the provider's name.
        QMenu *claude = nullptr;
        for (QAction *action : menu->popupMenu()->actions()) {
            if (!claude && action->menu() && action->text() == QStringLiteral("Claude"))
                claude = action->menu();
        }
        QVERIFY(claude && !claude->actions().isEmpty());
        claude->actions().constFirst()->trigger();
        // Choosing a model creates the row, and exactly one.
        QCOMPARE(w.store.stored().rows, 1);
        QCOMPARE(w.pane->actions().ownProviderID(), kAnthropic);
        QCOMPARE(menu->currentProviderID(), kAnthropic);
        QVERIFY(w.waitForKeyCheck());
        QVERIFY(w.pane->hasKey());
    }

    // Shown before any settings existed, the pane follows the row another view writes.
    void aRowWrittenElsewhereDecidesWithoutAChoice()
    {
        PaneWindow w(PaneSetup {std::nullopt, QString(), true});
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(w.pane->actions().ownProviderID().isEmpty());
        // A key for Anthropic is stored, but with no provider selected it does not make the pane
        // configured.
        QVERIFY(!w.pane->hasKey());
        LLMSettings *row = AssistantSettings::currentForWriting(w.store.context());
        row->setProviderID(kAnthropic);
        row->setModelID(kModel);
        w.store.context().save();
        QCOMPARE(w.pane->modelMenu()->currentProviderID(), kAnthropic);
        QCOMPARE(w.pane->modelMenu()->currentModelID(), kModel);
        // Provider and model follow the save at once; the key needs a check of its own, which
        // finishes later.
        QTRY_VERIFY_WITH_TIMEOUT(w.pane->hasKey(), 20000);
    }

    void ctrlReturnSubmitsOnce()
    {
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.field()->setFocus(Qt::OtherFocusReason);
        // Alt+Right moves from the ask field to the SQL editor, the counterpart of Alt+Left.
        QTest::keyClick(w.field(), Qt::Key_Right, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        // Up in the empty editor finds nothing to recall yet.
        QTest::keyClick(w.sqlView(), Qt::Key_Up);
        QTest::qWait(100);
        QCOMPARE(w.box()->sqlEditor()->text(), QString());

        const QList<QString> statements {QStringLiteral("SELECT 1"),
                                         QStringLiteral("SELECT name FROM customers")};
        for (const QString &sql : statements) {
            w.box()->setSQLText(sql);
            const qsizetype before = w.chat().messages().size();
            QTest::keyClick(w.sqlView(), Qt::Key_Return, Qt::ControlModifier);
            QTRY_COMPARE_WITH_TIMEOUT(w.chat().messages().size(), before + 1, 10000);
            QTest::qWait(200);
            // Checked a second time after a pause, so that a late duplicate from the same key
            // press would show up as before + 2.
            QCOMPARE(w.chat().messages().size(), before + 1);
            QCOMPARE(w.chat().messages().constLast().manualSQL->sql(), sql);
            // Submitting empties the editor, which also leaves it ready for the recall with Up at
            // the end.
            QCOMPARE(w.box()->sqlEditor()->text(), QString());
        }
        // The saved queries go with questions only.
        QVERIFY(w.chat().lastConfig()->savedQueries.isEmpty());
        // Recall starts with the most recent statement, so one press brings back the second of the
        // two.
        QTest::keyClick(w.sqlView(), Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(w.box()->sqlEditor()->text(), statements.last(), 10000);
    }

    void sqlInputHeightClamps()
    {
        PaneWindow w;
        w.workspace->setComposerMode(ComposerMode::sql);
        ChatComposerBox *box = w.box();
        QWidget *input = box->sqlEditor()->parentWidget();
        // Pairs of reported and resulting height: 5 is raised to the minimum of 21, 60 lies in
        // range and stays, and 500 is cut to the maximum of 120.
        const QList<std::pair<double, int>> reports {{5, 21}, {60, 60}, {500, 120}};
        for (const auto &[reported, height] : reports) {
            box->reportSQLContentHeight(reported);
            QCOMPARE(box->sqlInputHeight(), height);
            QCOMPARE(input->height(), height);
        }
        // Back to a height inside the range first: an infinite report that was clamped would give
        // 120, so staying at 60 shows that it was ignored. The same goes for a report that is not
        // a number.
        box->reportSQLContentHeight(60);
        box->reportSQLContentHeight(std::numeric_limits<double>::infinity());
        QCOMPARE(box->sqlInputHeight(), 60);
        box->reportSQLContentHeight(std::nan(""));
        QCOMPARE(box->sqlInputHeight(), 60);
    }

    // The setup sheet opens from the model menu once, and every way of closing it leaves no
    // dialog behind.
    void setupSheetClosesEveryWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("window close") << QStringLiteral("close");
    }

    void setupSheetClosesEveryWay()
    {
        QFETCH(QString, way);
        PaneWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ModelPickerMenu *menu = w.pane->modelMenu();
        menu->rebuildMenu();
        // The entry that opens the setup sheet is the last one in the menu.
        menu->popupMenu()->actions().constLast()->trigger();
        QTRY_VERIFY(w.pane->setupSheet() && w.pane->setupSheet()->isVisible());
        // Kept as a QPointer so the test can tell when the sheet has been deleted, and compare it
        // with what the pane returns.
        QPointer<QDialog> sheet = w.pane->setupSheet();
        // Asking again while the sheet is open must return the same sheet and not stack a second
        // one on top.
        w.pane->showSettings();
        QCOMPARE(w.pane->setupSheet(), sheet.data());
        QCOMPARE(w.window.findChildren<AISetupView *>().size(), 1);

        if (way == QStringLiteral("cancel"))
            QTest::mouseClick(qobject_cast<AISetupView *>(sheet.data())->cancelButton(),
                              Qt::LeftButton);
        else if (way == QStringLiteral("escape"))
            QTest::keyClick(sheet.data(), Qt::Key_Escape);
        else
            sheet->close();
        // However it is closed, the sheet is deleted and not just hidden; the pane then reports
        // none, and no modal dialog is left to block the window.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), 10000);
        QVERIFY(!w.pane->setupSheet());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // It opens again afterwards.
        w.pane->showSettings();
        QTRY_VERIFY(w.pane->setupSheet() && w.pane->setupSheet()->isVisible());
        w.pane->setupSheet()->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!w.pane->setupSheet(), 10000);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, which is why the
// generated moc code has to be included below.
VANTOREL_WIDGET_TEST_MAIN(UiAssistantPaneTest)
#include "tst_ui_assistant_pane.moc"
