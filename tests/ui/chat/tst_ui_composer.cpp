/*
 * Drives the chat composer with simulated keys and clicks and checks text, focus, sizes, messages
 * and repaints. The window tests build a fresh ComposerWindow, which links a fixture server, an
 * in-memory keychain, a settings store and a workspace to a real docked composer. Input goes in at
 * the widgets, and results are read back from the chat store, the completion controller and the
 * same widgets. Effects that arrive through the event loop are polled with a timeout, while plain
 * comparisons demand that the change has already happened. The secondLines table test calls a
 * static function and needs no window.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ChatWorkspace.h"
#include "fixtures/PaintLog.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/chat/ComposerActions.h"
#include "core/editor/SQLCompletionController.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ComposerButtons.h"
#include "ui/chat/ComposerModeSwitcher.h"
#include "ui/chat/ComposerToolbar.h"
#include "ui/chat/DockedComposer.h"
#include "ui/chat/InlineSuggestionList.h"
#include "ui/chat/RunningGradientBorder.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// Used both to file the secret in the keychain and as the provider ID of the settings row, so the
// two stay in step.
const QString kAnthropic = QStringLiteral("anthropic");
const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");

// A window holding a docked composer over a workspace on a SQLite file, whose chat talks to an
// Anthropic fixture with its key in the in-memory keychain.
class ComposerWindow
{
public:
    // The order matters: the backend is set before the secret is saved, the fixture listens before
    // openWorkspace() reads its URL, and the provider and model are saved before the composer is
    // built.
    ComposerWindow()
    {
        // The backend is set through a static call and so outlives this object; the destructor
        // resets it so that the next test starts clear of this one's secret.
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService,
                                  kAnthropic);
        anthropic.listen();
        // Answers stall after their first words, so a turn streams until stopped.
        FixtureReply stalling = FixtureReply::answer(QStringLiteral("Looking at customers now"));
        // The reply halts after three events, which keeps isStreaming() true for as long as a test
        // needs it and makes stop() the way to end the turn.
        stalling.stallAfterEvents = 3;
        anthropic.setDefaultReply(stalling);
        openWorkspace();
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(kAnthropic);
        row->setModelID(kModel);
        store.context().save();
        ComposerServices services;
        services.presence = &presence;
        actions = std::make_unique<ComposerActions>(workspace, &store.context(), services);
        auto *layout = new QVBoxLayout(&window);
        // The window is the Qt parent and deletes the composer; the member pointer only borrows
        // it.
        docked = new DockedComposer(*actions, &store.context(), ConnectionTheme::defaultTheme(),
                                    &window);
        layout->addStretch(1);
        layout->addWidget(docked);
        installComposerModeShortcuts(&window, *actions);
        window.resize(820, 420);
        window.show();
        window.activateWindow();
    }
    // A stalled turn would still be open here, so it is stopped while the workspace and the
    // fixture server are both alive.
    ~ComposerWindow()
    {
        workspace->chat()->stop();
        KeychainStore::setBackend(nullptr);
    }

    // Call only once the fixture is listening, because its base URL is copied into the chat
    // options here.
    void openWorkspace()
    {
        const QString path = makeShopDatabase(dir);
        QVERIFY(!path.isEmpty());
        Connection connection(QStringLiteral("shop"), DatabaseEngine::sqlite, QString(), 0,
                              QString(), QString(), SSLMode::prefer, false, path);
        workspace = connectedWorkspace(connection, quickChatOptions(anthropic.baseURL()));
    }

    ChatComposerBox *box() const { return docked->box(); }
    ChatStore &chat() const { return *workspace->chat(); }
    SmartSQLTextView *sqlView() const { return box()->sqlEditor()->textView(); }
    SQLCompletionController &completion() const { return *box()->completionController(); }

    // Waits for the turn to stream its first words.
    bool waitForStreamingWords() const
    {
        return QTest::qWaitFor(
            [this] {
                // Two messages means the question and the reply to it. Without the size check, the
                // question itself could be last, and its text would pass as streamed words.
                return chat().isStreaming() && chat().messages().size() >= 2
                    && !chat().messages().constLast().rawText.isEmpty();
            },
            20000);
    }

    // Members are destroyed from the bottom up, so the window and the composer inside it go before
    // the actions, workspace, store and server they use, and the temporary directory with the
    // database goes last. Keep this order when adding members.
    QTemporaryDir dir;
    AnthropicFixture anthropic;
    SettingsStoreFile store;
    ProviderKeyPresence presence;
    WorkspaceStatePtr workspace;
    std::unique_ptr<ComposerActions> actions;
    QWidget window;
    DockedComposer *docked = nullptr;
};

// Sends a press flagged as auto-repeat, as a held key produces. QTest::keyClick sends an ordinary
// press and release, so it can't stand in for this; no release follows here.
void pressRepeated(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), true);
    QApplication::sendEvent(target, &press);
}

} // namespace

class UiComposerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void askStreamsAndStops()
    {
        ComposerWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ChatAskField *field = w.box()->askField();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        QVERIFY(!w.docked->toolbar()->newChatButton()->isVisible());
        QVERIFY(!w.box()->sendButton()->isEnabled());

        // The leading spaces are deliberate: they stay out of the message, which is compared below
        // as "latest customers".
        QTest::keyClicks(field, QStringLiteral("  latest customers"));
        QVERIFY(w.box()->sendButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        // The field is emptied during the key press itself, so no waiting is needed before this
        // check.
        QCOMPARE(field->toPlainText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!w.chat().messages().isEmpty(), 20000);
        QCOMPARE(w.chat().messages().at(0).rawText, QStringLiteral("latest customers"));
        QVERIFY(w.waitForStreamingWords());
        // One button serves both roles: it stops while a turn streams and goes back to sending
        // afterwards.
        QCOMPARE(w.box()->sendButton()->role(), ComposerSendButton::Role::stop);
        QVERIFY(w.docked->toolbar()->newChatButton()->isVisible());

        // Return while streaming keeps the text and reaches neither the store nor the field.
        QTest::keyClicks(field, QStringLiteral("and orders"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QStringLiteral("and orders"));
        QCOMPARE(w.chat().messages().size(), 2);

        // Text is still waiting in the field, so this click also shows that the button stops the
        // turn instead of sending that text.
        QTest::mouseClick(w.box()->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.chat().isStreaming(), 20000);
        QCOMPARE(w.box()->sendButton()->role(), ComposerSendButton::Role::send);
        // A single request reached the server, so the second Return was not queued and sent once
        // the turn ended.
        QCOMPARE(w.anthropic.requestBodies().size(), 1);
    }

    void shiftReturnBreaksTheLineAtTheCaret()
    {
        ComposerWindow w;
        ChatAskField *field = w.box()->askField();
        // Measured while the field is empty, as the unit for the growth checks below.
        const int oneLine = field->height();
        QTest::keyClicks(field, QStringLiteral("ab"));
        // The caret now sits between a and b. One ordinary and one auto-repeated Shift+Return each
        // add a break there, giving "a\n\nb".
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        pressRepeated(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field->toPlainText(), QStringLiteral("a\n\nb"));
        QVERIFY(field->height() > oneLine);
        // Two breaks are in already, so eight more make ten breaks and eleven lines, well past the
        // limit.
        for (int line = 0; line < 8; ++line)
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        // Six lines at most; the rest scrolls.
        QCOMPARE(field->height(), field->fittingHeight());
        QVERIFY(field->height() < oneLine * 7);
        QVERIFY(w.chat().messages().isEmpty());
    }

    void sqlModeSuggestsAndSubmitsWhileATurnStreams()
    {
        ComposerWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ChatAskField *field = w.box()->askField();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        QTest::keyClicks(field, QStringLiteral("who bought most"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(w.waitForStreamingWords());

        // Alt+Right moves from ask to SQL and Alt+Left moves back. The mode changes at once, but
        // focus follows later and is therefore polled.
        QTest::keyClick(field, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(w.workspace->composerMode(), ComposerMode::sql);
        QVERIFY(w.box()->submitShortcut()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        QVERIFY(w.box()->sqlPlaceholder()->isVisible());

        QTest::keyClicks(w.sqlView(), QStringLiteral("SEL"));
        QTRY_VERIFY_WITH_TIMEOUT(w.box()->suggestionList()->isVisible(), 10000);
        QVERIFY(!w.box()->sqlPlaceholder()->isVisible());
        // A copy of the list, kept so that the change after accepting can be detected and the
        // accepted row looked up.
        const QList<SQLCompletionItem> items = w.completion().items();
        QVERIFY(items.size() >= 2);
        // Selection starts at row 0, so one Down selects row 1.
        QTest::keyClick(w.sqlView(), Qt::Key_Down);
        QCOMPARE(w.completion().selectedIndex(), 1);
        // With the list open, Return accepts the selected row and doesn't submit the statement.
        QTest::keyClick(w.sqlView(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(w.completion().items() != items, 10000);
        // Trimmed because the insert text may carry outer whitespace; the comparison is about the
        // word itself.
        QVERIFY(w.box()->sqlEditor()->text().startsWith(items.at(1).insertText.trimmed()));
        QVERIFY(w.box()->runButton()->isEnabled());
        // Accepting can bring up a fresh set of suggestions, so Escape is pressed only when there
        // is a list to close.
        if (!w.completion().items().isEmpty())
            QTest::keyClick(w.sqlView(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.box()->suggestionList()->isVisible(), 10000);

        w.box()->setSQLText(QStringLiteral("SELECT 1;\nSELECT name FROM customers"));
        // The caret ends up in the second statement, yet the posted message must hold both:
        // Ctrl+Return submits the whole text, not the statement under the caret.
        QTest::keyClick(w.sqlView(), Qt::Key_End, Qt::ControlModifier);
        const qsizetype before = w.chat().messages().size();
        QTest::keyClick(w.sqlView(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w.chat().messages().size(), before + 1, 10000);
        // The count has already reached before + 1; the extra wait gives a duplicate submission
        // time to show up.
        QTest::qWait(200);
        QCOMPARE(w.chat().messages().size(), before + 1);
        const ChatMessage &posted = w.chat().messages().constLast();
        QVERIFY(posted.manualSQL);
        QCOMPARE(posted.manualSQL->sql(), QStringLiteral("SELECT 1;\nSELECT name FROM customers"));
        // Posting SQL by hand leaves the running turn alone.
        QVERIFY(w.chat().isStreaming());
        QCOMPARE(w.box()->sqlEditor()->text(), QString());
        QVERIFY(w.box()->sqlPlaceholder()->isVisible());
        QVERIFY(!w.box()->runButton()->isEnabled());

        // Up in the empty editor brings the newest statement back.
        QTest::keyClick(w.sqlView(), Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(w.box()->sqlEditor()->text(), posted.manualSQL->sql(), 10000);

        QTest::keyClick(w.sqlView(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(w.workspace->composerMode(), ComposerMode::ask);
        QVERIFY(!w.box()->submitShortcut()->isEnabled());
        // Every switch, not only the editor's first showing, puts the caret into the input.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        QTest::keyClick(field, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(w.workspace->composerMode(), ComposerMode::sql);
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        // The last switch is made with no turn running, so focus is checked in that state too.
        w.chat().stop();
        QTest::keyClick(w.sqlView(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
    }

    void clickingARowAcceptsThatRow()
    {
        ComposerWindow w;
        w.actions->switchComposerMode(ComposerMode::sql);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(w.sqlView()->hasFocus(), 10000);
        QTest::keyClicks(w.sqlView(), QStringLiteral("SELECT * FROM c"));
        QTRY_VERIFY_WITH_TIMEOUT(w.completion().items().size() >= 3, 10000);
        InlineSuggestionList *list = w.box()->suggestionList();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
        QCOMPARE(list->height(), list->preferredHeight());
        QVERIFY(list->height() <= 180);
        // Read before the click, since accepting a row can replace the items.
        const QString third = w.completion().items().at(2).insertText;
        const QRect row = list->visualRect(list->model()->index(2, 0));
        // Item views take mouse events on their viewport, and visualRect() gives coordinates
        // relative to it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        // The typed "c" is replaced, not extended: if the third row were "customers", the text
        // would be "SELECT * FROM customers".
        QCOMPARE(w.box()->sqlEditor()->text(), QStringLiteral("SELECT * FROM ") + third);
    }

    void aSheetKeepsTheCaretOut()
    {
        ComposerWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ChatAskField *field = w.box()->askField();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        auto *sheet = new QDialog(&w.window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // Becomes null when the dialog is deleted, which is how the test knows that the sheet is
        // really gone.
        QPointer<QDialog> watched = sheet;
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_VERIFY_WITH_TIMEOUT(!field->hasFocus(), 10000);
        w.actions->switchComposerMode(ComposerMode::ask);
        // Something that must not happen can't be polled for, so a fixed wait gives a delayed
        // focus attempt time to run.
        QTest::qWait(1200);
        QVERIFY(!field->hasFocus());
        sheet->done(QDialog::Rejected);
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 10000);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box()->scheduleFocus(ComposerMode::ask);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
    }

    void secondLines_data()
    {
        QTest::addColumn<SQLCompletionItem>("item");
        QTest::addColumn<std::optional<QString>>("second");
        SQLCompletionItem plain;
        plain.label = QStringLiteral("SELECT");
        QTest::newRow("plain") << plain << std::optional<QString>();
        SQLCompletionItem join = plain;
        join.joinPayload = SQLJoinSuggestion();
        join.joinPayload->onClause = QStringLiteral("o.customer_id = c.id");
        QTest::newRow("join") << join << std::optional(QStringLiteral("ON o.customer_id = c.id"));
        // The earlier row holds its own copy, so the item can be altered and reused. The payload
        // is still present here, only its clause is empty, which selects the notice instead of no
        // second line.
        join.joinPayload->onClause.clear();
        QTest::newRow("join without FK")
            << join << std::optional(QStringLiteral("(no FK — manual ON required)"));
        // "SELECT " is 7 characters and 73 more make exactly 80, the longest text shown whole. One
        // more and it is cut to 77 characters plus an ellipsis.
        const QString eighty = QStringLiteral("SELECT ") + QString(73, QLatin1Char('x'));
        SQLCompletionItem saved = plain;
        saved.savedQueryPayload = SavedQuerySummary();
        saved.savedQueryPayload->sql = eighty;
        QTest::newRow("80 characters") << saved << std::optional(eighty);
        saved.savedQueryPayload->sql = eighty + QLatin1Char('y');
        QTest::newRow("81 characters") << saved << std::optional(eighty.left(77) + QChar(0x2026));
        saved.savedQueryPayload->sql = QStringLiteral("SELECT *\nFROM t\n");
        // Each line break becomes one space, and the trailing one is kept.
        QTest::newRow("newlines") << saved << std::optional(QStringLiteral("SELECT * FROM t "));
    }

    void secondLines()
    {
        QFETCH(SQLCompletionItem, item);
        QFETCH(std::optional<QString>, second);
        QCOMPARE(InlineSuggestionList::secondaryText(item), second);
    }

    void sizesFollowTheVariant()
    {
        ComposerWindow w;
        w.actions->switchComposerMode(ComposerMode::sql);
        ChatComposerBox *box = w.box();
        QWidget *input = box->sqlEditor()->parentWidget();
        QVERIFY(input->height() >= 21 && input->height() < 30);
        // Thirty lines exceed either limit, so the height shows the cap itself: 120 docked and 132
        // large.
        box->setSQLText(QStringLiteral("SELECT 1;\n").repeated(30));
        QTRY_COMPARE_WITH_TIMEOUT(input->height(), 120, 10000);
        box->setLarge(true);
        QCOMPARE(input->height(), 132);
        QCOMPARE(box->suggestionList()->maxRows(), 7);
        QVERIFY(box->sendButton()->sizeHint() == QSize(34, 34));
        box->setLarge(false);
        QCOMPARE(box->suggestionList()->maxRows(), 6);
        QVERIFY(box->sendButton()->sizeHint() == QSize(30, 30));
        QVERIFY(box->runButton()->hint().contains(QStringLiteral("Ctrl")));
        const QString hint
            = w.docked->toolbar()->modeSwitcher()->segment(ComposerMode::sql)->accessibleName();
        QCOMPARE(hint, QStringLiteral("SQL"));
    }

    // The running border turns over the box's edge: each step repaints the surface where the
    // band moved, in either size and mode, and nothing of the inputs inside it.
    void theTurningBorderRepaintsOnlyTheEdgeUnderItsBand_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<ComposerMode>("mode");
        QTest::newRow("docked, ask") << false << ComposerMode::ask;
        QTest::newRow("large, ask") << true << ComposerMode::ask;
        QTest::newRow("docked, sql") << false << ComposerMode::sql;
    }

    void theTurningBorderRepaintsOnlyTheEdgeUnderItsBand()
    {
        QFETCH(bool, large);
        QFETCH(ComposerMode, mode);
        ComposerWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.actions->switchComposerMode(mode);
        ChatComposerBox *box = w.box();
        box->setLarge(large);
        auto *border = box->findChild<RunningGradientBorder *>();
        auto *surface = box->findChild<QWidget *>(QStringLiteral("composerSurface"));
        QVERIFY(border && surface);
        QVariantAnimation *turn = border->turn();
        QVERIFY(border->isRunning());
        // With the animation paused, its time moves only when the test sets it, so exactly one
        // step is measured.
        turn->pause();
        // The new size laid out and painted; from here on only what is asked for is delivered.
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents();
        // Equal geometry lets the border's regions be compared directly with what was painted on
        // the surface.
        QCOMPARE(border->geometry(), surface->geometry());

        const QList<QWidget *> inputs {box->askField()->viewport(), box->sendButton(),
                                       box->sqlEditor()->textView()->viewport(), box->runButton()};
        // Created after the pending events are flushed, so paints from layout and resizing stay
        // out of the log.
        PaintLog log(QList<QWidget *> {surface} + inputs);
        const double from = border->paintedAngle();
        turn->setCurrentTime(turn->currentTime() + 200);
        QCoreApplication::sendPostedEvents();

        // The band covers the sweep from the old angle to the new one, since a step has to repaint
        // where the band was as well as where it is now.
        const QRegion band = border->bandRegion(from, border->paintedAngle());
        QVERIFY(!log.painted(surface).isEmpty());
        QVERIFY(log.painted(surface).subtracted(band).isEmpty());
        // Less than the whole edge, far less than the surface.
        QVERIFY(band.subtracted(border->ringRegion()).isEmpty());
        QVERIFY(!border->ringRegion().subtracted(band).isEmpty());
        for (QWidget *input : inputs)
            QVERIFY2(log.painted(input).isEmpty(), input->metaObject()->className());
    }
};

// The moc include after this is needed because a Q_OBJECT class is defined in a source file, not a
// header.
VANTOREL_WIDGET_TEST_MAIN(UiComposerTest)
#include "tst_ui_composer.moc"
