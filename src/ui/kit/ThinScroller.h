#pragma once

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
};

// Swaps a scroll area's scroll bars for thin ones, in each direction that has a scroll bar;
// never adds one. Each call installs fresh scrollers, owned by the scroll area.
void useThinScrollers(QAbstractScrollArea *scrollArea);

} // namespace vantorel
