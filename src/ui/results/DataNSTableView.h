#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QPointer>
#include <optional>

class QHeaderView;
class QMenu;

namespace vantorel {

class DataTableView;
struct CellPaintState;

// The data grid's table: a horizontal header over rows of one fixed height. Row positions are
// computed, never stored, so a result of tens of millions of rows costs the view nothing per
// row and a new result shows in the same time whatever its size (a vertical QHeaderView would
// keep a record for every row). Rows are selected whole; cells are never edited in place.
class DataNSTableView : public QAbstractItemView
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;

    explicit DataNSTableView(QWidget *parent = nullptr);

    QHeaderView *horizontalHeader() const { return m_header; }
    int rowHeight() const { return kRowHeight; }
    // Room between the cells of neighbouring columns, part of each header section: a cell
    // draws within its section less half the spacing on either side.
    void setIntercellSpacing(int spacing);
    int intercellSpacing() const { return m_intercellSpacing; }
    // The row at a viewport position, or -1 outside the rows.
    int rowAt(int y) const;
    int columnAt(int x) const;
    // Rows selected, ascending, from the selection's ranges.
    QList<qint64> selectedRowIndexes() const;

    void setHandler(DataTableView *handler) { m_handler = handler; }
    DataTableView *handler() const { return m_handler; }

    // The area a cell draws in: its section less half the spacing on either side.
    QRect cellRect(const QModelIndex &index) const;

    // How long ago the left button last went down on a cell; absent before the first press.
    std::optional<qint64> msSinceLeftPress() const;

    // Holds the geometry update that each section resize makes until the batch ends, then
    // makes one: each asks the header for its height, which measures its sections, so sizing
    // every column of a wide result one by one cost time quadratic in the columns.
    class SectionResizeBatch
    {
    public:
        explicit SectionResizeBatch(DataNSTableView &view);
        ~SectionResizeBatch();
        SectionResizeBatch(const SectionResizeBatch &) = delete;
        SectionResizeBatch &operator=(const SectionResizeBatch &) = delete;

    private:
        DataNSTableView &m_view;
    };

    // The context menu for a right-click at a viewport position: an unselected row there is
    // selected alone first; nothing without a selection or a handler. The caller owns the menu.
    QMenu *contextMenuAt(const QPoint &position);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void reset() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    enum class GridKey { none, deleteRows, cancel, copy, commit };
    GridKey gridKeyFor(const QKeyEvent *event) const;
    bool hasStagedWork() const;
    void sectionWasResized();

    qint64 rowTop(qint64 row) const;
    int rowsPerPage() const;
    void paintRow(QPainter &painter, int row, int firstColumn, int lastColumn,
                  const QStyleOptionViewItem &base, CellPaintState &cells);

    QHeaderView *m_header;
    QPointer<DataTableView> m_handler;
    bool m_updatingGeometries = false;
    int m_resizeBatches = 0;
    bool m_resizedInBatch = false;
    int m_intercellSpacing = 8;
    // The cell the last left press went down on: a double-click edits it even when the
    // columns moved before its second click.
    QPersistentModelIndex m_pressed;
    QPoint m_pressedAt;
    QElapsedTimer m_sincePress;
};

} // namespace vantorel
