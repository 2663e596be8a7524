#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace vantorel {

// The card's drag handle: a swatch dot that gives way to the grip symbol while the card is
// hovered, and the tile's name. Dragging it hands the tile id out as plain text.
class BoardTileHandle : public QWidget
{
    Q_OBJECT
public:
    BoardTileHandle(const QColor &swatch, QWidget *parent = nullptr);

    void setName(const QString &name);
    const QString &name() const { return m_name; }
    void setTileHovered(bool hovered);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isTileHovered() const { return m_tileHovered; }

    std::function<void()> onDragBegin;
    std::function<QString()> dragText;
    // The cursor is the card's while a resize runs.
    std::function<bool()> resizing;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPixmap dragPreview() const;

    QColor m_swatch;
    QString m_name;
    bool m_tileHovered = false;
    std::optional<QPoint> m_pressAt;
};

// A 14 px strip over one edge of the card with a small capsule against that edge. Presses,
// moves of at least 2 px and releases reach the card in global coordinates.
class BoardTileGrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 14;

    BoardTileGrip(Qt::Edge edge, QWidget *parent = nullptr);

    Qt::Edge edge() const { return m_edge; }
    bool isHovered() const { return m_hovered; }
    // 0 at rest, 0.5 over the card, 0.8 over the grip, 1 while resizing.
    double indicatorOpacity() const;
    void setTileHovered(bool hovered);
    void setResizing(bool resizing);

    std::function<void(QPoint globalPos)> onDragChanged;
    std::function<void()> onDragEnded;
    std::function<void()> onTap;
    std::function<void(bool hovered)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Qt::Edge m_edge;
    bool m_hovered = false;
    bool m_tileHovered = false;
    bool m_resizing = false;
    bool m_dragging = false;
    std::optional<QPoint> m_pressAt;
};

} // namespace vantorel
