/*
 * Shows connections as wrapped cards or as full-width rows, painted by a delegate over a flat list
 * model. setItems() takes the items and the layout, and relayout() turns the viewport's width into
 * the column count and cell size that painting and hit testing use. Clicks are judged by
 * ConnectionItemRules and run through act(); a drag carries the connection's id as text, and a
 * drop asks to put it before the item under the pointer. Hovered and targeted items are kept as
 * row numbers, so new items can invalidate them. Embedded, the view is as tall as its items and
 * leaves scrolling to the area around it.
 */
#include "ConnectionGridView.h"

#include "ConnectionCard.h"
#include "ConnectionRow.h"
#include "core/connections/ConnectionItemRules.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace vantorel {

namespace {

using Rules = ConnectionItemRules::MenuEntry;

// Runs one of the item's actions on its connection, unless the connection was deleted. Takes
// its own copies: an action may make the home hand the view new items, which drops the item
// while it runs.
template<typename Action, typename... Args>
void act(const ConnectionCardItem &item, Action ConnectionCardActions::*action, Args &&...args)
{
    const std::shared_ptr<const ConnectionCardActions> actions = item.actions;
    const QPointer<Connection> connection = item.connection;
    if (!actions || isGone(connection))
        return;
    // A callback that was not set is skipped. The reference points into the actions object, which
    // the local shared pointer keeps alive during the call.
    if (const Action &callback = (*actions).*action)
        callback(*connection, std::forward<Args>(args)...);
}

} // namespace

class ConnectionGridView::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    const QList<ConnectionCardItem> &items() const { return m_items; }
    // The pointer leads into the list and holds only until the next setItems(); callers that run
    // an action must not use it afterwards.
    const ConnectionCardItem *item(int row) const
    {
        return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
    }

    void setItems(QList<ConnectionCardItem> items)
    {
        // Compares connections and their order, not the flags. The same three connections with
        // another one selected only repaint; swapping two of them resets the model, and the view
        // then drops its layout and starts again.
        const bool sameConnections = items.size() == m_items.size()
            && std::equal(items.begin(), items.end(), m_items.begin(),
                          [](const ConnectionCardItem &a, const ConnectionCardItem &b) {
                              return a.connection == b.connection;
                          });
        if (sameConnections) {
            m_items = std::move(items);
            // Two empty lists also count as the same, and the last index would then be index(-1).
            if (!m_items.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
            return;
        }
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The list is flat: only the invalid root index has rows below it.
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const ConnectionCardItem *entry = item(index.row());
        // A connection can be deleted while its item is still listed; the row then stays but
        // answers nothing until new items arrive.
        if (!entry || !entry->connection)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return entry->connection->name();
        case Qt::AccessibleDescriptionRole:
            return kAccessibleIdentifier;
        case ConnectionRole:
            // Stored as a QObject pointer, so a reader must take out that type and cast it down.
            return QVariant::fromValue(static_cast<QObject *>(entry->connection.data()));
        case IdRole:
            return QVariant::fromValue(entry->connection->id());
        default:
            return {};
        }
    }

private:
    QList<ConnectionCardItem> m_items;
};

