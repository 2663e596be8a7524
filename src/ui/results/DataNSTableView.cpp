/*
 * Draws a table whose rows all have the height kRowHeight, so a row's place is its number times
 * that height less the scroll offset, and no per-row geometry is stored. Columns belong to the
 * horizontal header, whose offset must follow the horizontal scroll bar, because painting, hit
 * testing and scrolling ask it where sections lie. updateGeometries derives the scroll ranges from
 * the row count and the header's length, so it has to run after either changes. Painting visits
 * just the rows and columns under the exposed rectangle. Keys, double-clicks and context menus are
 * turned into calls on m_handler.
 */
#include "DataNSTableView.h"

#include "DataCellDelegate.h"
#include "DataTableView.h"
#include "RowStoreTableModel.h"

#include "ui/kit/KitColors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace vantorel {

namespace {

// Keeps far-away row positions inside int, which QRect needs, without wrapping round.
int toViewport(qint64 y)
{
    // Half of int's range, so a row height can still be added to a clamped position: a y of
    // 3,000,000,000 becomes 1,073,741,824.
    constexpr qint64 limit = qint64(1) << 30;
    return int(std::clamp(y, -limit, limit));
}

// Staged rows are filled red instead of the selection colour, darker when selected.
constexpr double kStagedRowAlpha = 0.22;
constexpr double kStagedSelectedRowAlpha = 0.34;

QColor systemRed(bool dark)
{
    return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

} // namespace

DataNSTableView::DataNSTableView(QWidget *parent)
    : QAbstractItemView(parent), m_header(new QHeaderView(Qt::Horizontal, this))
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setAlternatingRowColors(true);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    m_header->setSectionsClickable(true);
    // Resizes go through sectionWasResized, not straight to updateGeometries, so that a
    // SectionResizeBatch can gather them.
    connect(m_header, &QHeaderView::sectionResized, this, [this] { sectionWasResized(); });
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
    connect(m_header, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
}

void DataNSTableView::setModel(QAbstractItemModel *model)
{
    // Has to come before the base class takes the new model: afterwards model() would be the new
    // one, and this would cut the connections the base had just made to it.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    if (model) {
        // Insertions and resets reach the view through its overrides; removals and layout changes
        // are caught here, once the model already reports its new row count.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometries(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { updateGeometries(); });
    }
    // Also needed for a null model, which counts as zero rows and so empties the vertical range.
    updateGeometries();
}

void DataNSTableView::setIntercellSpacing(int spacing)
{
    m_intercellSpacing = spacing;
    // A repaint is enough: the spacing is taken from inside each section, so neither section sizes
    // nor scroll ranges change.
    viewport()->update();
}

// Viewport coordinate of a row's top edge, negative for rows scrolled off above. The arithmetic is
// 64-bit, so callers pass the result through toViewport before building a QRect.
qint64 DataNSTableView::rowTop(qint64 row) const
{
    return row * kRowHeight - verticalOffset();
}

int DataNSTableView::rowsPerPage() const
{
    // Counts whole rows, and at least one, so that the page keys still move in a viewport lower
    // than a row.
    return std::max(1, viewport()->height() / kRowHeight);
}

int DataNSTableView::rowAt(int y) const
{
    if (!model())
        return -1;
    const qint64 row = (qint64(y) + verticalOffset()) / kRowHeight;
    // The sum is tested for being negative as well, because integer division truncates towards
    // zero: -1 divided by the row height is 0 and would pass for the first row.
    if (qint64(y) + verticalOffset() < 0 || row >= model()->rowCount(rootIndex()))
        return -1;
    return int(row);
}

int DataNSTableView::columnAt(int x) const
{
    // The header shares the viewport's left edge and scroll offset, so a viewport x needs no
    // conversion; past the last section the answer is -1.
    return m_header->logicalIndexAt(x);
}

QList<qint64> DataNSTableView::selectedRowIndexes() const
{
    QList<qint64> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // Ranges come in no promised order and may share rows: rows 5 to 6 and 2 to 5 are gathered as
    // 5, 6, 2, 3, 4, 5 and returned as 2, 3, 4, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The whole section by the row's height, column spacing included; cellRect gives the part a cell
// is drawn in. An invalid index, or one of another model, gives a null rectangle.
QRect DataNSTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    return QRect(m_header->sectionViewportPosition(index.column()), toViewport(rowTop(index.row())),
                 m_header->sectionSize(index.column()), kRowHeight);
}

void DataNSTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // Measured from the top of the content, as the scroll bar's value is, not from the viewport.
    const qint64 top = qint64(index.row()) * kRowHeight;
    const qint64 height = viewport()->height();
    const qint64 current = verticalOffset();
    qint64 target = current;
    switch (hint) {
    case EnsureVisible:
        if (top < current)
            target = top;
        else if (top + kRowHeight > current + height)
            target = top + kRowHeight - height;
        break;
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + kRowHeight - height;
        break;
    case PositionAtCenter:
        target = top - (height - kRowHeight) / 2;
        break;
    }
    // Targets may lie outside the content, such as a negative one when centring the first row; the
    // scroll bar holds them to its range.
    verticalScrollBar()->setValue(toViewport(target));

    const int left = m_header->sectionPosition(index.column());
    const int width = m_header->sectionSize(index.column());
    const int viewWidth = viewport()->width();
    const int scrolled = horizontalOffset();
    // The hint governs rows alone; columns scroll just as far as needed. One wider than the
    // viewport is aligned on its left edge, so that its beginning shows.
    if (left < scrolled || width > viewWidth)
        horizontalScrollBar()->setValue(left);
    else if (left + width > scrolled + viewWidth)
        horizontalScrollBar()->setValue(left + width - viewWidth);
}

// Matches the rectangle paintRow hands the delegate, which hit-tests its arrow against this one;
// change both together. With a spacing of 3, 1 pixel goes on the left and 2 on the right, leaving
// the section's width less 3.
QRect DataNSTableView::cellRect(const QModelIndex &index) const
{
    const QRect section = visualRect(index);
    if (section.isNull())
        return section;
    return section.adjusted(m_intercellSpacing / 2, 0,
                            -(m_intercellSpacing - m_intercellSpacing / 2), 0);
}

QModelIndex DataNSTableView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    // A row of 0 or more also proves there is a model, since rowAt returns -1 without one.
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

// Only works out the target cell; the base class moves the cursor and applies the selection.
// Without a current cell, any key leads to the first one.
QModelIndex DataNSTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model())
        return {};
    const int rows = model()->rowCount(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    if (rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    switch (cursorAction) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MoveLeft:
    case MovePrevious:
        --column;
        break;
    case MoveRight:
    case MoveNext:
        ++column;
        break;
    case MovePageUp:
        row -= rowsPerPage();
        break;
    case MovePageDown:
        row += rowsPerPage();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    }
    // Steps and pages may overshoot above; clamping stops them at the edges, so moving on from the
    // last column stays in its row instead of wrapping to the next.
    return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1),
                          rootIndex());
}

int DataNSTableView::horizontalOffset() const
{
    // With per-pixel scrolling the bar's value is the offset in pixels, so nothing needs
    // converting.
    return horizontalScrollBar()->value();
}

int DataNSTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool DataNSTableView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void DataNSTableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    // A drag upwards or to the left gives a rectangle with its corners swapped.
    const QRect area = rect.normalized();
    const int rows = model()->rowCount(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    const qint64 first = std::max<qint64>(0, (qint64(area.top()) + verticalOffset()) / kRowHeight);
    const qint64 last
        = std::min<qint64>(rows - 1, (qint64(area.bottom()) + verticalOffset()) / kRowHeight);
    QItemSelection selection;
    // The last test turns away a rectangle wholly above the content: its negative bottom can
    // truncate to row 0, which would select the first row.
    if (columns > 0 && first <= last && qint64(area.bottom()) + verticalOffset() >= 0) {
        int left = 0;
        int right = columns - 1;
        if (selectionBehavior() != SelectRows) {
            left = std::max(0, m_header->logicalIndexAt(area.left()));
            right = m_header->logicalIndexAt(area.right());
            // Right of the last section the header answers -1, taken here as reaching to the last
            // column.
            if (right < 0)
                right = columns - 1;
        }
        selection.select(model()->index(int(first), left, rootIndex()),
                         model()->index(int(last), right, rootIndex()));
    }
    // Applied even when empty: a clearing command from a click below the rows then clears the
    // selection.
    selectionModel()->select(selection, command);
}

