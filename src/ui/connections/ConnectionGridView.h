#pragma once

#include "ConnectionCardItem.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <optional>

class QMenu;
class QPainter;
class QMimeData;

namespace vantorel {

// The home's connections as one virtualised view: cards in an adaptive grid or rows in a
// list, painted by a delegate, never a widget per connection. Clicks, drags, drops and the
// context menu of an item go to that item's callbacks. Embedded in a section it scrolls
// nothing itself and is as tall as its items.
class ConnectionGridView : public QListView
{
    Q_OBJECT
public:
    enum Role { ConnectionRole = Qt::UserRole + 1, IdRole };

    static constexpr int kMinColumn = 230;
    static constexpr int kMaxColumn = 320;
    static constexpr int kSpacing = 14;
    static inline const QString kAccessibleIdentifier = QStringLiteral("connectionCard");
    // The list's rows lie on one rounded well, parted by dividers this far in.
    static constexpr double kWellRadius = 14;
    static constexpr double kDividerInset = 78;

    explicit ConnectionGridView(QWidget *parent = nullptr);

    // Without padding or scroll bars of its own, for a column that scrolls.
    void setEmbedded(bool embedded);
    bool isEmbedded() const { return m_embedded; }
    // The height the items take at this width.
    int contentHeight(int width) const;
    bool hasHeightForWidth() const override { return m_embedded; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The items as the home sees them now; given afresh on every change of its state.
    void setItems(QList<ConnectionCardItem> items, ConnectionsViewMode layout);
    const QList<ConnectionCardItem> &items() const;
    ConnectionsViewMode layoutMode() const { return m_layout; }

    std::optional<int> rowOf(const QUuid &connectionID) const;
    // The painted card or row of the connection, in viewport coordinates.
    QRect itemRect(const QUuid &connectionID) const;
    // The connection under a viewport point, when the point is on its card or row.
    std::optional<int> rowAt(const QPoint &point) const;
    // The card's width and the columns of the grid at the current width.
    int columnWidth() const { return m_columnWidth; }
    int columnCount() const { return m_columns; }

    std::optional<int> hoveredRow() const { return m_hovered; }
    std::optional<int> targetedRow() const { return m_targeted; }
    bool isHovering(int row) const { return m_hovered == row; }
    bool isTargeted(int row) const { return m_targeted == row; }
    // The marker before the targeted item while a connection is dragged over it, in viewport
    // coordinates. On a card of the first column it lies outside the viewport, in the room
    // the view's container leaves around it.
    std::optional<QRectF> dropMarkerRect() const;

    // The context menu of one item, built as it would open now (the caller owns it).
    QMenu *buildMenu(int row, QWidget *parent = nullptr) const;
    // What a drop of this text on the item does; true when it was taken.
    bool dropOn(int row, const std::optional<QString> &text);
    // The payload of a drag of the item, asked for as the drag begins: its onDragStart runs
    // first. Null for no item.
    QMimeData *dragData(int row) const;

Q_SIGNALS:
    void dropMarkerChanged();
    // A drag from this view began (true) or its QDrag::exec returned (false).
    void draggingChanged(bool running);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class Model;
    class Delegate;

    void relayout();
    // The card inside its grid cell (which carries the gaps), or the whole row.
    QRectF cellRect(const QRect &cell) const;
    void setHovered(std::optional<int> row);
    void setTargeted(std::optional<int> row);
    void click(int row, Qt::KeyboardModifiers modifiers, const QPoint &point);
    void startDrag(int row);
    // Widths the layout works with: the scroll bar's room is kept only when it scrolls.
    int usableWidth(int width) const;
    void paintWell(QPainter &painter, const QRect &exposed) const;

    Model *m_model;
    ConnectionsViewMode m_layout = ConnectionsViewMode::cards;
    int m_columnWidth = kMinColumn;
    int m_columns = 1;
    std::optional<int> m_hovered;
    std::optional<int> m_targeted;
    std::optional<int> m_pressed;
    QPoint m_pressPoint;
    bool m_dragged = false;
    bool m_embedded = false;
};

} // namespace vantorel
