#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace vantorel {

// A rounded outline around another widget, stroked with a conic gradient of one colour that
// turns endlessly. It lies over its target as a sibling, follows the target's geometry and
// lets every click through.
class RunningGradientBorder : public QWidget
{
    Q_OBJECT
public:
    RunningGradientBorder(QWidget *target, const QColor &color, double cornerRadius,
                          double lineWidth, double speed);

    // Seconds one turn takes: 360 / max(speed, 1), speed being degrees per second.
    static double turnSeconds(double speed);
    double angle() const { return m_angle; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    bool isRunning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_target;
    QColor m_color;
    double m_cornerRadius;
    double m_lineWidth;
    double m_angle = 0;
    QVariantAnimation *m_turn;
};

} // namespace vantorel
