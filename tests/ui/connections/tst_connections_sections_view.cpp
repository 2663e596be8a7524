/*
 * Drives the grouped connections view in a shown window and compares what it displays with the
 * state held by ConnectionsHome. SectionsFixture fills the store and builds a ContentView over it;
 * the tests then act through mouse, key, wheel and drag events or through direct calls on home.
 * Item positions can be used once the layout has run, so show() waits for it and tests wait again
 * after changing the layout. Effects that arrive through the event loop, such as redraws after a
 * save and the removal of closed dialogs, are awaited with the QTRY macros, while plain QCOMPARE
 * and QVERIFY demand that the effect is already there.
 */
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionOrdering.h"
#include "core/connections/ConnectionsHome.h"
#include "core/platform/UuidText.h"
#include "core/store/ConnectionGroup.h"
#include "ui/connections/ConnectionGridView.h"
#include "ui/connections/ConnectionSection.h"
#include "ui/connections/ContentView.h"
#include "ui/connections/GroupEditSheet.h"
#include "ui/connections/GroupMenuLabel.h"
#include "ui/connections/SelectionBar.h"
#include "ui/kit/KitColors.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using Marker = ConnectionSection::Marker;
using DragKind = ConnectionsHome::DragKind;

namespace {

// A drag moved over the window as the platform delivers it: each event goes to the widget
// under the point that takes drops, with a leave for the one it moved off.
struct Drag
{
    // The window the drag moves over; its coordinates are the common ground between the widget a
    // caller names and the widget that finally receives the events.
    QWidget *window;
    // Each drag event carries a pointer to this data, so the Drag must outlive the events it
    // sends. With no text given it stays empty, which is how a drag of some other format is
    // imitated.
    QMimeData mime;
    // The widget that got the last enter event, or null before the drag arrives and after it ends.
    // QPointer turns null by itself if a redraw destroys the widget during the drag.
    QPointer<QWidget> current;
    // The last position in the coordinates of current; dropAt() reuses it, so the drop lands
    // exactly where the last move was.
    QPoint local;

    Drag(QWidget *over, const std::optional<QString> &text) : window(over)
    {
        if (text)
            mime.setText(*text);
    }