QRegion DataNSTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid())
            continue;
        // Positions stay 64-bit until the range is known to touch the viewport; ranges wholly
        // above or below add nothing to the region.
        const qint64 top = rowTop(range.top());
        const qint64 bottom = rowTop(range.bottom()) + kRowHeight;
        if (bottom < 0 || top > view.height())
            continue;
        // Whole rows: the selection background spans the width of the viewport.
        region += QRect(0, toViewport(top), view.width(), toViewport(bottom) - toViewport(top));
    }
    return region;
}

void DataNSTableView::sectionWasResized()
{
    // Inside a batch the resize is only noted; the end of the outermost batch calls this again to
    // do the work once.
    if (m_resizeBatches > 0) {
        m_resizedInBatch = true;
        return;
    }
    updateGeometries();
    viewport()->update();
}

// Batches may nest, as they are counted. The view must outlive the batch, which keeps a reference
// to it.
DataNSTableView::SectionResizeBatch::SectionResizeBatch(DataNSTableView &view) : m_view(view)
{
    ++m_view.m_resizeBatches;
}

DataNSTableView::SectionResizeBatch::~SectionResizeBatch()
{
    // With two nested batches the count goes from 2 to 1, which returns here, then to 0, which
    // goes on, provided some section was resized.
    if (--m_view.m_resizeBatches > 0 || !m_view.m_resizedInBatch)
        return;
    // By now the count is 0, so the call below lays out and repaints instead of noting the resize
    // again.
    m_view.m_resizedInBatch = false;
    m_view.sectionWasResized();
}

void DataNSTableView::updateGeometries()
{
    // Setting the margins resizes the viewport, and moving the header makes it signal; both can
    // lead back here, and without this guard the method would re-enter itself.
    if (m_updatingGeometries)
        return;
    m_updatingGeometries = true;
    const int headerHeight = m_header->isHidden()
        ? 0
        : std::clamp(m_header->sizeHint().height(), m_header->minimumHeight(),
                     m_header->maximumHeight());
    // The margin makes room for the header, so it is set before the viewport's geometry is read:
    // the header then sits right above it, with the same left edge and width.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    // Held in 64 bits so that the multiplication by the row height cannot overflow int.
    const qint64 rows = model() ? model()->rowCount(rootIndex()) : 0;
    const qint64 contentHeight = rows * kRowHeight;
    const int viewHeight = viewport()->height();
    // The range ends where the last row touches the bottom: 1,000 pixels of rows in a viewport of
    // 300 give 0 to 700. Content that fits gives 0 to 0.
    verticalScrollBar()->setRange(
        0, int(std::clamp<qint64>(contentHeight - viewHeight, 0, std::numeric_limits<int>::max())));
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setSingleStep(kRowHeight);

    const int viewWidth = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - viewWidth));
    horizontalScrollBar()->setPageStep(viewWidth);
    horizontalScrollBar()->setSingleStep(20);
    // A narrower range may just have pulled the scroll bar back, so the header takes the offset
    // again.
    m_header->setOffset(horizontalOffset());

    QAbstractItemView::updateGeometries();
    m_updatingGeometries = false;
}

void DataNSTableView::scrollContentsBy(int dx, int dy)
{
    // Without this the titles would stay behind, and so would the cells, since paintRow takes
    // their positions from the header.
    if (dx != 0)
        m_header->setOffset(horizontalOffset());
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void DataNSTableView::reset()
{
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
}

void DataNSTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base class goes first; the scroll range is then computed from the enlarged row count.
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
}

void DataNSTableView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0 || m_header->count() == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    // Cells are drawn without focus; paintRow shows the view's focus through the colour of the
    // selected row instead.
    base.state &= ~QStyle::State_HasFocus;

    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    const int first = int(std::max<qint64>(0, (area.top() + offset) / kRowHeight));
    const int last = int(std::min<qint64>(rows - 1, (area.bottom() + offset) / kRowHeight));
    // These are visual positions, the order on screen, which paintRow maps back to the model's
    // columns.
    int firstColumn = m_header->visualIndexAt(area.left());
    int lastColumn = m_header->visualIndexAt(area.right());
    // An exposed area wholly right of the last section starts at count(), past the last column, so
    // the rows get their backgrounds but no cells.
    if (firstColumn < 0)
        firstColumn = area.left() < 0 ? 0 : m_header->count();
    if (lastColumn < 0)
        lastColumn = m_header->count() - 1;
    // Shared by all rows of this paint, because the painter keeps its font and pen from cell to
    // cell. It must not outlive the painter, and code that sets either in between has to update it
    // too, or later cells would be drawn with the wrong one.
    CellPaintState cells;
    for (int row = first; row <= last; ++row)
        paintRow(painter, row, firstColumn, lastColumn, base, cells);
}

