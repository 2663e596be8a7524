#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>

class QPropertyAnimation;

namespace vantorel {

// The board canvas's content, the space tile frames, drop slots and the caret are measured
// in. It takes drags of any text and hands their positions on; it never reads the text.
class BoardCanvasContent : public QWidget
{
    Q_OBJECT
public:
    explicit BoardCanvasContent(QWidget *parent = nullptr);

    std::function<void(QPointF)> onMove;
    std::function<void()> onExit;
    std::function<bool(QPointF)> onDrop;
    // Any hover over the content: a drag that ended elsewhere left its state behind.
    std::function<void()> onHover;
    // A drag held near the scroll area's top or bottom edge, in content coordinates.
    std::function<void(QPointF)> onDragNearEdge;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
};

// The 3 px accent capsule that marks where a dragged tile would land; it glides between
// places.
class BoardCaret : public QWidget
{
    Q_OBJECT
public:
    explicit BoardCaret(QWidget *parent);
    // Shown at rect, gliding there when it was already shown; hidden for an empty rect.
    void place(const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPropertyAnimation *m_glide;
};

// Six dashed column outlines over the grid while a tile is being resized; they fade in and
// out. Clicks pass through.
class BoardColumnGuides : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit BoardColumnGuides(QWidget *parent);
    // The guides' rectangles, in the overlay's own coordinates.
    QList<QRectF> guideRects() const;
    void setGrid(double unitWidth, double height);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_unitWidth = 1;
    double m_height = 0;
    bool m_active = false;
    double m_opacity = 0;
    QPropertyAnimation *m_fade;
};

} // namespace vantorel