class ConnectionGridView::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(ConnectionGridView *view) : QStyledItemDelegate(view), m_view(view) { }

    // Gives the same sizes as the grid that relayout() sets; change both together.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const int width = m_view->viewport()->width();
        if (m_view->m_layout == ConnectionsViewMode::list)
            return QSize(std::max(1, width), ConnectionRow::kHeight);
        // The trailing gap is part of the cell, and cellRect() takes it off again for painting and
        // hit tests.
        return QSize(m_view->m_columnWidth + kSpacing, ConnectionCard::kHeight + kSpacing);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const ConnectionCardItem *entry = m_view->m_model->item(index.row());
        if (!entry || !entry->connection)
            return;
        // The window's palette: the list's own is see-through for its transparent background.
        const bool dark = KitColors::isDark(m_view->window());
        const bool hovering = m_view->isHovering(index.row());
        // click() uses the same condition to decide whether the selector can be hit, so the two
        // must stay alike.
        const bool showSelector = entry->isSelected || hovering || entry->selectionActive;
        const QRectF rect = m_view->cellRect(option.rect);
        if (m_view->m_layout == ConnectionsViewMode::list) {
            ConnectionRow::paint(
                *painter, rect, *entry->connection,
                {dark, hovering, entry->isSelected, showSelector, entry->isFirst, entry->isLast});
            if (!entry->isLast)
                paintDivider(*painter, rect, dark);
        } else {
            ConnectionCard::paint(*painter, rect, *entry->connection,
                                  {dark, hovering, entry->isSelected, showSelector});
        }
        // The item the drop would go before draws the marker; dropMarkerRect() answers nothing
        // when the drag is not of a connection.
        if (m_view->isTargeted(index.row()))
            if (const std::optional<QRectF> marker = m_view->dropMarkerRect())
                paintDropMarker(*painter, *marker, dark);
    }

private:
    void paintDivider(QPainter &painter, const QRectF &rect, bool dark) const
    {
        // A filled pixel row, not a line: the raster engine hands a line's one-pixel spans to
        // its thread pool, which costs more per row than the whole row's painting.
        const double left = rect.left() + kDividerInset;
        // The bottom of a QRectF is top plus height, so bottom - 1 is where the last pixel row
        // starts: y 39 for a row 40 high at 0.
        painter.fillRect(QRectF(left, rect.bottom() - 1, rect.right() - left, 1),
                         KitColors::withOpacity(KitColors::separator(dark), 0.35));
    }

    void paintDropMarker(QPainter &painter, const QRectF &marker, bool dark) const
    {
        // The items painted next use the same painter, so the pen, brush and antialiasing must not
        // carry over.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::accent(dark));
        painter.drawRoundedRect(marker, 1.5, 1.5);
        painter.restore();
    }

    ConnectionGridView *m_view;
};

ConnectionGridView::ConnectionGridView(QWidget *parent)
    : QListView(parent), m_model(new Model(this))
{
    setObjectName(QStringLiteral("ConnectionGridView"));
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    // Selection comes with the items as isSelected; the list's own selection model stays out of
    // it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    // Not uniform: the list would keep the first size it saw when the column width changes.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSpacing(0);
    setAcceptDrops(true);
    // Comes after setMovement(Static), which turns drops on the viewport off.
    viewport()->setAcceptDrops(true);
    // mouseMoveEvent() starts the drags itself, with its own payload.
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The scroll content's padding.
    setViewportMargins(24, 24, 24, 24);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    relayout();
}

// Switches between a view that scrolls by itself and one that stands at full height in a scrolling
// column. Embedded, it has no padding and no scroll bar and takes its height from its items.
void ConnectionGridView::setEmbedded(bool embedded)
{
    if (m_embedded == embedded)
        return;
    m_embedded = embedded;
    const int padding = embedded ? 0 : 24;
    setViewportMargins(padding, padding, padding, padding);
    setVerticalScrollBarPolicy(embedded ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    QSizePolicy policy(QSizePolicy::Expanding,
                       embedded ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    // Makes a surrounding layout ask heightForWidth(), as the card count per row, and so the
    // height, depends on the width.
    policy.setHeightForWidth(embedded);
    setSizePolicy(policy);
    if (embedded) {
        // The column scrolls: the list keeps its items where they were laid out.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // The connection outlives a later setEmbedded(false), so the mode is checked here.
            // Setting 0 signals once more, with 0, and ends there.
            if (m_embedded && value != 0)
                verticalScrollBar()->setValue(0);
        });
    }
    relayout();
    updateGeometry();
}