void DataNSTableView::paintRow(QPainter &painter, int row, int firstColumn, int lastColumn,
                               const QStyleOptionViewItem &base, CellPaintState &cells)
{
    const int top = toViewport(rowTop(row));
    const QRect rowRect(0, top, viewport()->width(), kRowHeight);
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, rootIndex());
    const bool staged = model()
                            ->index(row, 0, rootIndex())
                            .data(RowStoreTableModel::IsPendingDeleteRole)
                            .toBool();
    // One background per row, in order of precedence: staged deletion, selection, stripe. It spans
    // the viewport, so it also fills the gaps between cells and the space after the last column.
    if (staged) {
        const QColor red = systemRed(KitColors::isDark(base.palette));
        painter.fillRect(
            rowRect,
            KitColors::withOpacity(red, selected ? kStagedSelectedRowAlpha : kStagedRowAlpha));
    } else if (selected) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        painter.fillRect(rowRect, base.palette.brush(group, QPalette::Highlight));
    } else if (alternatingRowColors() && row % 2 == 1) {
        // Stripes go by the model's row number, not the place on screen, so they travel with their
        // rows while scrolling.
        painter.fillRect(rowRect, base.palette.brush(QPalette::AlternateBase));
    }
    const auto *delegate = qobject_cast<const DataCellDelegate *>(itemDelegate());
    QStyleOptionViewItem option = base;
    // The delegate draws selected cells in the highlighted text colour, which belongs on the
    // selection background; on the red of a staged row the usual text colours stay.
    if (selected && !staged)
        option.state |= QStyle::State_Selected;
    for (int visual = firstColumn; visual <= lastColumn; ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (column < 0 || m_header->isSectionHidden(column))
            continue;
        // Half the spacing between columns on either side, so neighbouring texts never touch.
        option.rect = QRect(m_header->sectionViewportPosition(column) + m_intercellSpacing / 2, top,
                            m_header->sectionSize(column) - m_intercellSpacing, kRowHeight);
        const QModelIndex index = model()->index(row, column, rootIndex());
        // The grid's own delegate shares the font and pen through cells; another delegate is drawn
        // through the ordinary paint call.
        if (delegate)
            delegate->paintCell(painter, option, index, cells);
        else
            itemDelegate()->paint(&painter, option, index);
    }
}

} // namespace vantorel

namespace vantorel {

// Decides whether Escape, Ctrl+S and Ctrl+Z belong to the grid; with nothing staged, or no
// handler, they are left to others.
bool DataNSTableView::hasStagedWork() const
{
    return m_handler
        && (!m_handler->inputs().pendingDelete.isEmpty()
            || !m_handler->inputs().pendingEdits.isEmpty());
}

// Both the shortcut override and the key press ask this, so the grid claims exactly the keys it
// will act on. Delete, Backspace and Escape are settled before the modifiers are looked at, so
// they count with any modifier held.
DataNSTableView::GridKey DataNSTableView::gridKeyFor(const QKeyEvent *event) const
{
    const bool hasSelection = selectionModel() && selectionModel()->hasSelection();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return hasSelection ? GridKey::deleteRows : GridKey::none;
    case Qt::Key_Escape:
        return hasStagedWork() ? GridKey::cancel : GridKey::none;
    default:
        break;
    }
    // Exactly Ctrl: Shift, Alt, Meta or the keypad flag make it another key.
    if (modifiers != Qt::ControlModifier)
        return GridKey::none;
    // Copying needs no staged work, but it does need focus here and no open cell editor.
    if (event->key() == Qt::Key_C && hasFocus() && hasSelection && m_handler
        && !m_handler->isCellEditorOpen())
        return GridKey::copy;
    if (!hasStagedWork())
        return GridKey::none;
    if (event->key() == Qt::Key_S)
        return GridKey::commit;
    if (event->key() == Qt::Key_Z)
        return GridKey::cancel;
    return GridKey::none;
}

