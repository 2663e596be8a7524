#pragma once

#include <QPainterPath>
#include <QScrollBar>

class QAbstractScrollArea;

namespace vantorel {

// A narrow scroll bar, 9 pixels across in every style, drawing its own slot and knob and no
// arrow buttons.
class ThinScroller : public QScrollBar
{
    Q_OBJECT
public:
    explicit ThinScroller(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    static constexpr int kWidth = 9;
    static constexpr int kMinimumKnob = 20;
    static constexpr qreal kInset = 2;

    // The rounded bar of knob and track: across, thick as the bounds less twice the inset
    // (at least 1) and centred; along, rect less the inset at each end but never shorter
    // than thick. Bounds at least as tall as wide are vertical.
    static QPainterPath pillPath(const QRectF &rect, qreal inset, const QRectF &bounds);
};

// Swaps a scroll area's scroll bars for thin ones, in each direction that has a scroll bar;
// never adds one. Each call installs fresh scrollers, owned by the scroll area. A QScintilla
// editor gets them through its own replacement calls, which keep its scrolling wired.
void useThinScrollers(QAbstractScrollArea *scrollArea);

} // namespace vantorel