int ConnectionGridView::usableWidth(int width) const
{
    // The list lays out short of the scroll bar's room and wraps a row that reaches its end.
    const int scrollBar
        = m_embedded ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return std::max(1, width - scrollBar - 1);
}

// Works out the height without asking for a layout. The column count uses the same formula as
// relayout(); if the two differ, an embedded view is too short or too tall for its cards.
int ConnectionGridView::contentHeight(int width) const
{
    const int count = m_model->rowCount();
    // Without this an empty card grid would come out at minus kSpacing.
    if (count == 0)
        return 0;
    if (m_layout == ConnectionsViewMode::list)
        return count * ConnectionRow::kHeight;
    const int columns = std::max(1, usableWidth(width) / (kMinColumn + kSpacing));
    // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, the last with one card.
    const int rows = (count + columns - 1) / columns;
    // The last row needs no gap below it.
    return rows * (ConnectionCard::kHeight + kSpacing) - kSpacing;
}

int ConnectionGridView::heightForWidth(int width) const
{
    return m_embedded ? contentHeight(width) : QListView::heightForWidth(width);
}

// Uses the current width, so whatever changes the items or the columns must call updateGeometry()
// for the layout to ask again.
QSize ConnectionGridView::sizeHint() const
{
    if (!m_embedded)
        return QListView::sizeHint();
    return QSize(QListView::sizeHint().width(), contentHeight(width()));
}

QSize ConnectionGridView::minimumSizeHint() const
{
    // Embedded, it is exactly as tall as its items, also when there are none.
    if (!m_embedded)
        return QListView::minimumSizeHint();
    return QSize(QListView::minimumSizeHint().width(), contentHeight(width()));
}

void ConnectionGridView::setItems(QList<ConnectionCardItem> items, ConnectionsViewMode layout)
{
    const bool layoutChanged = layout != m_layout;
    m_layout = layout;
    // relayout() reads m_layout, so the member is set first, and the grid is right before the new
    // items go in.
    if (layoutChanged)
        relayout();
    // Taken before the model changes; only another count can change the height at the same layout
    // and width.
    const qsizetype before = m_model->rowCount();
    m_model->setItems(std::move(items));
    if (m_embedded && before != m_model->rowCount())
        updateGeometry();
    // A row past the new end would name no item. A row still in range is kept, even if another
    // connection now stands there.
    if (m_hovered && *m_hovered >= m_model->rowCount())
        m_hovered.reset();
    if (m_targeted && *m_targeted >= m_model->rowCount())
        m_targeted.reset();
    viewport()->update();
    // Whether the targeted item shows its marker comes with the items.
    if (m_targeted)
        Q_EMIT dropMarkerChanged();
}

const QList<ConnectionCardItem> &ConnectionGridView::items() const
{
    return m_model->items();
}

// Derives the flow, the columns and the cell size from the viewport's width. It must run whenever
// the layout, the width or the embedding changes, as cellRect() and sizeHint() use the stored
// column width.
void ConnectionGridView::relayout()
{
    const int width = std::max(1, viewport()->width());
    if (m_layout == ConnectionsViewMode::list) {
        // Fixed rows too: laying out a thousand rows then asks no delegate for sizes.
        setGridSize(QSize(width, ConnectionRow::kHeight));
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        m_columns = 1;
        m_columnWidth = width;
    } else {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        // Every cell carries its trailing gap, so the columns fit the width with it.
        const int usable = usableWidth(width);
        // If the minimum were 200 and the gap 20, a usable width of 700 would give 700 / 220 = 3
        // columns, each 700 / 3 - 20 = 213 wide. A width too small for one column still gets one.
        m_columns = std::max(1, usable / (kMinColumn + kSpacing));
        // The upper limit keeps a few columns in a wide view from growing without end; the width
        // beyond it stays free.
        m_columnWidth = std::clamp(usable / m_columns - kSpacing, 1, kMaxColumn);
        // Fixed cells: the list places the items without asking each one for its size.
        setGridSize(QSize(m_columnWidth + kSpacing, ConnectionCard::kHeight + kSpacing));
    }
    // The layout runs later from the event loop, so several calls in a row cost one pass.
    scheduleDelayedItemsLayout();
    if (m_embedded)
        updateGeometry();
}