bool DataNSTableView::event(QEvent *event)
{
    // Grid keys win over the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride
        && gridKeyFor(static_cast<QKeyEvent *>(event)) != GridKey::none) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then handles, instead of triggering a shortcut.
        event->accept();
        return true;
    }
    return QAbstractItemView::event(event);
}

void DataNSTableView::keyPressEvent(QKeyEvent *event)
{
    const GridKey key = gridKeyFor(event);
    if (key == GridKey::none) {
        // The item view would copy the current cell's shown text, a NULL as the word "NULL":
        // a copy from the grid is of selected rows or nothing.
        if (event->matches(QKeySequence::Copy)) {
            event->accept();
            return;
        }
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Matters for deleteRows, the one key gridKeyFor reports from the selection alone; the others
    // already required a handler.
    if (!m_handler)
        return;
    // Copies of the callbacks: a host may hand the grid new inputs from inside one.
    const DataTableInputs &inputs = m_handler->inputs();
    switch (key) {
    case GridKey::deleteRows: {
        const auto onDeleteKey = inputs.onDeleteKey;
        onDeleteKey();
        break;
    }
    case GridKey::cancel: {
        const auto onCancel = inputs.onCancel;
        onCancel();
        break;
    }
    case GridKey::commit: {
        const auto onCommit = inputs.onCommit;
        onCommit();
        break;
    }
    case GridKey::copy:
        m_handler->copySelection(inputs.defaultCopyFormat);
        break;
    case GridKey::none:
        break;
    }
}

// A click on an unselected row selects that row alone first; on a selected row, or below the rows,
// the selection stays and the menu is for all of it. Null when nothing is selected or there is no
// handler.
QMenu *DataNSTableView::contextMenuAt(const QPoint &position)
{
    if (!model() || !selectionModel())
        return nullptr;
    const int row = rowAt(position.y());
    if (row >= 0 && !selectionModel()->isRowSelected(row, rootIndex())) {
        const QModelIndex clicked = model()->index(row, 0, rootIndex());
        selectionModel()->setCurrentIndex(
            clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!selectionModel()->hasSelection() || !m_handler)
        return nullptr;
    return m_handler->contextMenu(this);
}

// A double-click on a cell opens its editor; on the empty space below the rows, nothing.
std::optional<qint64> DataNSTableView::msSinceLeftPress() const
{
    // The timer is invalid until the first left press, which gives no value rather than zero.
    return m_sincePress.isValid() ? std::optional<qint64>(m_sincePress.elapsed()) : std::nullopt;
}

void DataNSTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A platform that sends the second press of a double-click too: it keeps the first's
        // cell.
        const bool secondOfTwo = m_sincePress.isValid()
            && m_sincePress.elapsed() < QApplication::doubleClickInterval()
            && (event->globalPosition().toPoint() - m_pressedAt).manhattanLength()
                < QApplication::startDragDistance();
        // Recorded before the base class handles the press, since a selection change may move the
        // columns under the pointer. The distance is measured in global coordinates, which such a
        // move does not affect.
        if (!secondOfTwo)
            m_pressed = indexAt(event->position().toPoint());
        // Renewed at every left press, the second of a pair included, so a third quick press is
        // measured from the second.
        m_pressedAt = event->globalPosition().toPoint();
        m_sincePress.start();
    }
    QAbstractItemView::mousePressEvent(event);
}

void DataNSTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex under = indexAt(event->position().toPoint());
    // The first click may have opened the inspector and so moved the columns.
    const QModelIndex index = m_pressed.isValid() && under.isValid() ? QModelIndex(m_pressed) : under;
    // Both cells must be valid for the first press to count, so a double-click that ends on empty
    // space opens nothing, even if it began on a cell.
    if (event->button() != Qt::LeftButton || !index.isValid() || !m_handler) {
        QAbstractItemView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    m_handler->openCellEditor(index.row(), index.column());
}

void DataNSTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenuAt(event->pos());
    if (!menu)
        return;
    // popup returns at once while the menu is still open, so the menu has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace vantorel
