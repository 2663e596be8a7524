#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace vantorel {

// A rounded outline around another widget with a soft band of one colour running endlessly
// round it, clockwise. It lies over its target as a sibling, follows the target's geometry and
// lets every click through. The band stands still while the border is hidden.
class RunningGradientBorder : public QWidget
{
    Q_OBJECT
public:
    RunningGradientBorder(QWidget *target, const QColor &color, double cornerRadius,
                          double lineWidth, double speed);

    // The outline the ring's stroke is centred on.
    struct Ring
    {
        QRectF rect;
        double corner = 0;
    };

    // Seconds one turn takes: 360 / max(speed, 1), speed being degrees per second.
    static double turnSeconds(double speed);
    // The bounds inset by half the line, with the corner that keeps the outer edge on
    // cornerRadius; nothing while the inset rect cannot hold its corners.
    static std::optional<Ring> ring(const QRectF &bounds, double cornerRadius, double lineWidth);

    void setColor(const QColor &color);
    void setCornerRadius(double cornerRadius);
    void setLineWidth(double lineWidth);
    // The same speed keeps the band where it is; another one starts the turn again from 12
    // o'clock with the new duration.
    void setSpeed(double speed);

    QColor color() const { return m_color; }
    double cornerRadius() const { return m_cornerRadius; }
    double lineWidth() const { return m_lineWidth; }
    double speed() const { return m_speed; }
    // Degrees the band has turned clockwise from its start.
    double angle() const { return m_angle; }
    bool isRunning() const;
    QVariantAnimation *turn() const { return m_turn; }
    // What a step of the turn repaints: the ring, not the inside it surrounds.
    QRegion ringRegion() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow();
    void setTurnDuration();

    QPointer<QWidget> m_target;
    QColor m_color;
    double m_cornerRadius;
    double m_lineWidth;
    double m_speed;
    double m_angle = 0;
    QVariantAnimation *m_turn;
};

} // namespace vantorel