// The visible part of a cell: the full row in a list, the card without its trailing gaps in the
// grid. Painting, hit tests and the drop marker go through here, so they agree on where an item
// ends.
QRectF ConnectionGridView::cellRect(const QRect &cell) const
{
    if (m_layout == ConnectionsViewMode::list)
        return QRectF(cell);
    return QRectF(cell.left(), cell.top(), m_columnWidth, ConnectionCard::kHeight);
}

// Searches from the top and skips deleted connections; answers nothing for an id that is not
// listed.
std::optional<int> ConnectionGridView::rowOf(const QUuid &connectionID) const
{
    const QList<ConnectionCardItem> &all = m_model->items();
    for (int row = 0; row < all.size(); ++row) {
        if (all[row].connection && all[row].connection->id() == connectionID)
            return row;
    }
    return std::nullopt;
}

// In viewport coordinates, so the answer moves with scrolling; an unknown id gives an empty
// rectangle.
QRect ConnectionGridView::itemRect(const QUuid &connectionID) const
{
    const std::optional<int> row = rowOf(connectionID);
    if (!row)
        return {};
    return cellRect(visualRect(m_model->index(*row))).toRect();
}

std::optional<int> ConnectionGridView::rowAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return std::nullopt;
    // The cell found by indexAt() includes the gap beside and below a card, and a point there
    // belongs to no item.
    if (!cellRect(visualRect(index)).contains(point))
        return std::nullopt;
    return index.row();
}

void ConnectionGridView::setHovered(std::optional<int> row)
{
    // Every mouse move ends up here, so an unchanged row must not cause a repaint.
    if (m_hovered == row)
        return;
    m_hovered = row;
    viewport()->update();
}

void ConnectionGridView::setTargeted(std::optional<int> row)
{
    if (m_targeted == row)
        return;
    m_targeted = row;
    // Repaints everything, since a card's marker lies left of its own cell.
    viewport()->update();
    Q_EMIT dropMarkerChanged();
}

std::optional<QRectF> ConnectionGridView::dropMarkerRect() const
{
    const ConnectionCardItem *entry = m_targeted ? m_model->item(*m_targeted) : nullptr;
    // A drag of something else still targets an item but shows no marker.
    if (!entry || !entry->isConnectionDrag)
        return std::nullopt;
    const QRectF rect = cellRect(visualRect(m_model->index(*m_targeted)));
    // Before this item: along the row's top, or in the gap before the card.
    if (m_layout == ConnectionsViewMode::list)
        return QRectF(rect.left() + 6, rect.top(), rect.width() - 12, 3);
    // A bar 3 wide, centred 7 left of the card and 6 short of it at both ends: for a card at x 300
    // it spans 291.5 to 294.5.
    return QRectF(rect.left() - 7 - 1.5, rect.top() + 6, 3, rect.height() - 12);
}

void ConnectionGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

bool ConnectionGridView::viewportEvent(QEvent *event)
{
    // A scroll bar coming or going narrows the viewport without resizing the view.
    if (event->type() == QEvent::Resize && m_layout == ConnectionsViewMode::cards) {
        relayout();
    }
    return QListView::viewportEvent(event);
}

// Only remembers the press; the click happens on release and the drag on movement. The base class
// is not called, so its own press handling does not run.
void ConnectionGridView::mousePressEvent(QMouseEvent *event)
{
    // Cleared before the button is looked at, so pressing another button during a left press calls
    // off both click and drag.
    m_pressed.reset();
    m_dragged = false;
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = rowAt(event->position().toPoint());
    m_pressPoint = event->position().toPoint();
}

void ConnectionGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    setHovered(rowAt(point));
    if (m_pressed && !m_dragged && (event->buttons() & Qt::LeftButton)
        && (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before the drag starts: startDrag() runs a nested event loop, and events handled
        // there must neither start a second drag nor count as a click.
        m_dragged = true;
        startDrag(*m_pressed);
    }
}

void ConnectionGridView::mouseReleaseEvent(QMouseEvent *event)
{
    // Emptied first, so the press is used up whatever happens next, also when the click makes the
    // home replace the items.
    const std::optional<int> pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || m_dragged || !pressed)
        return;
    const QPoint point = event->position().toPoint();
    // Counts only when pressed and released on the same item; sliding off it, or into a gap,
    // cancels.
    if (rowAt(point) != pressed)
        return;
    click(*pressed, event->modifiers(), point);
}

// The first release emptied m_pressed and this event does not set it again, so the second release
// finds no press to act on.
void ConnectionGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only single clicks count: the second press of a double click does nothing.
    event->accept();
}

void ConnectionGridView::click(int row, Qt::KeyboardModifiers modifiers, const QPoint &point)
{
    const ConnectionCardItem *entry = m_model->item(row);
    if (!entry)
        return;
    const QRectF cell = cellRect(visualRect(m_model->index(row)));
    const bool showSelector = entry->isSelected || isHovering(row) || entry->selectionActive;
    const QRectF dot = m_layout == ConnectionsViewMode::list ? ConnectionRow::selectorRect(cell)
                                                             : ConnectionCard::selectorRect(cell);
    // A selector that is not shown cannot be hit; a click at its place then counts as one on the
    // rest of the item.
    const bool onDot = showSelector && dot.contains(point);
    using Click = ConnectionItemRules::Click;
    // On macOS Qt reports the Command key as ControlModifier, so one test serves all platforms.
    switch (ConnectionItemRules::click(entry->isConnecting, modifiers & Qt::ShiftModifier,
                                       modifiers & Qt::ControlModifier, onDot)) {
    case Click::none:
        return;
    case Click::open:
        act(*entry, &ConnectionCardActions::open);
        return;
    case Click::shiftSelect:
        act(*entry, &ConnectionCardActions::shiftSelect);
        return;
    case Click::cmdSelect:
        act(*entry, &ConnectionCardActions::cmdSelect);
        return;
    case Click::toggleSelect:
        act(*entry, &ConnectionCardActions::toggleSelect);
        return;
    }
}

// Gives the payload for dragging a row, or null when the row or its connection is gone. The caller
// takes over the returned object.
QMimeData *ConnectionGridView::dragData(int row) const
{
    const ConnectionCardItem *entry = m_model->item(row);
    if (!entry || !entry->connection)
        return nullptr;
    // Read before dragStart runs: that action may replace the items, and entry would then point at
    // nothing.
    const QString payload = uuidText(entry->connection->id());
    // The payload is asked for as the drag begins, so the home learns of it first.
    act(*entry, &ConnectionCardActions::dragStart);
    auto *mime = new QMimeData;
    mime->setText(payload);
    return mime;
}

void ConnectionGridView::startDrag(int row)
{
    QMimeData *mime = dragData(row);
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Listeners hear true before and false after exec(), which returns only when the drag is over.
    Q_EMIT draggingChanged(true);
    drag->exec(Qt::MoveAction);
    // A drag can end outside the view or be cancelled, so the marker is cleared here too and not
    // just in dropEvent().
    setTargeted(std::nullopt);
    Q_EMIT draggingChanged(false);
}

void ConnectionGridView::paintEvent(QPaintEvent *event)
{
    if (m_layout == ConnectionsViewMode::list && m_model->rowCount() > 0) {
        // The block ends this painter before the base class opens its own on the same viewport.
        // Painted first, the well lies under the rows.
        QPainter painter(viewport());
        paintWell(painter, event->rect());
    }
    QListView::paintEvent(event);
}

