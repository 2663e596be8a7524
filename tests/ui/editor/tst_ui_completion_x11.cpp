// Placement and focus of the completion panel on a real window system (X11, under Xvfb):
// the offscreen platform neither places top-level windows nor moves the keyboard focus.
#include "CompletionHost.h"
#include "fixtures/TestSupport.h"

#include "ui/kit/KitStyle.h"

#include <QApplication>
#include <QScreen>

using namespace vantorel;
using namespace Qt::StringLiterals;

namespace {

// Fills the item by position: the label serves as the inserted text as well, then come detail and
// kind. Payloads stay unset for the caller to add.
SQLCompletionItem item(const QString &label, SQLCompletionKind kind,
                       std::optional<QString> detail = std::nullopt)
{
    return SQLCompletionItem {label, label, std::move(detail), kind};
}

// Collects the different looks for the screenshots: plain rows of several kinds, joins with and
// without an ON clause, saved queries with and without a shortcut.
QList<SQLCompletionItem> galleryItems()
{
    SQLJoinSuggestion outbound {u"public"_s, u"orders"_s, u"o"_s, u"o.user_id = u.id"_s,
                                SQLJoinSuggestion::Direction::inbound};
    SQLCompletionItem join = item(u"orders o"_s, SQLCompletionKind::join, u"↗ users"_s);
    join.joinPayload = outbound;
    SQLJoinSuggestion manual {u"public"_s, u"audit_log"_s, u"a"_s, u""_s,
                              SQLJoinSuggestion::Direction::none};
    SQLCompletionItem loose = item(u"audit_log a"_s, SQLCompletionKind::join, u"⋯"_s);
    loose.joinPayload = manual;
    SQLCompletionItem saved = item(u"Active users"_s, SQLCompletionKind::savedQuery);
    // This SQL is 121 characters long and has line feeds, so its preview is both flattened and
    // cut, while the shorter query below fits whole.
    saved.savedQueryPayload = SavedQuerySummary {
        QUuid::createUuid(), u"Active users"_s, u"au"_s,
        u"SELECT id, email, last_login\nFROM users\nWHERE active AND last_login > now() - "
        "interval '30 days'\nORDER BY last_login DESC"_s};
    SQLCompletionItem plainSaved = item(u"Orders today"_s, SQLCompletionKind::savedQuery);
    plainSaved.savedQueryPayload
        = SavedQuerySummary {QUuid::createUuid(), u"Orders today"_s, std::nullopt,
                             u"SELECT * FROM orders WHERE day = today"_s};
    return {item(u"SELECT"_s, SQLCompletionKind::keyword),
            item(u"users"_s, SQLCompletionKind::table, u"table"_s),
            item(u"active_users"_s, SQLCompletionKind::view, u"view"_s),
            item(u"email"_s, SQLCompletionKind::column, u"text"_s),
            item(u"lower"_s, SQLCompletionKind::function, u"text"_s),
            join,
            loose,
            saved,
            plainSaved,
            item(u"SELECT * FROM ..."_s, SQLCompletionKind::snippet, u"snippet"_s)};
}

} // namespace

// Positions and focus are settled by the window system and can arrive late, so the QTRY checks
// wait for them where a plain comparison might read an old state.
class CompletionPlacementTest : public QObject
{
    Q_OBJECT

private:
    // The available geometry leaves out areas the desktop reserves, such as bars; the tests
    // measure the panel against these edges.
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Opens the list for "u" of "SELECT * FROM u" in an editor window at a global point.
    void openAt(test::CompletionHost &host, const QPoint &windowTopLeft)
    {
        host.window.move(windowTopLeft);
        host.show();
        // The move is carried out asynchronously. The list may open only once the window is in
        // place, since the panel is positioned from the caret's place on the screen.
        QTRY_COMPARE(host.window.geometry().topLeft(), windowTopLeft);
        host.setMarked(u"SELECT * FROM u‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        QVERIFY(QTest::qWaitForWindowExposed(host.panel()));
    }

private Q_SLOTS:
    void init() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }

