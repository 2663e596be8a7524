#pragma once

#include <QWidget>
#include <chrono>

class QVariantAnimation;

namespace vantorel {

// A hairline laid over its parent's bottom edge that fades in or out: the assistant pane's
// header shows it while the transcript is scrolled away from its top.
class FadingDivider : public QWidget
{
    Q_OBJECT
public:
    FadingDivider(std::chrono::milliseconds fade, QWidget *parent);

    // Where it is heading; the fade may still run.
    bool isOn() const { return m_on; }
    double opacity() const { return m_opacity; }
    void setOn(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followParent();

    QVariantAnimation *m_fade;
    bool m_on = false;
    double m_opacity = 0;
};

} // namespace vantorel
