/*
 * Checks the SQL completion list at two levels: as a popup built from hand-made items, and as
 * driven by an editor inside a CompletionHost. The builders at the top make the items, and data
 * tables hold the expected row contents, heights and colours. The editor tests follow one path: a
 * marked string sets text and caret, openCompletion fills the list and the range to replace, and a
 * refresh, a click, a caret move or an accept then changes the list, the text or both. Accepting
 * relies on that range, so the list has to be open first.
 */
#include "CompletionHost.h"
#include "fixtures/TestSupport.h"

#include "core/editor/SQLCompletionController.h"
#include "core/editor/StatementRangeAtCaret.h"
#include "ui/editor/SQLCompletionTint.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

using namespace vantorel;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<SQLCompletionItem>)
Q_DECLARE_METATYPE(SQLCompletionKind)
Q_DECLARE_METATYPE(SQLJoinSuggestion::Direction)

namespace {

using Direction = SQLJoinSuggestion::Direction;

// Builds an item that inserts its own label and has neither detail nor payload, which makes it a
// one-line row. Tests that need more set it on the returned item.
SQLCompletionItem plain(const QString &label, SQLCompletionKind kind = SQLCompletionKind::keyword)
{
    SQLCompletionItem item;
    item.label = label;
    item.insertText = label;
    item.kind = kind;
    return item;
}

// Builds a join item with a fixed target, so that a test varies just the ON text and the
// direction. The detail takes its glyph from the direction; an empty onClause stands for a join
// without a foreign key.
SQLCompletionItem join(const QString &onClause, Direction direction = Direction::outbound)
{
    SQLJoinSuggestion suggestion;
    suggestion.targetSchema = u"public"_s;
    suggestion.targetTable = u"orders"_s;
    suggestion.alias = u"o"_s;
    suggestion.onClause = onClause;
    suggestion.direction = direction;
    SQLCompletionItem item = plain(u"orders o"_s, SQLCompletionKind::join);
    item.detail = SQLJoinSuggestion::glyph(direction) + u" users"_s;
    item.joinPayload = suggestion;
    return item;
}

// Stores the SQL twice: as the text to insert, and in the payload that makes the row a saved
// query. Leaving out the shortcut gives a row without a badge.
SQLCompletionItem saved(const QString &sql, std::optional<QString> shortcut = std::nullopt)
{
    SavedQuerySummary query {QUuid::createUuid(), u"Active users"_s, shortcut, sql};
    SQLCompletionItem item = plain(u"Active users"_s, SQLCompletionKind::savedQuery);
    item.insertText = sql;
    item.savedQueryPayload = query;
    return item;
}

QList<SQLCompletionItem> plains(int count)
{
    QList<SQLCompletionItem> items;
    for (int i = 0; i < count; ++i)
        items.append(plain(u"ITEM%1"_s.arg(i)));
    return items;
}

// The colour at a point of a row, away from its texts.
QColor rowColor(SQLCompletionPopup &popup, int row)
{
    // The grab renders the viewport, so rectangle and pixel share its coordinates. The popup must
    // be shown and the row scrolled into view before the pixel means anything.
    QListView *list = popup.listView();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QImage image = list->viewport()->grab().toImage();
    // This point hits background, so rows with different labels still compare equal when neither
    // is highlighted.
    return image.pixelColor(rect.left() + 200, rect.top() + 2);
}

} // namespace