    // point is in the coordinates of widget.
    void moveTo(QWidget *widget, const QPoint &point)
    {
        // The point goes through window coordinates because the widget that takes the drop may be
        // a child or an ancestor of the one the caller named.
        const QPoint inWindow = widget->mapTo(window, point);
        // childAt() gives the deepest visible child at the point, often a label or button that
        // takes no drops, so the search climbs through the parents to the first one that does.
        QWidget *target = window->childAt(inWindow);
        while (target && !target->acceptDrops())
            target = target->parentWidget();
        QVERIFY(target);
        local = target->mapFrom(window, inWindow);
        // Leave comes before enter, so the old target has let go by the time the new one is told.
        // Moving within the same widget sends neither, just another move event.
        if (target != current) {
            leave();
            current = target;
            QDragEnterEvent enter(local, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
        }
        // A move follows the enter even at the first position, so a target that works out its
        // marker on moves has one straight away.
        QDragMoveEvent move(local, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
    }
    void leave()
    {
        if (!current)
            return;
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(current, &leave);
        // Clearing current makes a second leave() do nothing and makes the next moveTo() send a
        // fresh enter.
        current = nullptr;
    }
    // Returns whether the target accepted the drop. The event starts out ignored, so true means
    // that a handler took it.
    bool dropAt(QWidget *widget, const QPoint &point)
    {
        // When the pointer is already over the same target, this adds a move but no second enter.
        moveTo(widget, point);
        QDropEvent drop(QPointF(local), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(current, &drop);
        // A drop ends the drag without a leave event, so the target has to clear its own marker
        // when it handles the drop.
        current = nullptr;
        return drop.isAccepted();
    }
};

// Whether the widget shows the accent colour at the point, as the drop markers are drawn.
bool accentAt(QWidget *widget, const QPointF &point)
{
    // grab() renders the widget with its children, so a marker drawn over a neighbouring area is
    // seen if the widget passed in contains that area.
    const QImage shot = widget->grab().toImage();
    // The image is in device pixels: at a ratio of 2 the logical point (10, 5) is read at pixel
    // (20, 10).
    const QColor painted = shot.pixelColor((point * shot.devicePixelRatio()).toPoint());
    const QColor accent = KitColors::accent(KitColors::isDark(widget));
    // Hue may differ by up to 11 degrees and saturation must exceed 100 of 255, so a somewhat
    // blended accent still counts. Greys have a saturation of 0 and fail, whatever their hue.
    return std::abs(painted.hue() - accent.hue()) < 12 && painted.saturation() > 100;
}

// Texts of the menu's actions in menu order, with "-" for a separator, so one comparison covers
// both wording and order.
QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Finds an action by its exact text, or returns null. Callers trigger the result directly, so the
// title must match to the character, including the single "…" in "Rename…".
QAction *entry(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Finds a dialog button by its exact text; null if there is none or if the match is not a
// QPushButton. Searching by text also checks the label the user reads.
QPushButton *button(const QMessageBox *box, const QString &title)
{
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == title)
            return qobject_cast<QPushButton *>(candidate);
    }
    return nullptr;
}

// Alpha (a1, a2), Beta (b1), an empty Gamma and Ungrouped (u1), shown as a list.
struct SectionsFixture : test::ConnectionsHomeFixture
{
    std::unique_ptr<ContentView> view;
    ConnectionGroup *alpha = nullptr;
    ConnectionGroup *beta = nullptr;
    ConnectionGroup *gamma = nullptr;
    Connection *a1 = nullptr;
    Connection *a2 = nullptr;
    Connection *b1 = nullptr;
    Connection *u1 = nullptr;

    // The connection sort orders count within a section, which is why a1, b1 and u1 all have 0.
    // Read from top to bottom the list is a1, a2, b1, u1, and the range selection test relies on
    // that order.
    SectionsFixture()
    {
        alpha = addGroup(QStringLiteral("Alpha"), 0);
        beta = addGroup(QStringLiteral("Beta"), 1);
        gamma = addGroup(QStringLiteral("Gamma"), 2);
        a1 = addTo(alpha, QStringLiteral("a1"), 0);
        a2 = addTo(alpha, QStringLiteral("a2"), 1);
        b1 = addTo(beta, QStringLiteral("b1"), 0);
        u1 = addTo(nullptr, QStringLiteral("u1"), 0);
    }
    // The view works on the context, hub and defaults of the base fixture, so it goes first, while
    // they still exist.
    ~SectionsFixture() { view.reset(); }

    // Saves right away, so each group is in the store before a connection is put into it.
    ConnectionGroup *addGroup(const QString &name, qint64 sortOrder)
    {
        auto *group = new ConnectionGroup(name, sortOrder);
        context.insert(group);
        context.save();
        return group;
    }
    // A null group puts the connection into Ungrouped. The shared host contains neither "a2" nor
    // "b1", so filtering on those texts tells the connections apart by name.
    Connection *addTo(ConnectionGroup *group, const QString &name, qint64 sortOrder)
    {
        Connection *connection = add(name, QStringLiteral("db.example.com"), sortOrder);
        connection->setGroup(group);
        context.save();
        return connection;
    }

    // Builds the view over what the store holds by now; tests that need many connections add them
    // first.
    void show(ConnectionsViewMode mode = ConnectionsViewMode::list)
    {
        // The mode is stored before the view is built, so the view finds it in the defaults when
        // it starts.
        defaults.setValue(ConnectionsHome::kViewModeKey, rawValue(mode));
        view = std::make_unique<ContentView>(context, hub, defaults, launcher());
        // The fixed size keeps the geometry repeatable: at 900 pixels high the four small sections
        // fit, while thirty more rows overflow the column.
        view->resize(1000, 900);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Clicks and drags take their positions from item rectangles, so nothing may continue
        // until these are valid.
        QTRY_VERIFY(laidOut());
    }
    // True once each item of each section has a valid rectangle. An empty section such as Gamma
    // passes at once, and collapsed sections are checked as well.
    bool laidOut() const
    {
        for (const ConnectionSection *section : view->sections()) {
            for (const ConnectionCardItem &item : section->grid()->items()) {
                if (!section->grid()->itemRect(item.connection->id()).isValid())
                    return false;
            }
        }
        return true;
    }
    // Every section as tall as its content, after a change of layout or collapsing.
    bool settled() const
    {
        for (const ConnectionSection *section : view->sections()) {
            // A section whose height depends on its width is asked for the height at its present
            // width; the size hint would be measured at another width.
            const int wanted = section->hasHeightForWidth()
                ? section->heightForWidth(section->width())
                : section->sizeHint().height();
            if (section->height() != wanted)
                return false;
            // A collapsed section hides its grid, whose height then says nothing, so the content
            // height is compared for visible grids.
            const ConnectionGridView *grid = section->grid();
            if (grid->isVisible() && grid->height() != grid->contentHeight(grid->width()))
                return false;
        }
        return laidOut();
    }
    // Key presses depend on focus, and focus needs an active window; being exposed, as show()
    // ensures, is not enough.
    void activate()
    {
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

    ConnectionsHome &home() const { return view->home(); }
    // A null group stands for Ungrouped. The result is null while the section is not shown, for
    // example when the filter leaves it out.
    ConnectionSection *section(const ConnectionGroup *group) const
    {
        return view->section(ConnectionOrdering::sectionKey(group));
    }
    // Looks the section up by the connection's present group, so after a move it returns the new
    // section.
    ConnectionSection *sectionOf(const Connection *connection) const
    {
        return section(connection->group());
    }
    // Each header as "title|count", for example "Alpha|2 connections", in the order of the view's
    // sections. It reads the labels themselves, so it shows what has been redrawn and not just
    // what the store holds.
    QStringList titles() const
    {
        QStringList shown;
        for (const ConnectionSection *section : view->sections())
            shown.append(section->titleLabel()->text() + u'|' + section->countLabel()->text());
        return shown;
    }
    // The order as home holds it. It can change before the headers do, so a test of the display
    // has to compare titles as well.
    QStringList groupOrder() const
    {
        QStringList names;
        for (const ConnectionGroup *group : home().groups())
            names.append(group->name());
        return names;
    }
    // Names in display order, worked out from home's connections by ConnectionOrdering and not
    // read from the widgets.
    QStringList namesIn(const ConnectionGroup *group) const
    {
        QStringList names;
        for (const Connection *connection :
             ConnectionOrdering::sectionConnections(home().connections(), group))
            names.append(connection->name());
        return names;
    }
    // The centre of the connection's card or row, in its grid's viewport.
    QPoint centreOf(const Connection *connection) const
    {
        // Needs a laid out item that its section shows. After a move or a change of view mode,
        // wait for laidOut() or settled() before asking.
        return sectionOf(connection)->grid()->itemRect(connection->id()).center();
    }
    void click(const Connection *connection, Qt::KeyboardModifiers modifiers = {})
    {
        // The event goes to the viewport because that is the part of a scroll area that receives
        // the mouse, and item rectangles are in its coordinates.
        QTest::mouseClick(sectionOf(connection)->grid()->viewport(), Qt::LeftButton, modifiers,
                          centreOf(connection));
    }
    // A point of the section outside its header and cards: its bottom padding.
    static QPoint besideTheCards(const ConnectionSection *section)
    {
        // In a section 600 wide and 120 tall this is (300, 117), three pixels above the lower
        // edge.
        return QPoint(section->width() / 2, section->height() - 3);
    }
    static QPoint onTheHeader(const ConnectionSection *section)
    {
        // geometry() is relative to the header's parent, so the point fits the section as long as
        // the header is placed directly in it.
        return section->header()->geometry().center();
    }
};

} // namespace

// Each test builds its own SectionsFixture, so it can delete groups or leave things selected
// without tidying up. A slot ending in _data supplies the rows for the test of the same name,
// which Qt Test then runs once per row.
class ConnectionsSectionsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headersFollowTheGroupsAndTheFilter()
    {
        SectionsFixture f;
        f.show();
        // The view has a single grid of its own for the case without groups; while sections are
        // shown it must stay hidden, or connections would appear twice.
        QVERIFY(f.view->grid()->isHidden());
        QCOMPARE(f.titles(),
                 (QStringList {"Alpha|2 connections", "Beta|1 connection", "Gamma|0 connections",
                               "Ungrouped|1 connection"}));
        ConnectionSection *alpha = f.section(f.alpha);
        ConnectionSection *ungrouped = f.section(nullptr);
        QVERIFY(alpha->dragHandle()->isVisible());
        QCOMPARE(alpha->dragHandle()->toolTip(), QStringLiteral("Drag to reorder"));
        QVERIFY(alpha->menuButton()->isVisible());
        QCOMPARE(alpha->menuButton()->toolTip(), QStringLiteral("Rename or delete group"));
        QCOMPARE(alpha->menuButton()->size(), QSize(26, 22));
        // Ungrouped is no stored group, so there is nothing to reorder, rename or delete and its
        // handle and menu button are hidden.
        QVERIFY(ungrouped->dragHandle()->isHidden());
        QVERIFY(ungrouped->menuButton()->isHidden());
        // The sections stand in the group order, each listing its own connections.
        QVERIFY(alpha->y() < f.section(f.beta)->y());
        QVERIFY(f.section(f.gamma)->y() < ungrouped->y());
        QCOMPARE(alpha->grid()->items().size(), 2);
        // With two items the first carries isFirst and the last isLast; the flags are per section,
        // not for the whole list.
        QVERIFY(alpha->grid()->items().first().isFirst);
        QVERIFY(alpha->grid()->items().last().isLast);

        // Collapsing keeps the header and its count.
        QTest::mouseClick(alpha->collapseButton(), Qt::LeftButton);
        QVERIFY(alpha->grid()->isHidden());
        QCOMPARE(alpha->collapseButton()->accessibleName(), QStringLiteral("Expand"));
        QCOMPARE(alpha->countLabel()->text(), QStringLiteral("2 connections"));
        QTest::mouseClick(alpha->collapseButton(), Qt::LeftButton);
        QVERIFY(alpha->grid()->isVisible());

        // Filtering leaves out the groups with nothing that matches.
        f.view->filterEdit()->setFocus();
        QTest::keyClicks(f.view->filterEdit(), QStringLiteral("a2"));
        // Compared without waiting, so the filter has to take effect as the text is typed. The
        // count follows the filter too: one of Alpha's two connections matches.
        QCOMPARE(f.titles(), QStringList {"Alpha|1 connection"});
        f.view->filterEdit()->clear();
        // Sets the empty text on home directly as well, so the check below does not depend on how
        // the cleared field passes it on.
        f.home().setSearchText({});
        QCOMPARE(f.view->sections().size(), 4);

        // Without groups the connections stand alone, with no header.
        for (ConnectionGroup *group : {f.alpha, f.beta, f.gamma})
            f.home().deleteGroup(*group);
        // The sections go when the last group does, even though connections remain.
        QTRY_VERIFY(f.view->sections().isEmpty());
        QVERIFY(f.view->grid()->isVisible());
        // All four connections are still there: deleting a group releases its connections and does
        // not delete them.
        QCOMPARE(f.view->grid()->items().size(), 4);
    }

    // "where" picks the point: the header, the bottom padding, the padding of a section collapsed
    // first, or b1's card. "taken" is whether the drop event is accepted; "groups" and "beta" are
    // the group order and Beta's connections afterwards.
    void dropsOnSections_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("beta");
        QTest::addColumn<int>("dragKindAfter");
        const QStringList unmoved {"Alpha", "Beta", "Gamma"};
        const QStringList betaAsIs {"b1"};
        // The rows hold the drag kind as an int, with -1 for no kind left; the test tells the two
        // apart by the sign.
        const int none = -1;
        // A group dropped on another goes in front of it: Gamma on Beta turns Alpha, Beta, Gamma
        // into Alpha, Gamma, Beta.
        QTest::newRow("group on a group's header")
            << "group Gamma"
            << "Beta"
            << "header" << true << QStringList {"Alpha", "Gamma", "Beta"} << betaAsIs << none;
        // Ungrouped stays last, so a group dropped on it becomes the last of the real groups:
        // Alpha moves behind Gamma.
        QTest::newRow("group on Ungrouped")
            << "group Alpha"
            << "Ungrouped"
            << "beside" << true << QStringList {"Beta", "Gamma", "Alpha"} << betaAsIs << none;
        // Dropping a group on itself is accepted although it changes nothing, so the drag still
        // ends and its kind is cleared.
        QTest::newRow("group on its own section")
            << "group Beta"
            << "Beta"
            << "header" << true << unmoved << betaAsIs << none;
        // A connection dropped on the section and not on a card is added at the end, so a1 comes
        // after b1.
        QTest::newRow("connection beside the cards")
            << "a1"
            << "Beta"
            << "beside" << true << unmoved << QStringList {"b1", "a1"} << none;
        QTest::newRow("connection on a header")
            << "u1"
            << "Beta"
            << "header" << true << unmoved << QStringList {"b1", "u1"} << none;
        QTest::newRow("connection on a collapsed section")
            << "a2"
            << "Beta"
            << "collapsed" << true << unmoved << QStringList {"b1", "a2"} << none;
        // On a card the connection goes in front of that card, so a2 comes before b1; the padding
        // of the same section would have put it after.
        QTest::newRow("connection on a card")
            << "a2"
            << "Beta"
            << "card" << true << unmoved << QStringList {"a2", "b1"} << none;
        // The card refuses a group and the kind stays until the next drag.
        QTest::newRow("group on a card")
            << "group Alpha"
            << "Beta"
            << "card" << false << unmoved << betaAsIs << int(DragKind::group);
        // The section takes text in while hovering and reads it at the drop. Text that names
        // neither a group nor a connection is refused, but the kind is cleared all the same.
        QTest::newRow("unreadable text") << "text"
                                         << "Beta"
                                         << "beside" << false << unmoved << betaAsIs << none;
        // Only text is taken: the drag ends elsewhere and its kind stays.
        QTest::newRow("no text") << "nothing"
                                 << "Beta"
                                 << "header" << false << unmoved << betaAsIs
                                 << int(DragKind::connection);
    }

