/*
 * Tests the workspace console from its text helpers through the list model up to the panel.
 * Entries are appended to a WorkspaceState whose database session is never connected;
 * ConsoleListModel turns them into rows, and ConsolePanel shows these in a list with a clear
 * button and an empty text. The newest entry is row 0, so rows run against the order of appending,
 * which the expectations in most tests depend on. The last test saves a picture of the panel per
 * colour scheme.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "core/sessions/DatabaseSession.h"
#include "core/workspace/ConsoleEntryText.h"
#include "core/workspace/ConsoleListModel.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/ConsoleEntryDelegate.h"
#include "ui/workspace/ConsolePanel.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

using namespace vantorel;
using Kind = ConsoleEntry::Kind;

namespace {

// The session is needed to create the state, and no test here connects it, so no server is
// required. With the opening entry gone, the tests can count rows from zero.
WorkspaceStatePtr emptyConsoleWorkspace()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr state = WorkspaceState::create(session->connectionID(), session, false);
    state->setConsoleEntries({}); // drops the opening line
    return state;
}

// Messages from the top row down, that is, newest first.
QStringList shownMessages(const QAbstractItemModel &model)
{
    QStringList messages;
    for (int row = 0; row < model.rowCount(); ++row)
        messages.append(model.index(row, 0).data().toString());
    return messages;
}

// Qt's newer locale data puts a narrow no-break space before AM/PM.
QString plainSpaces(QString text)
{
    return text.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

class UiConsolePanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timesCarrySecondsInTheUsersLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US, AM/PM") << QStringLiteral("en_US") << QStringLiteral("3:04:05 PM");
        QTest::newRow("de_DE, 24 hours") << QStringLiteral("de_DE") << QStringLiteral("15:04:05");
        QTest::newRow("fi_FI, dots") << QStringLiteral("fi_FI") << QStringLiteral("15.04.05");
    }

    void timesCarrySecondsInTheUsersLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The 900 milliseconds check that the time is cut and not rounded: 15:04:05.900 must read
        // 05 seconds, not 06. The afternoon hour tells the 12-hour and 24-hour forms apart.
        const QDateTime at(QDate(2026, 12, 19), QTime(15, 4, 5, 900));
        QCOMPARE(plainSpaces(consoleTimeText(at, QLocale(locale))), expected);
    }

    void countsAreNeverGrouped()
    {
        // German groups digits with dots, so a text built with the default locale would read
        // 12.345r here and fail.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(consoleRowCountText(12345), QStringLiteral("12345r"));
        QCOMPARE(consoleRowCountText(0), QStringLiteral("0r"));
        QCOMPARE(consoleDurationText(1234567), QStringLiteral("1234567ms"));
        // The default locale belongs to the whole process, so the C locale is set for the tests
        // that follow.
        QLocale::setDefault(QLocale::c());
    }

    void newestEntriesComeFirstAndFollowTheCap()
    {
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        ConsoleListModel model(state);
        // The spies are attached before the first append, so they see each change the model
        // reports.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (const char *message : {"first", "second", "third"})
            state->appendConsole(ConsoleEntry(Kind::system, QString::fromLatin1(message)));
        QCOMPARE(shownMessages(model),
                 (QStringList {QStringLiteral("third"), QStringLiteral("second"),
                               QStringLiteral("first")}));
        // One insertion per append; argument 1 of rowsInserted is the first new row.
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted.last().at(1).toInt(), 0); // at the top

        // At the cap the oldest entry leaves from the bottom; nothing is reset.
        for (int i = 0; i < state->consoleCap(); ++i)
            state->appendConsole(ConsoleEntry(Kind::query, QStringLiteral("q%1").arg(i)));
        // As many queries as the cap allows push out the three entries from before. With a cap of
        // 5, the rows would read q4 at the top down to q0 at the bottom.
        QCOMPARE(model.rowCount(), state->consoleCap());
        QCOMPARE(model.index(0, 0).data().toString(),
                 QStringLiteral("q%1").arg(state->consoleCap() - 1));
        QCOMPARE(model.index(model.rowCount() - 1, 0).data().toString(), QStringLiteral("q0"));
        // How many rows go per signal is left open; it matters that they are reported as removals.
        // A reset would make a view drop its selection and current row.
        QVERIFY(!removed.isEmpty());
        QCOMPARE(resets.size(), 0);
    }

    void rolesCarryPresentCountsOnly()
    {
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        ConsoleListModel model(state);
        // The last two arguments are the duration and the row count: 15 ms and 0 rows. An entry
        // without them must give invalid data, so that "no count" differs from a count of zero.
        state->appendConsole(ConsoleEntry(Kind::query, QStringLiteral("SQL · UPDATE t"), 15, 0));
        state->appendConsole(ConsoleEntry(Kind::system, QStringLiteral("Workspace opened")));
        // Row 0 is the system entry, as it was appended last; the query has moved down to row 1.
        const QModelIndex plain = model.index(0, 0);
        QVERIFY(!plain.data(ConsoleListModel::RowCountRole).isValid());
        QVERIFY(!plain.data(ConsoleListModel::DurationRole).isValid());
        const QModelIndex query = model.index(1, 0);
        QCOMPARE(query.data(ConsoleListModel::RowCountRole).toLongLong(), 0);
        QCOMPARE(query.data(ConsoleListModel::DurationRole).toLongLong(), 15);
        QCOMPARE(query.data(ConsoleListModel::KindRole).toInt(), int(Kind::query));
    }

    void clearEmptiesTheListInOneChange()
    {
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        ConsolePanel panel(state);
        QVERIFY(panel.showsEmptyText());
        QCOMPARE(panel.emptyLabel()->text(), QStringLiteral("Console is empty."));
        // The button stays enabled even with nothing to clear.
        QVERIFY(panel.clearButton()->isEnabled());

        for (int i = 0; i < 4; ++i)
            state->appendConsole(ConsoleEntry(Kind::notice, QStringLiteral("n%1").arg(i)));
        QVERIFY(!panel.showsEmptyText());
        // Attached after the four appends, so it counts just what the click causes: a single
        // change for all four entries, not one for each.
        QSignalSpy changes(state.get(), &WorkspaceState::consoleEntriesChanged);
        panel.clearButton()->click();
        QCOMPARE(changes.size(), 1);
        QVERIFY(state->consoleEntries().isEmpty());
        QVERIFY(panel.showsEmptyText());

        // The panel must go on following the state after a clear, and the old entries must not
        // come back.
        state->appendConsole(ConsoleEntry(Kind::error, QStringLiteral("fresh")));
        QVERIFY(!panel.showsEmptyText());
        QCOMPARE(shownMessages(*panel.list()->model()), QStringList {QStringLiteral("fresh")});
    }

    void kindsHaveTheirSymbolAndColour_data()
    {
        // The kind travels as an int, which Qt Test can store in a column without registering the
        // enum, and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::newRow("system") << int(Kind::system) << QStringLiteral("info.circle")
                                << KitColors::secondary(false);
        QTest::newRow("query") << int(Kind::query) << QStringLiteral("play.fill")
                               << KitColors::systemBlue(false);
        QTest::newRow("error") << int(Kind::error)
                               << QStringLiteral("exclamationmark.triangle.fill")
                               << KitColors::systemRed(false);
        QTest::newRow("notice") << int(Kind::notice) << QStringLiteral("exclamationmark.bubble")
                                << KitColors::systemOrange(false);
    }

    void kindsHaveTheirSymbolAndColour()
    {
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(ConsolePanel::symbolName(Kind(kind)), symbol);
        QCOMPARE(ConsolePanel::kindColor(Kind(kind), false), color);
        // Guards against a name that the panel returns but the symbol set does not contain, which
        // comparing the strings alone would not notice.
        QVERIFY(KitSymbols::has(symbol));
    }

    void longMessagesTakeTwoLines()
    {
        const QFont font = KitFonts::monospaced(KitFonts::kCaption);
        // Line breaks in the message count as lines. The first stays whole, and the second starts
        // with "two" and ends with an ellipsis that stands for the three lines left out.
        const QStringList five = ConsoleEntryDelegate::messageLines(
            QStringLiteral("one\ntwo\nthree\nfour\nfive"), font, 400);
        QCOMPARE(five.size(), 2);
        QCOMPARE(five.first(), QStringLiteral("one"));
        QVERIFY(five.last().startsWith(QStringLiteral("two")));
        QVERIFY(five.last().endsWith(QChar(0x2026)));
        // Exactly two lines fit, so neither of them gets an ellipsis.
        QCOMPARE(ConsoleEntryDelegate::messageLines(QStringLiteral("one\ntwo"), font, 400),
                 (QStringList {QStringLiteral("one"), QStringLiteral("two")}));
        // Without a space or line break, 300 letters still have to wrap within 120 pixels, and the
        // rest is cut with an ellipsis.
        const QStringList wrapped
            = ConsoleEntryDelegate::messageLines(QString(300, QLatin1Char('x')), font, 120);
        QCOMPARE(wrapped.size(), 2);
        QVERIFY(wrapped.last().endsWith(QChar(0x2026)));

        // Row heights follow: five lines are as tall as two, taller than one.
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        ConsolePanel panel(state);
        panel.resize(600, 300);
        state->appendConsole(ConsoleEntry(Kind::system, QStringLiteral("one")));
        state->appendConsole(ConsoleEntry(Kind::system, QStringLiteral("one\ntwo")));
        state->appendConsole(ConsoleEntry(Kind::system, QStringLiteral("1\n2\n3\n4\n5")));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListView *list = panel.list();
        // The height the delegate asks for, read through the list as the view itself does.
        auto height = [list](int row) {
            return list->sizeHintForIndex(list->model()->index(row, 0)).height();
        };
        // The newest is on top, so row 0 has five lines, row 1 two and row 2 one. Five lines are
        // cut to two, hence equal heights.
        QCOMPARE(height(0), height(1));
        QVERIFY(height(1) > height(2));
    }

    void theListNeverScrollsByItself()
    {
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        ConsolePanel panel(state);
        panel.resize(500, 200);
        for (int i = 0; i < 60; ++i)
            state->appendConsole(
                ConsoleEntry(Kind::query, QStringLiteral("SQL · SELECT %1").arg(i)));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QScrollBar *bar = panel.list()->verticalScrollBar();
        // 60 entries overflow the small panel. The range must exceed 80 before that value is set,
        // as the scroll bar would otherwise clamp it.
        QTRY_VERIFY(bar->maximum() > 100);
        bar->setValue(80);
        // New entries go in above what the user is reading, and the bar must keep its value all
        // the same. The events are processed first, so that a delayed layout has had its chance to
        // move it.
        state->appendConsole(ConsoleEntry(Kind::error, QStringLiteral("late")));
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 80);

        // A list resting at the top stays there, which brings the newest entry into view. The
        // point 20, 5 lies in the first visible row.
        bar->setValue(0);
        state->appendConsole(ConsoleEntry(Kind::notice, QStringLiteral("newest")));
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(panel.list()->indexAt(QPoint(20, 5)).data().toString(), QStringLiteral("newest"));
    }

    void gallery_data() { test::addSchemeRows(); }

    void gallery()
    {
        // Applied before the panel is built, so that the picture shows the row's scheme.
        const bool dark = test::applySchemeRow();
        const WorkspaceStatePtr state = emptyConsoleWorkspace();
        state->appendConsole(ConsoleEntry(Kind::system, QStringLiteral("Workspace opened")));
        state->appendConsole(
            ConsoleEntry(Kind::query, QStringLiteral("SQL · SELECT * FROM orders"), 15, 42));
        // Three lines of text, so the picture shows how a long message is cut to two. Together the
        // entries cover all four kinds, with and without duration and row count, and a row count
        // of 0.
        state->appendConsole(ConsoleEntry(Kind::error,
                                          QStringLiteral("SQL · SELECT * FROM missing: relation "
                                                         "\"missing\" does not exist\nLINE 1: "
                                                         "SELECT * FROM missing\n        ^")));
        state->appendConsole(ConsoleEntry(
            Kind::notice,
            QStringLiteral("This connection is read-only; the statement was not run.")));
        state->appendConsole(
            ConsoleEntry(Kind::query, QStringLiteral("SQL · UPDATE orders SET paid = true"), 3, 0));
        ConsolePanel panel(state);
        panel.resize(560, 220);
        QVERIFY(test::saveShot(panel, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("console"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiConsolePanelTest)
#include "tst_ui_console_panel.moc"