void ConnectionGridView::paintWell(QPainter &painter, const QRect &exposed) const
{
    const QRect first = visualRect(m_model->index(0));
    const QRect last = visualRect(m_model->index(m_model->rowCount() - 1));
    if (!first.isValid() || !last.isValid())
        return;
    const bool dark = KitColors::isDark(window());
    // Embedded, the list is as tall as all its rows; antialiasing a shape thousands of rows
    // tall on every frame costs more than the rows themselves. The well is cut just outside
    // the exposed rows, so a cut edge and its corners are never seen.
    const int margin = int(kWellRadius) + 2;
    // With rows from 0 to 39999, exposed rows 1000 to 1499 and a margin of 12, the shape covers
    // only 988 to 1511. Near the list's real ends the first or last row wins, and the true rounded
    // corners show.
    const int top = std::max(first.top(), exposed.top() - margin);
    const int bottom = std::min(last.bottom(), exposed.bottom() + margin);
    if (bottom < top)
        return;
    const QRectF well(0, top, viewport()->width(), bottom - top + 1);
    // Half a pixel in on each side, so the one-pixel outline falls on whole pixels instead of
    // blurring over two.
    const QRectF box = well.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a dark appearance a black layer goes under the box first. It reaches half a pixel further
    // out, so its radius is 0.5 larger to keep the curves parallel.
    if (dark)
        KitPainting::roundedRect(painter, well, kWellRadius + 0.5,
                                 KitColors::withOpacity(Qt::black, 0.32));
    KitPainting::roundedRect(
        painter, box, kWellRadius,
        dark ? KitColors::withOpacity(Qt::white, 0.07) : KitColors::withOpacity(Qt::black, 0.045),
        dark ? KitColors::withOpacity(Qt::white, 0.10) : KitColors::withOpacity(Qt::black, 0.07),
        1);
}

void ConnectionGridView::wheelEvent(QWheelEvent *event)
{
    if (!m_embedded) {
        QListView::wheelEvent(event);
        return;
    }
    // Embedded, the scroll area around it scrolls, wherever the pointer is.
    for (QWidget *outer = parentWidget(); outer; outer = outer->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(outer);
        if (!area)
            continue;
        QWidget *target = area->viewport();
        // A wheel event holds its position relative to the receiver, so it is converted for the
        // outer viewport; the global position stays as it is.
        const QPointF point = target->mapFromGlobal(event->globalPosition());
        QWheelEvent forwarded(point, event->globalPosition(), event->pixelDelta(),
                              event->angleDelta(), event->buttons(), event->modifiers(),
                              event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(target, &forwarded);
        // Passes the outer area's answer back, so a wheel turn it did not use can travel on to the
        // parents.
        event->setAccepted(forwarded.isAccepted());
        return;
    }
    event->ignore();
}

// No move event follows once the pointer is outside, so the last hovered item would stay lit.
void ConnectionGridView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHovered(std::nullopt);
}

