#pragma once

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class QLabel;
class QMenu;
class QMimeData;
class QToolButton;

namespace vantorel {

class ConnectionGridView;
class ConnectionGroup;
class ConnectionsHome;
class GroupMenuLabel;

// One section of the home: a header with the collapse button, the drag handle, the title, the
// count and the group menu, then the section's connections unless it is collapsed. The header
// drags its group; the whole section takes dropped text, the cards in it their own drops.
class ConnectionSection : public QWidget
{
    Q_OBJECT
public:
    enum class Marker { none, group, connection };

    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 12;
    static inline const QString kDragToolTip = QStringLiteral("Drag to reorder");

    ConnectionSection(ConnectionsHome &home, QWidget *parent = nullptr);

    // Shows the section as the home computes it now; group is null for "Ungrouped".
    void setSection(ConnectionGroup *group, const QString &key, qsizetype count, bool collapsed);
    const QString &key() const { return m_key; }
    ConnectionGroup *group() const;
    bool isGroupSection() const;

    QWidget *header() const { return m_header; }
    QToolButton *collapseButton() const { return m_collapse; }
    QLabel *dragHandle() const { return m_handle; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *countLabel() const { return m_count; }
    GroupMenuLabel *menuButton() const { return m_menuButton; }
    // Made on first use.
    QMenu *groupMenu();
    ConnectionGridView *grid() const { return m_grid; }

    // The drop marker the home's drag state asks for over this section, and where it lies in
    // the section's coordinates (the group marker sits in the gap above it).
    Marker marker() const;
    QRectF markerRect(Marker marker) const;

    // A dragged header's payload; the home learns first that a group is dragged.
    QMimeData *dragData() const;

Q_SIGNALS:
    // A header drag began (true) or its QDrag::exec returned (false).
    void draggingChanged(bool running);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void hover(QDropEvent *event);
    // The section's own drop (not on a card); true when taken.
    bool drop(const QMimeData *mime);

    // What setSection last showed.
    struct Look
    {
        QString key;
        QString title;
        qsizetype count = 0;
        bool collapsed = false;
        bool dark = false;
        qreal devicePixelRatio = 1;
        bool operator==(const Look &) const = default;
    };

    ConnectionsHome &m_home;
    std::optional<Look> m_look;
    QPointer<ConnectionGroup> m_group;
    QString m_key;
    QWidget *m_header = nullptr;
    QToolButton *m_collapse = nullptr;
    QLabel *m_handle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    GroupMenuLabel *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    ConnectionGridView *m_grid = nullptr;
    std::optional<QPoint> m_pressPoint;
};

} // namespace vantorel