    void dropsOnSections()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QString, where);
        QFETCH(bool, taken);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, beta);
        QFETCH(int, dragKindAfter);
        SectionsFixture f;
        f.show();
        // Ungrouped maps to null, and value() also returns null for an unknown name, so a misspelt
        // name in a row would silently mean Ungrouped.
        const QHash<QString, ConnectionGroup *> byName {
            {"Alpha", f.alpha}, {"Beta", f.beta}, {"Gamma", f.gamma}, {"Ungrouped", nullptr}};
        const QHash<QString, Connection *> connections {
            {"a1", f.a1}, {"a2", f.a2}, {"b1", f.b1}, {"u1", f.u1}};

        // The drag starts where the platform would ask for its payload.
        std::optional<QString> payload;
        if (dragged.startsWith(u"group ")) {
            // "group Gamma" without its first six characters gives "Gamma". Besides returning the
            // payload, dragData() sets the drag kind on home, just as at the start of a real drag;
            // the caller owns the returned data.
            std::unique_ptr<QMimeData> data(f.section(byName.value(dragged.mid(6)))->dragData());
            payload = data->text();
        } else if (connections.contains(dragged)) {
            // Goes through the grid that shows the connection, because rows count within one
            // section: a2 is row 1 of Alpha.
            ConnectionGridView *grid = f.sectionOf(connections.value(dragged))->grid();
            std::unique_ptr<QMimeData> data(
                grid->dragData(*grid->rowOf(connections.value(dragged)->id())));
            payload = data->text();
        } else {
            // A kind left from an earlier drag, which any section drop clears.
            f.home().setDragKind(DragKind::connection);
            if (dragged == u"text")
                payload = QStringLiteral("not a connection");
        }

        // Looked up after the payload is made and before any collapsing, so the same section
        // widget serves for the whole drag.
        ConnectionSection *section = f.section(byName.value(target));
        if (where == u"collapsed")
            QTest::mouseClick(section->collapseButton(), Qt::LeftButton);
        Drag drag(f.view.get(), payload);
        bool dropped = false;
        if (where == u"card") {
            // Aims at b1, so a row that says "card" must have Beta as its target.
            dropped = drag.dropAt(section->grid()->viewport(), f.centreOf(f.b1));
        } else {
            const QPoint point = where == u"header" ? SectionsFixture::onTheHeader(section)
                                                    : SectionsFixture::besideTheCards(section);
            // Hovers first, so the highlighted section can be checked before the drop clears it.
            drag.moveTo(section, point);
            if (payload)
                QCOMPARE(f.home().targetedSection(), std::optional<QString>(section->key()));
            dropped = drag.dropAt(section, point);
        }
        QCOMPARE(dropped, taken);
        // Whether taken or refused, a drop must leave no section highlighted.
        QVERIFY(!f.home().targetedSection());
        QCOMPARE(f.home().dragKind().has_value(), dragKindAfter >= 0);
        if (dragKindAfter >= 0)
            QCOMPARE(int(*f.home().dragKind()), dragKindAfter);
        // Home's order and Beta's contents have to be right at once; the headers may follow later.
        QCOMPARE(f.groupOrder(), groups);
        QCOMPARE(f.namesIn(f.beta), beta);
        // The sections are drawn again in the new order.
        QTRY_COMPARE(f.view->sections().first()->titleLabel()->text(), groups.first());
    }

    void markersFollowTheDrag_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("marker");
        QTest::newRow("a group") << int(DragKind::group) << int(Marker::group);
        QTest::newRow("a connection") << int(DragKind::connection) << int(Marker::connection);
    }

    void markersFollowTheDrag()
    {
        QFETCH(int, kind);
        QFETCH(int, marker);
        SectionsFixture f;
        f.show();
        // No dragData() is called here, so the kind is set by hand. The payload is not a valid
        // one, which shows that the marker follows the kind and not the text.
        f.home().setDragKind(DragKind(kind));
        ConnectionSection *beta = f.section(f.beta);
        ConnectionSection *gamma = f.section(f.gamma);
        Drag drag(f.view.get(), QStringLiteral("payload"));
        drag.moveTo(beta, SectionsFixture::onTheHeader(beta));
        QCOMPARE(beta->marker(), Marker(marker));
        QCOMPARE(gamma->marker(), Marker::none);

        // The marker is drawn in the accent colour where it lies: above the section for a
        // group, along its bottom for a connection.
        QWidget *column = beta->parentWidget();
        // markerRect() is in the section's coordinates. A group's marker lies above the section
        // and so outside it, which is why the rectangle is moved into the parent column and the
        // column is the widget grabbed.
        const QRectF rect = beta->markerRect(Marker(marker)).translated(beta->pos());
        QVERIFY(accentAt(column, rect.center()));
        if (Marker(marker) == Marker::group)
            QVERIFY(rect.bottom() < beta->y());

        // Moving on to a neighbour: the drop leaves one and enters the other, which keeps it.
        drag.moveTo(gamma, SectionsFixture::onTheHeader(gamma));
        // The leave sent to Beta comes before the enter sent to Gamma, so Beta clearing its
        // highlight must not wipe out Gamma's.
        QCOMPARE(f.home().targetedSection(), std::optional<QString>(gamma->key()));
        QCOMPARE(gamma->marker(), Marker(marker));
        QCOMPARE(beta->marker(), Marker::none);

        // Over a card the card is the target, not its section.
        drag.moveTo(f.section(f.alpha)->grid()->viewport(), f.centreOf(f.a1));
        QVERIFY(!f.home().targetedSection());
        // a1 is the first item of Alpha, hence row 0.
        QCOMPARE(f.section(f.alpha)->grid()->targetedRow(), std::optional<int>(0));
        drag.leave();
        QVERIFY(!f.home().targetedSection());
    }

    // The marker before a card of the first column reaches out of its grid into the padding.
    void cardMarkerBesideTheFirstColumn()
    {
        SectionsFixture f;
        f.show(ConnectionsViewMode::cards);
        // Ungrouped holds just u1, so row 0 is u1. Dragging it over Alpha makes this a move
        // between sections.
        ConnectionGridView *grid = f.section(nullptr)->grid();
        std::unique_ptr<QMimeData> data(grid->dragData(0));
        Drag drag(f.view.get(), data->text());
        ConnectionGridView *alpha = f.section(f.alpha)->grid();
        drag.moveTo(alpha->viewport(), f.centreOf(f.a1));
        const std::optional<QRectF> marker = alpha->dropMarkerRect();
        QVERIFY(marker);
        // The marker is in viewport coordinates, where a right edge below 0 means that it lies
        // wholly to the left of the grid.
        QVERIFY(marker->right() < 0);
        QWidget *column = f.section(f.alpha)->parentWidget();
        // A picture of the grid would not contain the marker, so it is looked for in the column
        // around the sections.
        QVERIFY(accentAt(column, alpha->viewport()->mapTo(column, marker->center().toPoint())));
        drag.leave();
        QVERIFY(!alpha->dropMarkerRect());
    }

    // The column scrolls, also with the pointer over the cards: a grid scrolls nothing itself.
    void wheelOverCardsScrollsTheColumn()
    {
        SectionsFixture f;
        // Sort orders 1 to 30 put these after b1, which has 0. They are added before show(), so
        // the first layout already overflows the window.
        for (int at = 0; at < 30; ++at)
            f.addTo(f.beta, QStringLiteral("more %1").arg(at), at + 1);
        f.show();
        QScrollBar *bar = f.view->scrollArea()->verticalScrollBar();
        // Guards the test itself: with nothing to scroll, the checks below would prove nothing.
        QVERIFY(bar->maximum() > 0);
        QWidget *viewport = f.section(f.alpha)->grid()->viewport();
        const QPoint point = f.centreOf(f.a1);
        // An angle delta of 120 is one notch of a usual wheel, and a negative value scrolls down,
        // so this is two notches down with no pixel delta.
        QWheelEvent wheel(point, viewport->mapToGlobal(point), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QVERIFY(bar->value() > 0);
        // The grid's own bar stays at 0, so the wheel event has moved on to the column and was not
        // used up on the way.
        QCOMPARE(f.section(f.alpha)->grid()->verticalScrollBar()->value(), 0);
    }

    // A drag held near the bottom of the list scrolls it, and stops when it leaves.
    void dragNearTheEdgeScrolls()
    {
        SectionsFixture f;
        for (int at = 0; at < 30; ++at)
            f.addTo(f.beta, QStringLiteral("more %1").arg(at), at + 1);
        f.show();
        QScrollBar *bar = f.view->scrollArea()->verticalScrollBar();
        QWidget *viewport = f.view->scrollArea()->viewport();
        Drag drag(f.view.get(), uuidText(f.a1->id()));
        // Four pixels above the lower edge of the visible part, so in a viewport 800 high y is
        // 796. A single move is sent: the scrolling has to go on by itself while the pointer
        // rests.
        drag.moveTo(viewport, QPoint(viewport->width() / 2, viewport->height() - 4));
        QTRY_VERIFY(bar->value() > 0);
        drag.leave();
        const int stopped = bar->value();
        // Three ticks are long enough for a timer that was still running to move the bar again.
        QTest::qWait(3 * ContentView::kDragScrollTickMs);
        QCOMPARE(bar->value(), stopped);
    }

    void payloadsOfHeadersAndItems()
    {
        SectionsFixture f;
        f.show();
        std::unique_ptr<QMimeData> group(f.section(f.beta)->dragData());
        // A group's payload has the prefix "group:", a connection's is the bare id. The drop tells
        // the two apart by this text.
        QCOMPARE(group->text(), QStringLiteral("group:") + uuidText(f.beta->id()));
        // Making the payload also records the kind on home, which the markers need before any drop
        // has read the text.
        QCOMPARE(f.home().dragKind(), std::optional<DragKind>(DragKind::group));
        // Ungrouped has no group to drag.
        QVERIFY(!f.section(nullptr)->dragData());

        ConnectionGridView *grid = f.section(f.alpha)->grid();
        std::unique_ptr<QMimeData> item(grid->dragData(*grid->rowOf(f.a2->id())));
        QCOMPARE(item->text(), uuidText(f.a2->id()));
        QCOMPARE(f.home().dragKind(), std::optional<DragKind>(DragKind::connection));
        // The first item is a1, while a2 is the one dragged: each card is told that a connection
        // is on its way, not just the source.
        QVERIFY(grid->items().first().isConnectionDrag);
    }

    void clicksSelectAndTheBarActs()
    {
        SectionsFixture f;
        f.show();
        QVERIFY(f.view->selectionBar()->isHidden());
        f.click(f.a2, Qt::ControlModifier);
        // Shift selects the range from the last clicked item across section borders. From a2 to u1
        // that is a2, b1 and u1, and the empty Gamma adds nothing.
        f.click(f.u1, Qt::ShiftModifier);
        QCOMPARE(f.home().selection(), (QSet<QUuid> {f.a2->id(), f.b1->id(), f.u1->id()}));
        QVERIFY(f.view->selectionBar()->isVisible());
        QCOMPARE(f.view->selectionBar()->countLabel()->text(), QStringLiteral("3 selected"));
        QCOMPARE(f.view->selectionBar()->clearButton()->toolTip(),
                 QStringLiteral("Clear selection (Esc)"));
        QCOMPARE(f.view->selectionBar()->deleteButton()->toolTip(),
                 QStringLiteral("Delete selected (Ctrl+Backspace)"));
        // Every item shows its dot while anything is selected.
        QVERIFY(f.section(f.alpha)->grid()->items().first().selectionActive);

        // The bar takes the strip from the copy message.
        f.home().showCopyConfirmation(QStringLiteral("URL copied to clipboard"));
        QVERIFY(f.view->copyToast()->isHidden());

        QMenu *move = f.view->selectionBar()->moveMenu();
        QCOMPARE(menuTitles(move), (QStringList {"Alpha", "Beta", "Gamma", "Ungrouped"}));
        // One action moves all three selected connections and then ends the selection, which hides
        // the bar.
        entry(move, QStringLiteral("Gamma"))->trigger();
        QCOMPARE(f.namesIn(f.gamma).size(), 3);
        QVERIFY(f.home().selection().isEmpty());
        QVERIFY(f.view->selectionBar()->isHidden());
        // Index 2 is Gamma's place in the header order, which the move leaves as it was.
        QTRY_COMPARE(f.titles().at(2), QStringLiteral("Gamma|3 connections"));

        // With a selection every dot shows, and a click on one toggles its connection.
        QTRY_VERIFY(f.laidOut());
        f.click(f.a1, Qt::ControlModifier);
        // u1 is in Gamma by now; sectionOf() follows its group, so the row is taken from there.
        const QRect row = f.sectionOf(f.u1)->grid()->itemRect(f.u1->id());
        // The click lands 23 pixels in from the row's left edge and uses no modifier. It adds u1
        // and keeps a1, so the dot toggles where a click elsewhere on the row might not.
        QTest::mouseClick(f.sectionOf(f.u1)->grid()->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + 14 + 9, row.center().y()));
        QCOMPARE(f.home().selection(), (QSet<QUuid> {f.a1->id(), f.u1->id()}));
        QTest::mouseClick(f.view->selectionBar()->clearButton(), Qt::LeftButton);
        QVERIFY(f.home().selection().isEmpty());
        // The message asked for while the bar was showing was held back, not dropped, and appears
        // once the selection is gone.
        QVERIFY(f.view->copyToast()->isVisible());
    }

    // "selected" starts the row with b1 selected, and "dialog" is whether the key must ask for
    // confirmation. "filterAfter" is the selected text for Ctrl+A and the whole text for the other
    // keys.
    void selectionKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("selectionAfter");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("filterAfter");
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("select all")
            << "list" << false << int(Qt::Key_A) << ctrl << 4 << false << "";
        QTest::newRow("escape clears")
            << "list" << true << int(Qt::Key_Escape) << 0 << 0 << false << "";
        QTest::newRow("escape, nothing selected")
            << "list" << false << int(Qt::Key_Escape) << 0 << 0 << false << "";
        // Asking does not delete: the selection still has its one connection while the dialog is
        // open.
        QTest::newRow("delete asks")
            << "list" << true << int(Qt::Key_Backspace) << ctrl << 1 << true << "";
        QTest::newRow("ctrl+delete asks")
            << "list" << true << int(Qt::Key_Delete) << ctrl << 1 << true << "";
        QTest::newRow("delete, nothing selected")
            << "list" << false << int(Qt::Key_Backspace) << ctrl << 0 << false << "";
        // In the filter field the keys edit its text.
        QTest::newRow("select all in the filter")
            << "filter" << true << int(Qt::Key_A) << ctrl << 1 << false << "db exa";
        // Ctrl+Backspace removes the word before the cursor, so "db exa" becomes "db ", and b1
        // stays selected without any question.
        QTest::newRow("delete in the filter")
            << "filter" << true << int(Qt::Key_Backspace) << ctrl << 1 << false << "db ";
        QTest::newRow("escape in the filter")
            << "filter" << true << int(Qt::Key_Escape) << 0 << 1 << false << "db exa";
    }

    void selectionKeys()
    {
        QFETCH(QString, focus);
        QFETCH(bool, selected);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, selectionAfter);
        QFETCH(bool, dialog);
        QFETCH(QString, filterAfter);
        SectionsFixture f;
        f.show();
        f.activate();
        if (selected)
            f.click(f.b1, Qt::ControlModifier);
        // The key goes to Alpha although the selected b1 is in Beta, because the selection belongs
        // to the whole view and not to the section with the focus.
        QWidget *target = f.section(f.alpha)->grid()->viewport();
        if (focus == u"filter") {
            f.view->filterEdit()->setFocus();
            QTest::keyClicks(f.view->filterEdit(), QStringLiteral("db exa"));
            target = f.view->filterEdit();
        } else {
            f.section(f.alpha)->grid()->setFocus();
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.home().selection().size(), selectionAfter);
        QCOMPARE(f.home().showingBulkDeleteConfirm(), dialog);
        // The flag on home and the dialog itself must agree, or one could remain without the
        // other.
        QCOMPARE(f.view->bulkDeleteDialog() != nullptr, dialog);
        if (focus == u"filter") {
            // Ctrl+A leaves the text as it was, so the selected part is what shows that the field
            // handled the key.
            if (key == Qt::Key_A)
                QCOMPARE(f.view->filterEdit()->selectedText(), filterAfter);
            else
                QCOMPARE(f.view->filterEdit()->text(), filterAfter);
        }
    }

    void bulkDeletionDialog_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("one") << 1 << "Delete 1 connection?";
        QTest::newRow("two") << 2 << "Delete 2 connections?";
    }

    void bulkDeletionDialog()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        SectionsFixture f;
        f.show();
        f.click(f.a1, Qt::ControlModifier);
        if (count == 2)
            f.click(f.u1, Qt::ControlModifier);
        // The dialog has to exist as soon as the click returns, since it is fetched and used
        // without waiting.
        QTest::mouseClick(f.view->selectionBar()->deleteButton(), Qt::LeftButton);
        QMessageBox *box = f.view->bulkDeleteDialog();
        QVERIFY(box);
        QCOMPARE(box->text(), title);
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This also removes their saved passwords and query history. "
                                "This can't be undone."));
        QVERIFY(button(box, QStringLiteral("Delete")));

        // Cancel keeps the selection.
        button(box, QStringLiteral("Cancel"))->click();
        QVERIFY(!f.home().showingBulkDeleteConfirm());
        // The flag is cleared at once, but the dialog object may go a little later, so its end is
        // awaited.
        QTRY_VERIFY(!f.view->bulkDeleteDialog());
        QCOMPARE(f.home().selection().size(), count);

        // Closing it another way clears the flag as well.
        f.home().requestBulkDelete();
        QVERIFY(f.view->bulkDeleteDialog());
        // reject() is what Escape or closing the window leads to, with no button clicked.
        f.view->bulkDeleteDialog()->reject();
        QVERIFY(!f.home().showingBulkDeleteConfirm());

        f.home().requestBulkDelete();
        // The dialog is fetched anew, because each request brings its own and the box used above
        // is gone.
        button(f.view->bulkDeleteDialog(), QStringLiteral("Delete"))->click();
        // Of the four connections, three remain after deleting one and two after deleting two.
        QTRY_COMPARE(f.home().connections().size(), 4 - count);
        QVERIFY(f.home().selection().isEmpty());
        QVERIFY(!f.home().showingBulkDeleteConfirm());
        QTRY_VERIFY(!f.view->bulkDeleteDialog());
        QTRY_VERIFY(f.view->selectionBar()->isHidden());
    }

    void sectionsTheFilterHidesComeBackAsTheyWere()
    {
        SectionsFixture f;
        f.show();
        // QPointer tells a section that is merely hidden from one that is destroyed: it keeps its
        // value in the first case and turns null in the second.
        const QPointer<ConnectionSection> alpha = f.section(f.alpha);
        const QPointer<ConnectionSection> beta = f.section(f.beta);
        const QPointer<ConnectionSection> gamma = f.section(f.gamma);
        f.home().setSearchText(QStringLiteral("a2"));
        QCOMPARE(f.titles(), QStringList {"Alpha|1 connection"});
        QVERIFY(!f.section(f.beta));
        // section() no longer finds Beta, yet its widget lives on out of sight, ready to be shown
        // again.
        QVERIFY(beta && beta->isHidden());

        // Another text brings the hidden section back, listing what matches now.
        f.home().setSearchText(QStringLiteral("b1"));
        QCOMPARE(f.titles(), QStringList {"Beta|1 connection"});
        // The very same widget returns, so state it holds is not lost through filtering.
        QCOMPARE(f.section(f.beta), beta.data());
        QVERIFY(beta->isVisible());
        QCOMPARE(beta->grid()->items().size(), 1);
        QCOMPARE(beta->grid()->items().first().connection.data(), f.b1);
        // The section was hidden during the last layout, so its height and item rectangles have to
        // be worked out again before they can be checked.
        QTRY_VERIFY(f.settled());
        QVERIFY(beta->grid()->itemRect(f.b1->id()).isValid());

        // A group deleted while the filter hides it is gone once the filter is cleared.
        f.home().deleteGroup(*f.gamma);
        f.home().setSearchText({});
        QCOMPARE(f.titles(),
                 (QStringList {"Alpha|2 connections", "Beta|1 connection",
                               "Ungrouped|1 connection"}));
        QCOMPARE(f.section(f.alpha), alpha.data());
        QCOMPARE(alpha->grid()->items().size(), 2);
        // The widget is removed through the event loop, so its end is awaited.
        QTRY_VERIFY(gamma.isNull());
        QTRY_VERIFY(f.settled());
        // Sections that came back must stand in group order again and not in the order in which
        // they were shown.
        QVERIFY(alpha->y() < beta->y() && beta->y() < f.section(nullptr)->y());
    }

    // A section kept from one redraw to the next shows what changed in between, and only that.
    void aKeptSectionFollowsItsGroup()
    {
        SectionsFixture f;
        f.show();
        const QPointer<ConnectionSection> alpha = f.section(f.alpha);
        // The filter stays on during the changes below, so they have to reach the section while
        // its contents are filtered.
        f.home().setSearchText(QStringLiteral("a"));
        QCOMPARE(f.titles().first(), QStringLiteral("Alpha|2 connections"));

        // Changed on the stored objects and not through home, so the view has to notice the save
        // by itself.
        f.alpha->setName(QStringLiteral("Alpha renamed"));
        f.context.save();
        QTRY_COMPARE(f.titles().first(), QStringLiteral("Alpha renamed|2 connections"));
        f.a2->setGroup(f.beta);
        f.context.save();
        QTRY_COMPARE(f.titles().first(), QStringLiteral("Alpha renamed|1 connection"));
        // Collapsing goes by section key and not by widget, and here it happens while the filter
        // is on.
        f.home().toggleCollapsed(alpha->key());
        QCOMPARE(alpha->collapseButton()->accessibleName(), QStringLiteral("Expand"));
        QVERIFY(alpha->grid()->isHidden());
        f.home().setSearchText({});
        QCOMPARE(f.section(f.alpha), alpha.data());
        // The button is named after what a click would do, so "Expand" means that the section is
        // still collapsed after the filter has gone.
        QCOMPARE(alpha->collapseButton()->accessibleName(), QStringLiteral("Expand"));
        QVERIFY(alpha->grid()->isHidden());
        f.home().toggleCollapsed(alpha->key());
        QCOMPARE(alpha->collapseButton()->accessibleName(), QStringLiteral("Collapse"));
        QVERIFY(alpha->grid()->isVisible());
        // Beta has two connections now, its own b1 and the a2 moved into it.
        QCOMPARE(f.titles(),
                 (QStringList {"Alpha renamed|1 connection", "Beta|2 connections",
                               "Gamma|0 connections", "Ungrouped|1 connection"}));
    }

    void groupMenuOpensFromItsButton_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("pointer press") << true;
        // As assistive tools press it: a click, with no pointer.
        QTest::newRow("click") << false;
    }

    void groupMenuOpensFromItsButton()
    {
        QFETCH(bool, pressed);
        SectionsFixture f;
        f.show();
        ConnectionSection *alpha = f.section(f.alpha);
        QPointer<QMenu> shown;
        QStringList titles;
        // Set before the menu opens, because an open menu can run an event loop of its own and
        // hold up the press. The timer then fires inside that loop and closes the menu; if nothing
        // blocks, the wait below lets it run. It captures locals by reference, so it must fire
        // before the test returns.
        QTimer::singleShot(0, this, [&] {
            shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (shown) {
                titles = menuTitles(shown);
                shown->close();
            }
        });
        if (pressed) {
            QTest::mousePress(alpha->menuButton(), Qt::LeftButton);
            QTest::mouseRelease(alpha->menuButton(), Qt::LeftButton);
        } else {
            // click() sends no pointer events, so a menu tied to the mouse press alone would not
            // open here.
            alpha->menuButton()->click();
        }
        QTRY_VERIFY(shown);
        QCOMPARE(titles, (QStringList {"Rename…", "Delete Group"}));
        // The popup that appeared must be the section's own menu, the one the next test triggers
        // without opening it.
        QCOMPARE(alpha->groupMenu(), shown.data());
    }

    void groupMenuAndItsDialog()
    {
        SectionsFixture f;
        f.show();
        ConnectionSection *alpha = f.section(f.alpha);
        QMenu *menu = alpha->groupMenu();
        QCOMPARE(menuTitles(menu), (QStringList {"Rename…", "Delete Group"}));
        QCOMPARE(alpha->menuButton()->menu(), menu);

        entry(menu, QStringLiteral("Rename…"))->trigger();
        QVERIFY(f.home().groupSheet());
        QCOMPARE(f.home().groupSheet()->kind, GroupEditMode::Kind::rename);
        QCOMPARE(f.home().groupSheet()->group, f.alpha);
        QVERIFY(f.view->groupSheet());
        // Clearing the state on home ends the renaming before the deletion is tried, so the two do
        // not overlap.
        f.home().setGroupSheet(std::nullopt);

        entry(menu, QStringLiteral("Delete Group"))->trigger();
        QCOMPARE(f.home().groupPendingDelete(), f.alpha);
        QMessageBox *box = f.view->groupDeleteDialog();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete group?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Its connections move to Ungrouped — they are not deleted."));
        QVERIFY(button(box, QStringLiteral("Delete “Alpha”")));
        button(box, QStringLiteral("Cancel"))->click();
        // Cancel clears the pending group at once and leaves all three groups in place.
        QVERIFY(!f.home().groupPendingDelete());
        QCOMPARE(f.home().groups().size(), 3);

        // Escape closes it too, and clears what it asked about.
        entry(menu, QStringLiteral("Delete Group"))->trigger();
        QTest::keyClick(f.view->groupDeleteDialog(), Qt::Key_Escape);
        QVERIFY(!f.home().groupPendingDelete());

        entry(menu, QStringLiteral("Delete Group"))->trigger();
        button(f.view->groupDeleteDialog(), QStringLiteral("Delete “Alpha”"))->click();
        QTRY_COMPARE(f.groupOrder(), (QStringList {"Beta", "Gamma"}));
        QVERIFY(!f.home().groupPendingDelete());
        QTRY_VERIFY(!f.view->groupDeleteDialog());
        // Alpha's a1 and a2 join u1, which makes three, and no connection is lost with the group.
        QTRY_COMPARE(f.titles().last(), QStringLiteral("Ungrouped|3 connections"));
    }

    void gallery_data() { test::addSchemeRows(); }

    // Sections (one collapsed), a drop marker, the selection bar and both dialogs.
    void gallery()
    {
        // Applied before the view is built, so the widgets start with the colours of this row. The
        // returned flag goes to each saved picture.
        const bool dark = test::applySchemeRow();
        const QString dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
        SectionsFixture f;
        f.b1->setThemeID(QStringLiteral("emerald"));
        f.u1->setReadOnly(true);
        f.context.save();
        f.show();
        f.home().toggleCollapsed(f.section(f.beta)->key());
        // Collapsing changes the heights, and a picture taken before they settle would show the
        // old layout.
        QTRY_VERIFY(f.settled());
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-sections"), dark));

        f.home().setViewMode(ConnectionsViewMode::cards);
        QTRY_VERIFY(f.settled());
        // The marker is raised through home's state alone, so no drag has to be kept going while
        // the picture is taken.
        f.home().setDragKind(DragKind::group);
        f.home().targetSection(f.section(f.gamma)->key());
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-sections-group-marker"), dark));
        f.home().setDragKind(DragKind::connection);
        f.home().targetSection(f.section(f.alpha)->key());
        QVERIFY(
            test::saveShot(*f.view, dir, QStringLiteral("home-sections-connection-marker"), dark));
        // Clears the section's highlight, since the next picture shows the marker at a card
        // instead.
        f.home().untargetSection(f.section(f.alpha)->key());
        {
            // The scope ends this drag before the view mode changes below. The kind is still
            // "connection" from the step above.
            Drag drag(f.view.get(), uuidText(f.u1->id()));
            drag.moveTo(f.section(f.alpha)->grid()->viewport(), f.centreOf(f.a2));
            QVERIFY(
                test::saveShot(*f.view, dir, QStringLiteral("home-sections-card-marker"), dark));
            drag.leave();
        }

        f.home().setViewMode(ConnectionsViewMode::list);
        QTRY_VERIFY(f.settled());
        f.click(f.a1, Qt::ControlModifier);
        f.click(f.u1, Qt::ControlModifier);
        // Waits out the fade of the strip, with 100 ms to spare, so the selection bar is caught
        // fully drawn.
        QTest::qWait(ContentView::kStripFadeMs + 100);
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-selection"), dark));

        f.home().requestBulkDelete();
        QVERIFY(test::saveShot(*f.view->bulkDeleteDialog(), dir, QStringLiteral("home-bulk-delete"),
                               dark));
        // Takes the first dialog down through its flag before the next one is asked for.
        f.home().setShowingBulkDeleteConfirm(false);
        f.home().setGroupPendingDelete(f.alpha);
        QVERIFY(test::saveShot(*f.view->groupDeleteDialog(), dir,
                               QStringLiteral("home-group-delete"), dark));
        f.home().setGroupPendingDelete(nullptr);
    }
};

// Q_OBJECT in a source file needs the generated .moc included after the class; without it the
// meta-object is undefined and the program does not link.
VANTOREL_WIDGET_TEST_MAIN(ConnectionsSectionsViewTest)
#include "tst_connections_sections_view.moc"
