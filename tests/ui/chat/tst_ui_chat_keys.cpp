// The keys, the focus and the model menus of both chat views, in the views themselves over a
// workspace on a SQLite file, with the Anthropic fixture behind the assistant.
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ChatWorkspace.h"
#include "fixtures/HeldKeychain.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/StoreFileFaults.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/ai/ChatStore.h"
#include "core/app/ShortcutCatalogue.h"
#include "core/editor/SQLCompletionController.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/chat/AIChatView.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatMessageBubble.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/ComposerButtons.h"
#include "ui/chat/ComposerToolbar.h"
#include "ui/chat/DockedComposer.h"
#include "ui/chat/ModelPickerMenu.h"
#include "ui/chat/ProseTextView.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/SQLRunButton.h"
#include "ui/chat/WorkspaceChatEmpty.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

const QString kAnthropic = QStringLiteral("anthropic");
const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");
constexpr int kLong = 20000;

enum class ViewKind { fullSize, pane };

QCoro::Task<> noLocalModels()
{
    co_return;
}

// A window with a line edit and one chat view of a workspace over a SQLite file: the
// full-size chat or the assistant pane. The settings row names Anthropic, whose key is in the
// keychain (which the test can hold shut); the fixture's answers stall after their first
// words, so a turn streams until stopped.
class ChatKeysWindow
{
public:
    explicit ChatKeysWindow(ViewKind kind) : kind(kind)
    {
        KeychainStore::setBackend(keychain);
        KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService,
                                  kAnthropic);
        anthropic.listen();
        FixtureReply stalling = FixtureReply::answer(QStringLiteral("Looking at customers now"));
        stalling.stallAfterEvents = 3;
        anthropic.setDefaultReply(stalling);
        const QString path = makeShopDatabase(dir);
        connection = new Connection(QStringLiteral("shop"), DatabaseEngine::sqlite, QString(), 0,
                                    QString(), QString(), SSLMode::prefer, false, path);
        store.context().insert(connection);
        storeModel(kAnthropic, kModel);
        workspace = connectedWorkspace(*connection, quickChatOptions(anthropic.baseURL()));
    }
    ~ChatKeysWindow()
    {
        keychain->letGo();
        delete view;
        workspace->chat()->stop();
        KeychainStore::setBackend(nullptr);
    }

    // What the set-up sheet does with another choice: into the row, and saved.
    void storeModel(const QString &providerID, const QString &modelID)
    {
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(providerID);
        row->setModelID(modelID);
        store.context().save();
    }

    bool show()
    {
        auto *layout = new QVBoxLayout(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        if (kind == ViewKind::fullSize) {
            WorkspaceChatServices services;
            services.composer.presence = &presence;
            services.refreshOllamaModels = noLocalModels;
            fullSize = new WorkspaceChatView(workspace, &store.context(), &defaults, &window,
                                             services);
            view = fullSize;
        } else {
            AIChatViewOptions options;
            options.services.presence = &presence;
            options.refreshesLocalModels = false;
            pane = new AIChatView(workspace, &store.context(), &defaults, options, &window);
            view = pane;
        }
        layout->addWidget(view, 1);
        window.resize(760, 680);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    ChatStore &chat() const { return *workspace->chat(); }
    ComposerActions &actions() const { return fullSize ? fullSize->actions() : pane->actions(); }
    ChatComposerBox *box() const { return fullSize ? fullSize->currentBox() : pane->composerBox(); }
    ChatAskField *field() const { return box()->askField(); }
    ChatTranscript *transcript() const
    {
        return fullSize ? fullSize->transcript() : pane->transcript();
    }
    QList<SQLResultCard *> cards() const
    {
        QList<SQLResultCard *> found;
        for (ChatMessageBubble *bubble : transcript()->madeBubbles())
            found.append(bubble->cards());
        return found;
    }
    bool keyKnown() const
    {
        return QTest::qWaitFor([this] { return actions().hasKey().has_value(); }, kLong);
    }

    const ViewKind kind;
    QTemporaryDir dir;
    std::shared_ptr<HeldKeychain> keychain = std::make_shared<HeldKeychain>();
    AnthropicFixture anthropic;
    SettingsStoreFile store;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    ProviderKeyPresence presence;
    Connection *connection = nullptr;
    WorkspaceStatePtr workspace;
    QWidget window;
    QLineEdit *elsewhere = nullptr;
    QWidget *view = nullptr;
    WorkspaceChatView *fullSize = nullptr;
    AIChatView *pane = nullptr;
};

// A question and an answer of prose with a statement that waits for its click.
QList<ChatMessage> answeredWithSQL(const QString &sql)
{
    ChatMessage question = ChatMessage::make(ChatRole::user, QStringLiteral("How many?"));
    const QString text = QStringLiteral("Counting your customers.\n\n```sql\n%1\n```").arg(sql);
    ChatMessage answer = ChatMessage::make(ChatRole::assistant, text);
    auto prose = ProseSegment::make(text);
    prose->setBlocks(QList {ChatBlock::text(QStringLiteral("Counting your customers.")),
                            ChatBlock::sql(SQLProposal::make(sql))});
    answer.segments = {ChatSegment::prose(prose)};
    return {question, answer};
}

void addViewRows()
{
    QTest::addColumn<ViewKind>("kind");
    QTest::newRow("full-size chat") << ViewKind::fullSize;
    QTest::newRow("assistant pane") << ViewKind::pane;
}

// Waits out every attempt of a focus schedule.
void waitOutFocusSchedule()
{
    QTest::qWait(1300);
}

} // namespace

