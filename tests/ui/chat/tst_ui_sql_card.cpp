/*
 * Runs SQL cards against a fake driver and checks what they show while a statement waits, runs,
 * fails, is cancelled or needs confirming. CardWindow connects a session to the driver and adds
 * cards to a small chat; the tests then click or type and compare the card with the calls the
 * driver recorded. A card added as manual starts its statement by itself, so the driver must be
 * told to hold or fail before that card is added. The last test puts cards in several states side
 * by side and saves a picture for each colour scheme.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/MessageBoxButtons.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "ui/chat/SQLCardEditor.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/SQLRunButton.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;
using test::buttonTitled;

namespace {

// A window holding a chat view (with its ask field) and, beside it, a stand-in for a SQL
// tab's editor; the chat view holds the cards.
class CardWindow
{
public:
    // Waits for the connection to finish, so cards added afterwards have a connected session. The
    // session and driver already exist here, as their member initializers run before this body.
    explicit CardWindow(bool readOnly = false)
    {
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly);
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        auto *layout = new QVBoxLayout(&window);
        chatView = new QWidget(&window);
        chatLayout = new QVBoxLayout(chatView);
        askField = new QLineEdit(chatView);
        // The stretch goes in first and the ask field after it, an order that add() relies on when
        // it works out where a card belongs.
        chatLayout->addStretch(1);
        chatLayout->addWidget(askField);
        tabEditor = new QLineEdit(&window);
        layout->addWidget(chatView);
        layout->addWidget(tabEditor);
        window.resize(460, 420);
    }

    // A proposed card is also marked as the latest one. Adding a second proposal does not clear
    // the mark on the first, so a test with several has to do that itself.
    SQLResultCard *add(const QString &sql, bool proposed, bool manual, bool compact = true)
    {
        SQLCardRun::Inputs inputs;
        inputs.proposal = SQLProposal::make(sql);
        inputs.state = workspace;
        inputs.proposed = proposed;
        inputs.manual = manual;
        inputs.isLatest = proposed;
        inputs.compact = compact;
        auto *card = new SQLResultCard(std::move(inputs), ConnectionTheme::defaultTheme(),
                                       chatView);
        // Attached to the whole chat view and not to the card, so the key also works while the ask
        // field has the focus.
        card->attachShortcut(chatView);
        // Keeps cards in the order they were added, above the stretch. The layout starts with 2
        // items, so the first card goes in at 0; then there are 3, and the second goes in at 1,
        // just below the first.
        chatLayout->insertWidget(chatLayout->count() - 2, card);
        card->show();
        return card;
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // The order of these members matters on destruction too: the window, with its cards, goes
    // before the workspace, the session and the driver they work with.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    QWidget window;
    QWidget *chatView = nullptr;
    QVBoxLayout *chatLayout = nullptr;
    QLineEdit *askField = nullptr;
    QLineEdit *tabEditor = nullptr;
};

// Waits until the statement is no longer running and gives false after 15 seconds. A statement
// that never started also counts as settled, so callers check the driver's calls or the run state
// as well.
bool settled(const SQLResultCard &card)
{
    return QTest::qWaitFor(
        [&] { return !const_cast<SQLResultCard &>(card).run().proposal()->run().isRunning(); },
        15000);
}

} // namespace

class UiSQLCardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void symbolsAreInTheKit()
    {
        // The first two are the run button's symbols before and after a run. The name is passed on
        // as the failure message, so a missing symbol can be told from the others.
        for (const char *name : {"play.fill", "arrow.clockwise", "stop.fill",
                                 "wrench.and.screwdriver", "exclamationmark.triangle.fill"})
            QVERIFY2(KitSymbols::has(QString::fromLatin1(name)), name);
    }

    void runRowShowsTheRules()
    {
        CardWindow f;
        QVERIFY(f.show());
        // One card goes through its whole life here: waiting, held while running, cancelled, run
        // to the end, and finally with auto-run on. Each step starts from the state the one before
        // left.
        SQLResultCard *card = f.add(QStringLiteral("SELECT 1"), true, false);
        SQLRunButton *button = card->runButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Run this query"));
        QCOMPARE(button->symbol(), QStringLiteral("play.fill"));
        QVERIFY(button->prominent());
        QCOMPARE(button->hint(), QKeySequence(Qt::CTRL | Qt::Key_Return).toString(
                                     QKeySequence::NativeText));
        QVERIFY(!card->runningRow()->isVisible());

        // The key hint disappears while the composer is in SQL mode. Going back to ask mode
        // restores the starting point for the steps below.
        f.workspace->setComposerMode(ComposerMode::sql);
        QVERIFY(button->hint().isEmpty());
        f.workspace->setComposerMode(ComposerMode::ask);

        // Set before the click, so the statement stays in flight long enough to look at the
        // running row and cancel it.
        f.driver->setHoldExecutes(true);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(card->runningRow()->isVisible(), 15000);
        QVERIFY(!button->isEnabled());
        QCOMPARE(card->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(card->cancelButton()->toolTip(), QStringLiteral("Cancel query"));
        // Cancelling reaches the driver by backend ID, so the test first waits until the call is
        // held and the proposal knows its ID. A click before that would leave no ID to compare
        // with.
        QTRY_COMPARE_WITH_TIMEOUT(f.driver->waitingExecutes(), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(card->run().proposal()->backendPID().has_value(), 15000);
        QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
        // The card goes back to waiting at once, without the driver's answer, so these checks do
        // not wait. The cancel request arrives on its own time and is waited for below.
        QVERIFY(!card->runningRow()->isVisible());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Run this query"));
        QTRY_COMPARE_WITH_TIMEOUT(f.driver->cancelledBackendIDs(), QList<qint32> {42}, 15000);

        // A cancelled run does not count as a run: the button kept its first wording and changes
        // to a replay only after this one completes.
        f.driver->setHoldExecutes(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(settled(*card));
        QCOMPARE(button->text(), QStringLiteral("Replay query"));
        QCOMPARE(button->symbol(), QStringLiteral("arrow.clockwise"));
        QVERIFY(!button->prominent());
        QVERIFY(button->hint().isEmpty());

        // Auto-run hides the button even on a card that has already finished.
        f.workspace->setAiAutoRun(true);
        QVERIFY(!button->isVisible());
    }

    // A typed statement's failure shows the server's words as plain, selectable text.
    void failureViews()
    {
        CardWindow f;
        QVERIFY(f.show());
        // The tag in the message makes the text format matter: read as rich text, it would turn
        // into bold type and vanish from what the user sees.
        const QString message = QStringLiteral("relation \"<b>t</b>\" does not exist");
        // Queued before the card is added, because adding a manual card starts the statement.
        f.driver->enqueueError(message);
        SQLResultCard *manual = f.add(QStringLiteral("SELECT * FROM t"), false, true);
        QTRY_VERIFY_WITH_TIMEOUT(manual->manualFailure()->isVisible(), 15000);
        QVERIFY(!manual->fixingRow()->isVisible());
        QCOMPARE(manual->failureMessage()->textFormat(), Qt::PlainText);
        QCOMPARE(manual->failureMessage()->text(), message);
        QVERIFY(manual->failureMessage()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // One "Run again": the open editor's, else the failure view's.
        const auto runAgains = [manual] {
            // findChildren() also returns hidden buttons, and both places keep theirs, so only the
            // visible ones are collected.
            QList<QAbstractButton *> shown;
            for (QAbstractButton *button : manual->findChildren<QAbstractButton *>()) {
                if (button->isVisible() && button->text() == QLatin1String("Run again"))
                    shown.append(button);
            }
            return shown;
        };
        QCOMPARE(runAgains(), QList<QAbstractButton *> {manual->editor()->runButton()});
        manual->editor()->setOpen(false);
        QCOMPARE(runAgains(), QList<QAbstractButton *> {manual->runAgainButton()});
        QTest::mouseClick(manual->runAgainButton(), Qt::LeftButton);
        QVERIFY(settled(*manual));
        // The first call failed when the card was added and the second is the click. Only one
        // error was queued, so the second succeeds.
        QCOMPARE(f.driver->calls().size(), 2);
        QVERIFY(manual->run().proposal()->run().isSuccess());

        // An assistant's run that failed: the fix is the model's.
        SQLResultCard *ran = f.add(QStringLiteral("SELECT 2"), false, false);
        // Sets the outcome directly, without the driver, and the card is expected to follow at
        // once.
        ran->run().proposal()->setRun(RunState::failed(QStringLiteral("boom")));
        QVERIFY(ran->fixingRow()->isVisible());
        QVERIFY(!ran->manualFailure()->isVisible());
        QVERIFY(!ran->runButton()->isVisible());
    }

    // Every way out of the question: Escape and Return both decline; only the button runs.
    void writeConfirmationCloses_data()
    {
        QTest::addColumn<QString>("way");
        // Tells whether this way out should let the statement reach the driver.
        QTest::addColumn<bool>("runs");
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        QTest::newRow("return") << QStringLiteral("return") << false;
        QTest::newRow("cancel button") << QStringLiteral("cancel") << false;
        QTest::newRow("run anyway") << QStringLiteral("run") << true;
    }
    void writeConfirmationCloses()
    {
        QFETCH(QString, way);
        QFETCH(bool, runs);
        CardWindow f;
        QVERIFY(f.show());
        SQLResultCard *card = f.add(QStringLiteral("DELETE FROM t"), true, false);
        QTest::mouseClick(card->runButton(), Qt::LeftButton);
        // Read right after the click, so the question has to open without blocking the caller.
        QMessageBox *box = card->writeConfirmation();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->text(), SQLCardRun::kConfirmTitle);
        QCOMPARE(box->informativeText(), SQLCardRun::kConfirmMessage);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->buttons().size(), 2);
        QAbstractButton *runAnyway = buttonTitled(*box, QStringLiteral("Run anyway"));
        QAbstractButton *cancel = buttonTitled(*box, QStringLiteral("Cancel"));
        QVERIFY(runAnyway && cancel);
        QCOMPARE(box->buttonRole(runAnyway), QMessageBox::DestructiveRole);
        // Return activates the default button, so this is what makes the return row decline.
        QCOMPARE(box->defaultButton(), cancel);
        if (way == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (way == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::mouseClick(way == QLatin1String("run") ? runAnyway : cancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!card->writeConfirmation(), 15000);
        QVERIFY(!card->run().confirmWrite());
        // Passes at once for the rows that decline, as an idle statement is not running. The two
        // checks below tell the outcomes apart: one call and no longer idle, or no call and still
        // idle.
        QVERIFY(settled(*card));
        QCOMPARE(f.driver->calls().size(), runs ? 1 : 0);
        QCOMPARE(card->run().proposal()->run().isIdle(), !runs);
    }

    // Ctrl+Return runs the newest waiting proposal from anywhere in the chat, the ask field
    // too, but never from an editor outside the chat view.
    void shortcutStaysInTheChat()
    {
        CardWindow f;
        QVERIFY(f.show());
        SQLResultCard *older = f.add(QStringLiteral("SELECT 1"), true, false);
        // Leaves a single card holding the key. If two enabled shortcuts shared the same key and
        // scope, Qt would treat the press as ambiguous and activate neither normally.
        older->run().setIsLatest(false);
        SQLResultCard *latest = f.add(QStringLiteral("SELECT 2"), true, false);
        QVERIFY(!older->runShortcut()->isEnabled());
        QVERIFY(latest->runShortcut()->isEnabled());

        // A widget gets keyboard focus only in the active window.
        f.window.activateWindow();
        f.tabEditor->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(f.tabEditor->hasFocus(), 15000);
        QTest::keyClick(f.tabEditor, Qt::Key_Return, Qt::ControlModifier);
        // Gives a run started by mistake time to reach the driver before the check that there were
        // no calls.
        QTest::qWait(50);
        QVERIFY(f.driver->calls().isEmpty());

        f.askField->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(f.askField->hasFocus(), 15000);
        QTest::keyClick(f.askField, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(settled(*latest));
        QCOMPARE(f.driver->calls().size(), 1);
        // The statement text shows which card ran, which the number of calls alone would not.
        QCOMPARE(f.driver->calls().at(0).sql, QStringLiteral("SELECT 2"));
        // Once it has run, the card gives up the key, so a second press does not run it again.
        QVERIFY(!latest->runShortcut()->isEnabled());
    }

    void gallery_data() { test::addSchemeRows(); }
    void gallery()
    {
        const bool dark = test::applySchemeRow();
        CardWindow f;
        f.window.resize(460, 600);
        QVERIFY(f.show());
        // Only the newest proposal of a transcript carries the key hint.
        f.add(QStringLiteral("SELECT * FROM orders"), true, false)->run().setIsLatest(false);
        // Holds by statement text, so only the sleep card stays running while the cards added
        // later can finish.
        f.driver->setHoldWhen([](const QString &sql) { return sql.contains(QLatin1String("sleep")); });
        SQLResultCard *running = f.add(QStringLiteral("SELECT pg_sleep(30)"), false, true);
        QTRY_VERIFY_WITH_TIMEOUT(running->runningRow()->isVisible(), 15000);
        // Queued only after the sleep card shows as running and just before the card that is meant
        // to fail.
        f.driver->enqueueError(QStringLiteral("ERROR:  column \"totl\" does not exist\nLINE 1: SELECT totl FROM orders"));
        SQLResultCard *failed = f.add(QStringLiteral("SELECT totl FROM orders"), false, true);
        QTRY_VERIFY_WITH_TIMEOUT(failed->manualFailure()->isVisible(), 15000);
        // The only card here that is not compact. Its state and the next card's are set by hand,
        // so neither needs a driver call.
        SQLResultCard *fixing = f.add(QStringLiteral("SELECT 3"), false, false, false);
        fixing->run().proposal()->setRun(RunState::failed(QStringLiteral("boom")));
        SQLResultCard *replay = f.add(QStringLiteral("SELECT 4"), true, false);
        replay->run().proposal()->setRun(RunState::success(QueryResult(), 0));
        replay->run().setIsLatest(false);
        SQLResultCard *write = f.add(QStringLiteral("DELETE FROM orders"), true, false);
        // Opens the question and leaves it unanswered, so the picture shows the write card while
        // it waits for confirmation.
        QTest::mouseClick(write->runButton(), Qt::LeftButton);
        QVERIFY(write->writeConfirmation());
        QVERIFY(test::saveShot(f.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("chat-sql-cards"), dark));
        // Keeps the window up for a screenshot of the whole display when asked.
        if (const int hold = qEnvironmentVariableIntValue("VANTOREL_GALLERY_HOLD_MS"))
            QTest::qWait(hold);
        // Lets the held sleep statement go before the window and its session are destroyed.
        f.driver->release();
        // The scheme applies to the whole application, so a dark row would otherwise carry over
        // into whatever runs next.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiSQLCardTest)
#include "tst_ui_sql_card.moc"
