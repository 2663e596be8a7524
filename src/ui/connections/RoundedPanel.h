#pragma once

#include <QWidget>

namespace vantorel {

// A plain container on a faint rounded rectangle (the quaternary fill at the given opacity).
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(qreal radius, double opacity, QWidget *parent = nullptr)
        : QWidget(parent), m_radius(radius), m_opacity(opacity)
    { }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    double m_opacity;
};

} // namespace vantorel