Q_DECLARE_METATYPE(ViewKind)

class UiChatKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The hint on the newest card promises Ctrl+Return; pressed in the ask field, the key runs
    // the card and sends no question to the model.
    void ctrlReturnRunsTheLatestCard_data() { addViewRows(); }
    void ctrlReturnRunsTheLatestCard()
    {
        QFETCH(ViewKind, kind);
        ChatKeysWindow w(kind);
        QVERIFY(w.show());
        w.chat().setMessages(answeredWithSQL(QStringLiteral("SELECT count(*) FROM customers")));
        QTRY_COMPARE_WITH_TIMEOUT(w.cards().size(), 1, kLong);
        SQLResultCard *card = w.cards().first();
        QTRY_VERIFY_WITH_TIMEOUT(card->runButton()->isVisible(), kLong);
        QCOMPARE(card->runButton()->hint(),
                 QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText));

        QTRY_VERIFY_WITH_TIMEOUT(w.box()->isVisible(), kLong);
        w.field()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), kLong);
        QTest::keyClicks(w.field(), QStringLiteral("and by country?"));
        QTest::keyClick(w.field(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(card->run().proposal()->run().isSuccess(), kLong);
        QCOMPARE(w.chat().messages().size(), 2);
        QVERIFY(!w.chat().isStreaming());
        QVERIFY(w.anthropic.requestBodies().isEmpty());
        QCOMPARE(w.field()->toPlainText(), QStringLiteral("and by country?"));
        // Run, the card no longer waits for the key, and says so.
        QVERIFY(card->runButton()->hint().isEmpty());
    }

    // Focus the user gives to an answer's text stays there: its selection copies with Ctrl+C.
    // Focus given to anything outside the chat goes back to the ask field.
    void answerTextKeepsTheFocus_data() { addViewRows(); }
    void answerTextKeepsTheFocus()
    {
        QFETCH(ViewKind, kind);
        ChatKeysWindow w(kind);
        QVERIFY(w.show());
        w.chat().setMessages(answeredWithSQL(QStringLiteral("SELECT 1")));
        ProseTextView *text = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (text = w.transcript()->findChild<ProseTextView *>()) && text->isVisible(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(w.box()->isVisible(), kLong);
        w.field()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), kLong);

        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY_WITH_TIMEOUT(text->hasFocus(), kLong);
        text->selectAll();
        waitOutFocusSchedule();
        QVERIFY2(text->hasFocus(), QApplication::focusWidget()
                                       ? QApplication::focusWidget()->metaObject()->className()
                                       : "nothing");
        QApplication::clipboard()->clear();
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(),
                                  QStringLiteral("Counting your customers."), kLong);

        if (kind == ViewKind::fullSize) {
            w.field()->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), kLong);
            auto *outside = new QPushButton(QStringLiteral("outside"), &w.window);
            w.window.layout()->addWidget(outside);
            outside->show();
            outside->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(w.field()->hasFocus(), kLong);
        }
    }

    // The first question swaps the large composer for the docked one while the answer
    // streams: the caret moves along, so a follow-up typed at once lands in the docked field.
    void aFollowUpTypedAtOnceLands()
    {
        ChatKeysWindow w(ViewKind::fullSize);
        QVERIFY(w.show());
        QVERIFY(w.keyKnown());
        ChatAskField *large = w.field();
        QTRY_VERIFY_WITH_TIMEOUT(large->hasFocus(), kLong);
        QTest::keyClicks(large, QStringLiteral("How many customers?"));
        QTest::keyClick(large, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.fullSize->showsTranscript(), kLong);
        QVERIFY(w.chat().isStreaming());
        ChatAskField *docked = w.fullSize->dockedComposer()->box()->askField();
        QVERIFY(docked != large);
        QTRY_VERIFY_WITH_TIMEOUT(docked->hasFocus(), kLong);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("and by country"));
        QCOMPARE(docked->toPlainText(), QStringLiteral("and by country"));
    }

    // A choice stored elsewhere (the set-up sheet saves the row) reaches both menus of the
    // full-size chat at once, and the next turn.
    void menusFollowTheStoredChoice()
    {
        ChatKeysWindow w(ViewKind::fullSize);
        QVERIFY(w.show());
        ModelPickerMenu *empty = w.fullSize->emptyLayout()->modelMenu();
        ModelPickerMenu *docked = w.fullSize->dockedComposer()->toolbar()->modelMenu();
        QCOMPARE(empty->currentModelID(), kModel);
        QCOMPARE(docked->currentModelID(), kModel);
        const QString before = empty->label();

        w.storeModel(kAnthropic, QStringLiteral("claude-sonnet-4-6"));
        for (ModelPickerMenu *menu : {empty, docked}) {
            QCOMPARE(menu->currentProviderID(), kAnthropic);
            QCOMPARE(menu->currentModelID(), QStringLiteral("claude-sonnet-4-6"));
        }
        QVERIFY(empty->label() != before);
        QCOMPARE(docked->label(), empty->label());
        QCOMPARE(w.actions().turnConfig().modelID, QStringLiteral("claude-sonnet-4-6"));
    }

    // A question sent while the keyring is locked waits for the key of the provider it was
    // sent with, whatever is chosen meanwhile, and goes to that provider and model. Refused
    // when it goes (a turn began meanwhile), it comes back into the field.
    void aHeldKeyringRoutesBySentProvider_data()
    {
        QTest::addColumn<ViewKind>("kind");
        QTest::addColumn<bool>("turnMeanwhile");
        QTest::newRow("full-size, model changed") << ViewKind::fullSize << false;
        QTest::newRow("pane, model changed") << ViewKind::pane << false;
        QTest::newRow("full-size, a turn began") << ViewKind::fullSize << true;
        QTest::newRow("pane, a turn began") << ViewKind::pane << true;
    }
    void aHeldKeyringRoutesBySentProvider()
    {
        QFETCH(ViewKind, kind);
        QFETCH(bool, turnMeanwhile);
        ChatKeysWindow w(kind);
        w.keychain->hold();
        QVERIFY(w.show());
        QTRY_VERIFY_WITH_TIMEOUT(w.keychain->waiting() > 0, kLong);
        QVERIFY(!w.actions().hasKey().has_value());

        w.field()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(w.field(), QStringLiteral("How many customers?"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        QVERIFY(w.field()->toPlainText().isEmpty());
        QVERIFY(w.chat().messages().isEmpty());

        if (turnMeanwhile) {
            ChatStore::TurnConfig config = w.actions().turnConfig();
            QVERIFY(w.chat().send(QStringLiteral("From the other view"), config));
        } else {
            w.actions().selectModel(QStringLiteral("openai"), QStringLiteral("gpt-5"));
            QCOMPARE(w.actions().currentProviderID(), QStringLiteral("openai"));
        }
        w.keychain->letGo();

        if (turnMeanwhile) {
            QTRY_COMPARE_WITH_TIMEOUT(w.field()->toPlainText(),
                                      QStringLiteral("How many customers?"), kLong);
            QCOMPARE(w.chat().messages().first().rawText, QStringLiteral("From the other view"));
            // The other turn had waited for the keyring as well.
            QTRY_COMPARE_WITH_TIMEOUT(w.anthropic.requestBodies().size(), 1, kLong);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(w.anthropic.requestBodies().size(), 1, kLong);
        QCOMPARE(w.anthropic.requestBodies().first().value(QLatin1String("model")).toString(),
                 kModel);
        QVERIFY(w.chat().messages().size() >= 2);
        QCOMPARE(w.chat().messages().first().rawText, QStringLiteral("How many customers?"));
        QVERIFY(!w.chat().messages().at(1).isDemo);
        QCOMPARE(w.chat().lastConfig()->providerID, kAnthropic);
    }

    // A store that cannot be read leaves the chat on its theme, logged, instead of ending the
    // process from the view's constructor.
    void anUnreadableStoreLeavesTheTheme_data() { addViewRows(); }
    void anUnreadableStoreLeavesTheTheme()
    {
        QFETCH(ViewKind, kind);
        ChatKeysWindow w(kind);
        execRaw(w.store.path(), "DROP TABLE \"Connection\"");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("connections for the chat's theme")));
        QVERIFY(w.show());
        const ConnectionTheme theme = kind == ViewKind::fullSize ? w.fullSize->theme()
                                                                 : w.pane->theme();
        QCOMPARE(theme.id, QStringLiteral("default"));
    }

    // A run from the composer's SQL mode closes its suggestions instead of leaving them over
    // the results, listing every keyword for the emptied editor.
    void aRunClosesTheSuggestions_data()
    {
        QTest::addColumn<bool>("byRunButton");
        QTest::newRow("Ctrl+Return") << false;
        QTest::newRow("Run capsule") << true;
    }
    void aRunClosesTheSuggestions()
    {
        QFETCH(bool, byRunButton);
        ChatKeysWindow w(ViewKind::fullSize);
        w.workspace->setComposerMode(ComposerMode::sql);
        QVERIFY(w.show());
        SmartSQLTextView *sql = w.box()->sqlEditor()->textView();
        QTRY_VERIFY_WITH_TIMEOUT(sql->hasFocus(), kLong);
        QTest::keyClicks(sql, QStringLiteral("SELECT * FROM cus"));
        QTest::keyClick(sql, Qt::Key_Space, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!w.box()->completionController()->items().isEmpty(), kLong);
        if (byRunButton)
            QTest::mouseClick(w.box()->runButton(), Qt::LeftButton);
        else
            QTest::keyClick(sql, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w.chat().messages().size(), 1, kLong);
        QVERIFY(w.box()->sqlText().isEmpty());
        QTest::qWait(100);
        QVERIFY(w.box()->completionController()->items().isEmpty());
    }

    // The keyboard-shortcut reference's chat keys, read from the reference and pressed in the
    // composer of either view, do what it says.
    void theReferencesChatKeysWork_data()
    {
        QTest::addColumn<ViewKind>("kind");
        QTest::addColumn<QString>("label");
        for (const auto &[kind, view] : {std::pair {ViewKind::fullSize, "full-size"},
                                         std::pair {ViewKind::pane, "pane"}}) {
            for (const char *label :
                 {"Run SQL (SQL mode)", "Switch to Ask mode", "Switch to Agent mode"})
                QTest::addRow("%s: %s", view, label) << kind << QString::fromLatin1(label);
        }
    }
    void theReferencesChatKeysWork()
    {
        QFETCH(ViewKind, kind);
        QFETCH(QString, label);
        ChatKeysWindow w(kind);
        QStringList caps;
        for (const ShortcutSection &section : shortcutCatalogue(w.defaults)) {
            for (const ShortcutItem &item : section.items) {
                if (section.title == QLatin1String("Chat / Assistant") && item.label == label)
                    caps = item.keys;
            }
        }
        const QKeySequence key = QKeySequence::fromString(caps.join(QLatin1Char('+')),
                                                          QKeySequence::NativeText);
        QCOMPARE(key.count(), 1);
        const bool fromSQL = label != QLatin1String("Switch to Agent mode");
        w.workspace->setComposerMode(fromSQL ? ComposerMode::sql : ComposerMode::ask);
        QVERIFY(w.show());
        QWidget *input = fromSQL ? static_cast<QWidget *>(w.box()->sqlEditor()->textView())
                                 : static_cast<QWidget *>(w.field());
        QTRY_VERIFY_WITH_TIMEOUT(input->isVisible(), kLong);
        input->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), kLong);
        if (label == QLatin1String("Run SQL (SQL mode)"))
            QTest::keyClicks(input, QStringLiteral("SELECT count(*) FROM customers"));
        QTest::keyClick(input, key[0].key(), key[0].keyboardModifiers());

        if (label == QLatin1String("Run SQL (SQL mode)")) {
            QTRY_COMPARE_WITH_TIMEOUT(w.chat().messages().size(), 1, kLong);
            QVERIFY(w.chat().messages().first().manualSQL);
            QCOMPARE(w.chat().messages().first().manualSQL->sql(),
                     QStringLiteral("SELECT count(*) FROM customers"));
        } else {
            QCOMPARE(w.workspace->composerMode(), fromSQL ? ComposerMode::ask : ComposerMode::sql);
        }
    }

    // Opened beside a tab, the pane shows the end of its chat.
    void thePaneOpensAtTheEnd()
    {
        ChatKeysWindow w(ViewKind::pane);
        QList<ChatMessage> messages;
        for (int index = 0; index < 40; ++index)
            messages.append(ChatMessage::make(index % 2 ? ChatRole::assistant : ChatRole::user,
                                              QStringLiteral("message %1").arg(index)));
        w.chat().setMessages(messages);
        QVERIFY(w.show());
        QScrollBar *bar = w.transcript()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kLong);

        // Closed and opened again after reading further up.
        bar->setValue(0);
        w.view->hide();
        w.view->show();
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kLong);
        QVERIFY(bar->value() > 0);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiChatKeysTest)
#include "tst_ui_chat_keys.moc"
