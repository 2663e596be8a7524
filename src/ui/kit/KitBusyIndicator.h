#pragma once

#include <QTimer>
#include <QWidget>

namespace vantorel {

// The indeterminate indicator of a running load, sort or test; it moves only while shown.
// A spinner where there is room for a small square, a bar in flat, wide places.
class KitBusyIndicator : public QWidget
{
public:
    enum class Shape { spinner, bar };

    // A spinner of size × size.
    explicit KitBusyIndicator(int size, QWidget *parent = nullptr);
    KitBusyIndicator(QSize size, Shape shape, QWidget *parent = nullptr);

    Shape shape() const { return m_shape; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    QTimer m_turn;
    int m_phase = 0;
};

} // namespace vantorel
