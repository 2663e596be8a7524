#pragma once

#include <QAbstractButton>

class QPainter;
class QRectF;

namespace vantorel {

// A round selection mark: an empty ring, or when selected the default theme's gradient disc
// with a white checkmark. A click only reports; the owner decides what is selected.
class SelectionDot : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SelectionDot(bool selected, int size, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    int dotSize() const { return m_size; }

    // Opacities of the three layers: ring, disc, checkmark.
    struct Layers
    {
        double ring;
        double disc;
        double checkmark;
    };
    static Layers layers(bool selected);
    // Draws the mark into box without a widget, for views that paint their items.
    static void paint(QPainter &painter, const QRectF &box, bool selected, bool dark);

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_selected;
    int m_size;
};

} // namespace vantorel
