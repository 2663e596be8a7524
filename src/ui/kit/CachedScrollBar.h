#pragma once

#include <QPixmap>
#include <QScrollBar>

namespace vantorel {

// A scroll bar drawn by its style, as a plain one is, from pictures it keeps: the groove, the
// knob and the arrow buttons. A style's bar can take a millisecond or more to draw (the
// gradients of a tall groove), and a scrolled view repaints its bar at every step; the
// pictures are drawn again only when the bar's size, state or palette, or the knob's length,
// change. Under the pointer or held, it is drawn as a plain one.
class CachedScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit CachedScrollBar(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    // How many times a picture was drawn by the style, for tests.
    int drawnPictures() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What a picture depends on besides its size.
    struct Key
    {
        QSize size;
        // Where the knob starts in its picture, which reaches past it.
        QPoint inset;
        qreal ratio = 0;
        qint64 palette = 0;
        int state = 0;
        int active = 0;
        int ends = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };

    struct Picture
    {
        Key key;
        QPixmap pixmap;
    };

    const QPixmap &picture(Picture &picture, const Key &key, const class QStyleOptionSlider &option,
                           QPoint origin);

    Picture m_groove;
    Picture m_knob;
    Picture m_buttons;
    int m_drawn = 0;
};

} // namespace vantorel