    void thePanelOpensUnderTheCaret()
    {
        test::CompletionHost host;
        openAt(host, available().topLeft() + QPoint(100, 100));
        // 14 is the start of the word, not the caret at 15, so the panel lines up with the first
        // letter and need not move as the word grows.
        const std::optional<QRect> line = host.c().caretRect(14);
        QVERIFY(line);
        // QRect::bottom() is the last pixel row inside the rectangle: a line at 100 with height 20
        // has bottom 119, so the + 1 gives 120 before the gap is added.
        QTRY_COMPARE(host.frame().topLeft(),
                     QPoint(line->left(), line->bottom() + 1 + SQLEditor::kCompletionGap));
        QVERIFY(!host.c().lastFlippedAbove());
        QVERIFY(host.panel()->isWindow());
        QVERIFY(host.panel()->testAttribute(Qt::WA_ShowWithoutActivating));

        // Typing on in the word keeps the panel where it is.
        const QRect before = host.frame();
        host.view().setFocus();
        QTest::keyClicks(&host.view(), u"s"_s);
        QTRY_COMPARE(host.c().completionReplaceRange(), (TextRange {14, 2}));
        QCOMPARE(host.frame().topLeft(), before.topLeft());
    }

    void nearTheBottomItOpensAboveTheLine()
    {
        test::CompletionHost host;
        const QRect screen = available();
        // Puts the window's top 60 pixels above the end of the screen, which leaves too little
        // room for the panel below the line.
        openAt(host, QPoint(screen.left() + 100, screen.bottom() - 60));
        const std::optional<QRect> line = host.c().caretRect(14);
        QVERIFY(line);
        QVERIFY(host.c().lastFlippedAbove());
        QTRY_COMPARE(host.frame().bottom() + 1, line->top() - SQLEditor::kCompletionGap);
        QCOMPARE(host.frame().left(), line->left());
    }

    void nearTheRightEdgeItShiftsLeft()
    {
        test::CompletionHost host;
        const QRect screen = available();
        openAt(host, QPoint(screen.right() - 150, screen.top() + 100));
        const std::optional<QRect> line = host.c().caretRect(14);
        QVERIFY(line);
        // Establishes the premise: a panel starting at the word would pass the right edge, so a
        // shift is really needed.
        QVERIFY(line->left() + SQLCompletionPopup::kWidth > screen.right());
        QTRY_COMPARE(host.frame().right(), screen.right());
        QVERIFY(host.frame().top() > line->top());
    }

    void theEditorKeepsTheKeyboard()
    {
        test::CompletionHost host;
        openAt(host, available().topLeft() + QPoint(100, 100));
        host.window.activateWindow();
        host.view().setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(&host.view()));

        QTest::keyClicks(&host.view(), u"se"_s);
        QCOMPARE(host.editor->text(), u"SELECT * FROM use"_s);
        QVERIFY(host.c().isCompletionVisible());
        // Leaves time for a late focus change to arrive; without the pause a panel that takes the
        // focus could go unnoticed.
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &host.window);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(&host.view()));
        QVERIFY(!host.panel()->isActiveWindow());
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void gallery()
    {
        QFETCH(bool, dark);
        KitStyle::apply(*qApp, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        // The popup is a child of backdrop, so backdrop deletes it and grab() includes it. Index 5
        // highlights the first join row. Growing backdrop by 40 and moving the popup by 20 leaves
        // an even margin.
        auto *popup = new SQLCompletionPopup(galleryItems(), 5, {}, &backdrop, 0);
        backdrop.resize(popup->size() + QSize(40, 40));
        popup->move(20, 20);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QTest::qWait(30);
        const QString dir = test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
        QVERIFY(backdrop.grab().save(
            dir + u"/completion_popup_%1.png"_s.arg(dark ? u"dark"_s : u"light"_s)));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

VANTOREL_WIDGET_TEST_MAIN(CompletionPlacementTest)
#include "tst_ui_completion_x11.moc"