QMenu *ConnectionGridView::buildMenu(int row, QWidget *parent) const
{
    const ConnectionCardItem *entry = m_model->item(row);
    if (!entry || !entry->connection)
        return nullptr;
    // The menu can stay open while the home replaces the items, so the handlers capture this copy
    // and not the pointer into the model.
    const ConnectionCardItem item = *entry;
    // Without actions, or without this callback, the connection counts as not connected.
    const bool connected = item.actions && item.actions->sessionConnected
        && item.actions->sessionConnected(*item.connection);
    auto *menu = new QMenu(parent);
    // A std::function and not a plain lambda, as it calls itself for submenus. It can capture by
    // reference because it runs only inside this method, while the handlers it connects capture by
    // value.
    const std::function<void(QMenu *, const QList<Rules> &)> fill =
        [&](QMenu *target, const QList<Rules> &entries) {
            for (const Rules &rule : entries) {
                if (rule.kind == Rules::Kind::divider) {
                    target->addSeparator();
                    continue;
                }
                const QIcon icon = rule.symbol.isEmpty() ? QIcon() : KitSymbols::icon(rule.symbol);
                if (rule.kind == Rules::Kind::submenu) {
                    QMenu *submenu = target->addMenu(icon, KitText::menuText(rule.title));
                    fill(submenu, rule.children);
                    continue;
                }
                QAction *action = target->addAction(icon, KitText::menuText(rule.title));
                if (rule.destructive)
                    action->setData(QStringLiteral("destructive"));
                action->setIconVisibleInMenu(!icon.isNull());
                // The top menu is the context, also for actions in submenus, so all handlers end
                // with it.
                QObject::connect(action, &QAction::triggered, menu, [item, rule] {
                    using A = ConnectionCardActions;
                    switch (rule.action) {
                    case Rules::Action::open:
                        return act(item, &A::open);
                    case Rules::Action::disconnect:
                        return act(item, &A::disconnect);
                    case Rules::Action::edit:
                        return act(item, &A::edit);
                    case Rules::Action::duplicate:
                        return act(item, &A::duplicate);
                    case Rules::Action::copyURL:
                        return act(item, &A::copyURL);
                    case Rules::Action::remove:
                        return act(item, &A::remove);
                    case Rules::Action::moveToGroup:
                        // A group deleted while the menu was open takes nothing.
                        if (!(rule.group && isGone(rule.group)))
                            act(item, &A::move, rule.group);
                        return;
                    case Rules::Action::newGroup:
                        return act(item, &A::newGroup);
                    // Leaving a group is a move with a null group.
                    case Rules::Action::removeFromGroup:
                        return act(item, &A::move, static_cast<ConnectionGroup *>(nullptr));
                    }
                });
            }
        };
    fill(menu, ConnectionItemRules::menu(*item.connection, item.groups, connected));
    return menu;
}

void ConnectionGridView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::optional<int> row = rowAt(event->pos());
    if (!row)
        return;
    QMenu *menu = buildMenu(*row, this);
    // popup() returns at once, so the menu has to outlive this method and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Asks the home to put the dropped connection before this row's. Answers false when the row is
// gone or the rules find no usable id in the text; dropEvent() then refuses the drop.
bool ConnectionGridView::dropOn(int row, const std::optional<QString> &text)
{
    const ConnectionCardItem *entry = m_model->item(row);
    if (!entry || !entry->connection)
        return false;
    const std::optional<QUuid> dropped
        = ConnectionItemRules::droppedConnection(text, entry->connection->id());
    if (!dropped)
        return false;
    act(*entry, &ConnectionCardActions::dropBefore, *dropped);
    return true;
}

void ConnectionGridView::dragEnterEvent(QDragEnterEvent *event)
{
    // Lets any drag in, whatever it carries; the payload is judged only on dropping, in dropOn().
    event->acceptProposedAction();
    setTargeted(rowAt(event->position().toPoint()));
}

void ConnectionGridView::dragMoveEvent(QDragMoveEvent *event)
{
    setTargeted(rowAt(event->position().toPoint()));
    event->acceptProposedAction();
}

void ConnectionGridView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setTargeted(std::nullopt);
    event->accept();
}

void ConnectionGridView::dropEvent(QDropEvent *event)
{
    // The marker goes before the drop runs, as its action may hand in new items.
    setTargeted(std::nullopt);
    const std::optional<int> row = rowAt(event->position().toPoint());
    const QMimeData *mime = event->mimeData();
    // Keeps a drag without text apart from one whose text is empty.
    const std::optional<QString> text
        = mime && mime->hasText() ? std::optional<QString>(mime->text()) : std::nullopt;
    if (row && dropOn(*row, text))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vantorel