// Each slot builds its own popup or host; the applied style is the state they share. A slot ending
// in _data supplies the rows for the slot named without that ending.
class CompletionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so the light colours expected below hold whatever
    // an earlier test applied.
    void init() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }

    // ---- kinds: colours and symbols ----

    void tints_data()
    {
        QTest::addColumn<SQLCompletionKind>("kind");
        QTest::addColumn<QColor>("colour");
        using K = SQLCompletionKind;
        const bool d = false;
        QTest::newRow("keyword") << K::keyword << KitColors::systemPurple(d);
        QTest::newRow("table") << K::table << KitColors::systemBlue(d);
        // Colours are not unique: table, foreignTable and join share blue, view and
        // materializedView teal, snippet and savedQuery yellow. A tint alone does not identify a
        // kind.
        QTest::newRow("view") << K::view << KitColors::systemTeal(d);
        QTest::newRow("materializedView") << K::materializedView << KitColors::systemTeal(d);
        QTest::newRow("foreignTable") << K::foreignTable << KitColors::systemBlue(d);
        QTest::newRow("schema") << K::schema << KitColors::systemOrange(d);
        QTest::newRow("column") << K::column << KitColors::systemGreen(d);
        QTest::newRow("function") << K::function << KitColors::systemPink(d);
        QTest::newRow("type") << K::type << KitColors::systemIndigo(d);
        QTest::newRow("alias") << K::alias << KitColors::systemGrey(d);
        QTest::newRow("snippet") << K::snippet << KitColors::systemYellow(d);
        QTest::newRow("join") << K::join << KitColors::systemBlue(d);
        QTest::newRow("savedQuery") << K::savedQuery << KitColors::systemYellow(d);
    }

    void tints()
    {
        QFETCH(SQLCompletionKind, kind);
        QFETCH(QColor, colour);
        QCOMPARE(tint(kind, false), colour);
        // Every kind's symbol can be drawn, from the theme or our own drawings.
        QVERIFY2(KitSymbols::has(iconName(kind)), qPrintable(iconName(kind)));
        QVERIFY(!KitSymbols::tinted(iconName(kind), 14, colour).isNull());
    }

    void theNewColoursDifferInTheDark()
    {
        QVERIFY(KitColors::systemPink(true) != KitColors::systemPink(false));
        QVERIFY(KitColors::systemTeal(true) != KitColors::systemTeal(false));
        QVERIFY(KitColors::systemIndigo(true) != KitColors::systemIndigo(false));
        QVERIFY(KitColors::systemTeal(false) != KitColors::systemBlue(false));
    }

    // ---- the popup ----

    void preferredHeight_data()
    {
        // The heights fit 8 fixed pixels plus 24 for a plain row and 40 for a two-line row: 3
        // plain and 1 join give 8 + 72 + 40 = 120. Thirteen plain rows come to 8 + 312 = 320
        // exactly; fourteen would need 344 and are held at 320.
        QTest::addColumn<QList<SQLCompletionItem>>("items");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << QList<SQLCompletionItem> {} << 8;
        QTest::newRow("3 plain + 1 join") << (plains(3) << join(u"o.user_id = u.id"_s)) << 120;
        QTest::newRow("13 plain") << plains(13) << 320;
        QTest::newRow("14 plain") << plains(14) << 320;
        QTest::newRow("a saved query") << QList<SQLCompletionItem> {saved(u"SELECT 1"_s)} << 48;
        // An item with both payloads still takes one two-line row: with the plain row after it, 8
        // + 40 + 24 = 72.
        SQLCompletionItem both = join(u"o.user_id = u.id"_s);
        both.savedQueryPayload = saved(u"SELECT 1"_s).savedQueryPayload;
        QTest::newRow("both payloads as a join")
            << (QList<SQLCompletionItem> {both} << plains(1)) << 72;
    }

    void preferredHeight()
    {
        QFETCH(QList<SQLCompletionItem>, items);
        QFETCH(int, height);
        QCOMPARE(SQLCompletionPopup::preferredHeight(items), height);
        SQLCompletionPopup popup(items, 0, {});
        QCOMPARE(popup.frameRect().size(), QSize(SQLCompletionPopup::kWidth, height));
    }

    void joinRows_data()
    {
        // The direction picks the glyph and its colour, the ON text picks the second line: a
        // clause is shown after "ON ", an empty one is replaced by the hint about a manual
        // condition.
        QTest::addColumn<QString>("onClause");
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QString>("secondLine");
        QTest::addColumn<QColor>("glyphColour");
        QTest::newRow("inbound") << u"o.user_id = u.id"_s << Direction::inbound
                                 << u"ON o.user_id = u.id"_s << KitColors::systemBlue(false);
        QTest::newRow("outbound") << u"o.id = u.order_id"_s << Direction::outbound
                                  << u"ON o.id = u.order_id"_s << KitColors::systemTeal(false);
        QTest::newRow("self") << u"o.parent_id = u.id"_s << Direction::selfRef
                              << u"ON o.parent_id = u.id"_s << KitColors::systemPurple(false);
        QTest::newRow("no key") << u""_s << Direction::none << u"(no FK — manual ON required)"_s
                                << KitColors::secondary(false);
    }

    void joinRows()
    {
        QFETCH(QString, onClause);
        QFETCH(Direction, direction);
        QFETCH(QString, secondLine);
        QFETCH(QColor, glyphColour);
        const SQLCompletionItem item = join(onClause, direction);
        const SQLCompletionPopup::Row row = SQLCompletionPopup::rowFor(item, false);
        QCOMPARE(row.layout, SQLCompletionRowLayout::join);
        QCOMPARE(row.glyph, SQLJoinSuggestion::glyph(direction));
        QCOMPARE(row.symbolColor, glyphColour);
        QCOMPARE(row.title, item.label);
        QCOMPARE(row.detail, item.detail);
        QCOMPARE(row.secondLine, secondLine);
        // The tool tip carries the bare clause, without the "ON " of the second line, and is empty
        // for the row without a key.
        QCOMPARE(row.toolTip, onClause);
        QVERIFY(!row.badge);

        SQLCompletionPopup popup({item}, 0, {});
        const QModelIndex index = popup.listView()->model()->index(0, 0);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), onClause);
    }

    void savedQueryRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<std::optional<QString>>("shortcut");
        QTest::addColumn<QString>("preview");
        // SELECT and its space are 7 characters, and 73 more make 80, the longest preview shown
        // whole. At 81 the preview becomes the first 77 plus an ellipsis, 78 in all.
        const QString eighty = u"SELECT "_s + QString(73, u'x');
        QTest::newRow("80 characters whole") << eighty << std::optional<QString>() << eighty;
        QTest::newRow("81 characters cut")
            << eighty + u"y"_s << std::optional<QString>(u"aa"_s) << eighty.left(77) + u"…"_s;
        // Each line feed turns into one space and runs are not collapsed: the two after 1 give two
        // spaces, and the final space and line feed also end as two.
        QTest::newRow("line feeds become spaces, nothing trimmed")
            << u"SELECT 1\n\nFROM t \n"_s << std::optional<QString>(u"ctrl+1"_s)
            << u"SELECT 1  FROM t  "_s;
        // 81 user-perceived characters, each two UTF-16 units: cut between emoji.
        const QString emoji = u"😀"_s;
        // The cut keeps 77 emoji, which are 154 units. Cutting at 77 units would leave 38 emoji
        // and half of a surrogate pair.
        QTest::newRow("cut by grapheme")
            << emoji.repeated(81) << std::optional<QString>() << emoji.repeated(77) + u"…"_s;
        // These are 160 units but 80 perceived characters, so the text is within the limit.
        QTest::newRow("combining marks stay with their letter")
            << u"e\u0301"_s.repeated(80) << std::optional<QString>() << u"e\u0301"_s.repeated(80);
    }

    void savedQueryRows()
    {
        QFETCH(QString, sql);
        QFETCH(std::optional<QString>, shortcut);
        QFETCH(QString, preview);
        const SQLCompletionItem item = saved(sql, shortcut);
        const SQLCompletionPopup::Row row = SQLCompletionPopup::rowFor(item, false);
        QCOMPARE(row.layout, SQLCompletionRowLayout::savedQuery);
        QCOMPARE(row.symbol, u"bookmark.fill"_s);
        QCOMPARE(row.symbolColor, KitColors::systemYellow(false));
        QCOMPARE(row.title, u"Active users"_s);
        // Both sides are optionals, so a query without a shortcut must give no badge, not an empty
        // one.
        QCOMPARE(row.badge, shortcut);
        QCOMPARE(row.secondLine, preview);
        QCOMPARE(row.toolTip, sql);
    }

    void plainRowsShowTheKindsSymbol()
    {
        // Without a payload the item gets the plain layout, which leaves second line, badge and
        // glyph unset. The true passed to rowFor asks for the dark colours; the other row tests
        // use the light ones.
        SQLCompletionItem item = plain(u"email"_s, SQLCompletionKind::column);
        item.detail = u"text"_s;
        const SQLCompletionPopup::Row row = SQLCompletionPopup::rowFor(item, true);
        QCOMPARE(row.layout, SQLCompletionRowLayout::plain);
        QCOMPARE(row.symbol, u"c.square"_s);
        QCOMPARE(row.symbolColor, KitColors::systemGreen(true));
        QCOMPARE(row.detail, std::optional<QString>(u"text"_s));
        QVERIFY(!row.secondLine && !row.badge && row.glyph.isEmpty());
    }

    void theHighlightFollowsTheIndex()
    {
        SQLCompletionPopup popup(plains(3), 1, {});
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QColor clear = rowColor(popup, 0);
        QVERIFY(rowColor(popup, 1) != clear);
        QCOMPARE(rowColor(popup, 2), clear);

        // Valid rows are 0 to 2. Both 7 and -1 mean no highlight, and neither may be clamped to a
        // nearby row.
        popup.setContent(plains(3), 7); // outside the list: nothing lit
        for (int row = 0; row < 3; ++row)
            QCOMPARE(rowColor(popup, row), clear);
        popup.setContent(plains(3), -1);
        QCOMPARE(rowColor(popup, 0), clear);
    }

    void aClickOnAnUnselectedRowAcceptsIt()
    {
        QList<int> accepted;
        // Row 0 is highlighted, and the clicks go to a plain row and to the join row. The callback
        // must get the clicked row, not the highlighted one, in both layouts.
        SQLCompletionPopup popup(plains(3) << join(u"a = b"_s), 0,
                                 [&](int index) { accepted.append(index); });
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QListView *list = popup.listView();
        for (int row : {2, 3}) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        }
        QCOMPARE(accepted, (QList<int> {2, 3}));
        // Neither widget takes the focus on a click, so keys keep going to the editor while the
        // list is open.
        QCOMPARE(popup.focusPolicy(), Qt::NoFocus);
        QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    }

    void aNewHighlightIsScrolledToTheCentre()
    {
        // With 0 as the last argument setContent moves the scroll bar before it returns, so the
        // position can be checked right after. With 50, as in the next test, the bar is still at
        // its old place then.
        SQLCompletionPopup popup(plains(40), 0, {}, nullptr, 0);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QListView *list = popup.listView();
        QScrollBar *bar = list->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        popup.setContent(plains(40), 20);
        const QRect row = list->visualRect(list->model()->index(20, 0));
        // Halving integer sizes can be off by a pixel, hence the tolerance.
        QVERIFY(qAbs(row.center().y() - list->viewport()->height() / 2) <= 1);
        popup.setContent(plains(40), 39); // the end cannot come to the centre
        QCOMPARE(bar->value(), bar->maximum());
        const int before = bar->value();
        popup.setContent(plains(40), 99); // no such row: stays
        QCOMPARE(bar->value(), before);
    }

    void theScrollRunsAsAnAnimation()
    {
        SQLCompletionPopup popup(plains(40), 0, {}, nullptr, 50);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QScrollBar *bar = popup.listView()->verticalScrollBar();
        QListView *list = popup.listView();
        popup.setContent(plains(40), 30);
        QCOMPARE(bar->value(), 0); // not yet
        QTRY_VERIFY(bar->value() > 0);
        // visualRect follows the scroll position, so the rectangle is taken afresh on each poll;
        // one taken beforehand would go stale while the animation runs.
        const auto centred = [&] {
            const QRect row = list->visualRect(list->model()->index(30, 0));
            return qAbs(row.center().y() - list->viewport()->height() / 2) <= 1;
        };
        QTRY_VERIFY(centred());
    }

    // ---- the editor's completion ----

    void openRefreshAndHide()
    {
        test::CompletionHost host;
        host.show();
        // The ‸ marks the caret and is not part of the text. SELECT * FROM with its space fills
        // positions 0 to 13, so the word u starts at 14, which gives the range {14, 1}.
        host.setMarked(u"SELECT * FROM u‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        QVERIFY(host.labels().contains(u"users"_s));
        QCOMPARE(host.c().completionSelected(), 0);
        QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 1}));
        QWidget *panel = host.panel();
        QVERIFY(panel && panel->isWindow() && panel->isVisible());
        QCOMPARE(host.popup()->items(), host.c().completionItems());
        QCOMPARE(host.frame().width(), SQLCompletionPopup::kWidth);
        QCOMPARE(host.frame().height(),
                 SQLCompletionPopup::preferredHeight(host.c().completionItems()));

        // Typing on in the same word keeps the highlight and the panel's place.
        host.c().selectCompletion(1);
        const QPoint placed = panel->pos();
        host.setMarked(u"SELECT * FROM us‸"_s);
        host.c().refreshCompletion();
        QCOMPARE(host.panel(), panel);
        QCOMPARE(panel->pos(), placed);
        QCOMPARE(host.c().completionSelected(), 1);
        QCOMPARE(host.popup()->selectedIndex(), 1);

        // A shrunk list starts over at the top.
        host.c().selectCompletion(3);
        host.setMarked(u"SELECT * FROM user_‸"_s);
        host.c().refreshCompletion();
        QCOMPARE(host.labels(), QStringList {u"user_roles"_s});
        // The highlight was at 3 and one item is left, so the old index would point past the end.
        QCOMPARE(host.c().completionSelected(), 0);

        // Nothing found: hidden, the panel kept for the next show.
        host.setMarked(u"SELECT * FROM zzz‸"_s);
        host.c().refreshCompletion();
        QVERIFY(!host.c().isCompletionVisible());
        QVERIFY(host.c().completionItems().isEmpty());
        QCOMPARE(host.panel(), panel);
        QVERIFY(!panel->isVisible());

        host.setMarked(u"SELECT * FROM o‸"_s);
        host.c().openCompletion();
        QCOMPARE(host.panel(), panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(host.labels().value(0), u"orders"_s);

        // Hiding keeps the panel in existence; dismissCompletion, tested further down, destroys
        // it.
        host.c().hideCompletion();
        QVERIFY(!host.c().isCompletionVisible());
        QCOMPARE(host.panel(), panel);
    }

    void aTextChangeRefreshesAnOpenList()
    {
        // Uses key events and makes no call to refreshCompletion, so this tests the editor's own
        // reaction to a text change. The s turns the word into us, {14, 2}; uszz then matches
        // nothing and the list closes.
        test::CompletionHost host;
        host.show();
        host.setMarked(u"SELECT * FROM u‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        host.view().setFocus();
        QTest::keyClicks(&host.view(), u"s"_s);
        QCOMPARE(host.editor->text(), u"SELECT * FROM us"_s);
        QVERIFY(host.c().isCompletionVisible());
        QTRY_COMPARE(host.c().completionReplaceRange(), (TextRange {14, 2}));
        QTest::keyClicks(&host.view(), u"zz"_s);
        QVERIFY(!host.c().isCompletionVisible());
    }

    void theCaretMayNotLeaveTheWord_data()
    {
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<bool>("visible");
        // The list opens for "u" at 14…15.
        QTest::newRow("before the word") << qsizetype(13) << false;
        // Both limits are inclusive: 14 is the word's start, and 15 + 64 = 79 is the last position
        // at which the list stays open.
        QTest::newRow("at the word's start") << qsizetype(14) << true;
        QTest::newRow("64 past its end") << qsizetype(15 + 64) << true;
        QTest::newRow("65 past its end") << qsizetype(15 + 65) << false;
    }

    void theCaretMayNotLeaveTheWord()
    {
        QFETCH(qsizetype, caret);
        QFETCH(bool, visible);
        test::CompletionHost host;
        host.show();
        // The 100 spaces make the text 115 characters long, so that the carets at 79 and 80 exist.
        host.setMarked(u"SELECT * FROM u‸"_s + QString(100, u' '));
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 1}));
        host.moveCaret(caret);
        QCOMPARE(host.c().isCompletionVisible(), visible);
    }

    void acceptingASnippetReplacesTheStatement_data()
    {
        // Accepting replaces the whole statement around the caret, without its surrounding blanks
        // and semicolons, not just the typed word. The inserted text is 14 characters long, so the
        // caret ends at the statement's start plus 14: 3 + 14 = 17 in the first row, 11 + 14 = 25
        // in the second.
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("result");
        QTest::addColumn<qsizetype>("caret");
        QTest::newRow("alone, trimmed")
            << u"\n  SEL‸  \n"_s << u"\n  SELECT * FROM   \n"_s << qsizetype(17);
        // The word junk behind the caret belongs to the statement and goes; the tab before the
        // semicolon lies outside it and stays.
        QTest::newRow("semicolons on both sides")
            << u"SELECT 1;\n SEL‸ junk\t;SELECT 2"_s << u"SELECT 1;\n SELECT * FROM \t;SELECT 2"_s
            << qsizetype(25);
        QTest::newRow("semicolon before, caret at the end")
            << u"SELECT 1; SEL‸"_s << u"SELECT 1; SELECT * FROM "_s << qsizetype(24);
        // The statement is empty here: nothing is removed, and the snippet goes in at 0.
        QTest::newRow("semicolon after, caret at the start")
            << u"‸;SELECT 2"_s << u"SELECT * FROM ;SELECT 2"_s << qsizetype(14);
    }

    void acceptingASnippetReplacesTheStatement()
    {
        QFETCH(QString, marked);
        QFETCH(QString, result);
        QFETCH(qsizetype, caret);
        test::CompletionHost host;
        host.show();
        host.setMarked(marked);
        host.c().openCompletion();
        const auto &items = host.c().completionItems();
        // The snippet is found by its label and its index computed from the iterator, so the test
        // does not depend on its rank. Both iterators must come from the same list, hence the
        // reference.
        const auto snippet = std::find_if(items.cbegin(), items.cend(), [](const auto &item) {
            return item.label == u"SELECT * FROM ..."_s;
        });
        QVERIFY(snippet != items.cend());
        host.c().selectCompletion(int(snippet - items.cbegin()));
        // Attached after the set-up, so that it counts the accept alone. One signal means the
        // replacement is a single edit, not a removal and an insertion.
        QSignalSpy edited(host.editor, &SQLEditor::textEdited);
        host.c().acceptCompletion();
        QCOMPARE(host.editor->text(), result);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(host.caret(), caret);
        // The snippet ends with a space: the next step is offered at once.
        QVERIFY(host.c().isCompletionVisible());
    }

    void acceptingATextEndingInASpaceReopens_data()
    {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("FROM and a space") << u"FROM "_s << true;
        QTest::newRow("FROM alone") << u"FROM"_s << false;
    }

    void acceptingATextEndingInASpaceReopens()
    {
        QFETCH(QString, insert);
        QFETCH(bool, reopens);
        test::CompletionHost host;
        host.show();
        host.setMarked(u"SELECT * fr‸"_s);
        host.c().openCompletion();
        QVERIFY(host.labels().contains(u"FROM"_s));
        // One hand-made item takes the place of the engine's list, while the range to replace
        // still covers fr at {9, 2}. The inserted text is then the sole difference between the two
        // data rows.
        SQLCompletionItem item = plain(u"FROM"_s);
        item.insertText = insert;
        host.c().presentCompletion({item}, 0);
        host.c().acceptCompletion();
        QCOMPARE(host.editor->text(), u"SELECT * "_s + insert);
        // The text before the word is 9 characters long, so FROM with a space puts the caret at
        // 14. The reopened list has the empty range {14, 0} there, as no new word has begun.
        QCOMPARE(host.caret(), 9 + insert.size());
        QCOMPARE(host.c().isCompletionVisible(), reopens);
        if (reopens) {
            QVERIFY(host.labels().contains(u"users"_s));
            QCOMPARE(host.c().completionSelected(), 0);
            QCOMPARE(host.c().completionReplaceRange(), (TextRange {14, 0}));
        }
    }

    void anIndexOutsideTheListAcceptsNothing()
    {
        test::CompletionHost host;
        host.show();
        host.setMarked(u"SELECT * FROM u‸"_s);
        host.c().openCompletion();
        // The size is one past the last valid index. Accepting must then neither change the text
        // nor close the list.
        host.c().selectCompletion(int(host.c().completionItems().size()));
        host.c().acceptCompletion();
        QCOMPARE(host.editor->text(), u"SELECT * FROM u"_s);
        QVERIFY(host.c().isCompletionVisible());
    }

    void aClickInThePanelAcceptsThatRow()
    {
        test::CompletionHost host;
        host.show();
        host.setMarked(u"SELECT * FROM user‸"_s);
        host.c().openCompletion();
        const int row = int(host.labels().indexOf(u"user_roles"_s));
        QVERIFY(row > 0);
        QListView *list = host.popup()->listView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        QCOMPARE(host.editor->text(), u"SELECT * FROM user_roles"_s);
        QVERIFY(!host.c().isCompletionVisible());
    }

    void aHostControllerGetsTheListInstead()
    {
        test::CompletionHost host;
        SQLCompletionController controller;
        // Set before the list opens: with a controller present the items go to it, and the editor
        // makes no panel of its own.
        host.editor->setCompletionController(&controller);
        host.show();
        host.setMarked(u"SELECT * FROM user‸"_s);
        host.c().openCompletion();
        QVERIFY(host.c().isCompletionVisible());
        QVERIFY(!host.panel());
        QCOMPARE(controller.items(), host.c().completionItems());
        QCOMPARE(controller.selectedIndex(), 0);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(top->objectName() != u"SQLCompletionWindow"_s);

        host.c().selectCompletion(1);
        host.c().refreshCompletion();
        QCOMPARE(controller.selectedIndex(), 1);

        // Copied first, because accepting empties the controller's list.
        const QString second = controller.items().at(1).insertText;
        controller.accept()(1);
        QCOMPARE(host.editor->text(), u"SELECT * FROM "_s + second);
        QVERIFY(controller.items().isEmpty());
        QVERIFY(!host.c().isCompletionVisible());
        QVERIFY(!host.panel());
    }

    void thePanelGoesWithTheEditor()
    {
        // Held by pointer so that the test can destroy the editor and still watch the panel. A
        // QPointer turns null when its object is deleted, which tells destruction from hiding.
        auto host = std::make_unique<test::CompletionHost>();
        host->show();
        host->setMarked(u"SELECT * FROM u‸"_s);
        host->c().openCompletion();
        QPointer<QWidget> panel = host->panel();
        QVERIFY(panel);
        host->c().dismissCompletion();
        QVERIFY(!panel);
        QVERIFY(!host->c().isCompletionVisible());
        host->c().openCompletion();
        panel = host->panel();
        QVERIFY(panel);
        host.reset();
        QVERIFY(!panel);
    }
};

// The macro stands for the program's entry point. The .moc file follows the class because Q_OBJECT
// is used in a .cpp file and the generated code needs the complete definition.
VANTOREL_WIDGET_TEST_MAIN(CompletionTest)
#include "tst_ui_completion.moc"
