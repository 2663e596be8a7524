#pragma once

#include <QColor>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

namespace vantorel {

// Three dots at the leading edge that pulse in turn while the assistant works. One looping
// animation drives all three; it stands still while the dots are hidden.
class TypingDots : public QWidget
{
    Q_OBJECT
public:
    explicit TypingDots(double dotSize = 6, double spacing = 5, QWidget *parent = nullptr);

    // New sizes start the pulse again; the same ones leave it where it is.
    void setDotMetrics(double dotSize, double spacing);
    double dotSize() const { return m_dotSize; }
    double spacing() const { return m_spacing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The centre of dot `index`, 0 on the left.
    QPointF dotCentre(int index) const;
    QColor dotColor() const { return m_color; }
    // Seconds into the pulse the dots show now.
    double pulseSeconds() const { return m_seconds; }
    QVariantAnimation *pulse() const { return m_pulse; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void readColor();

    double m_dotSize;
    double m_spacing;
    double m_seconds = 0;
    QColor m_color;
    QVariantAnimation *m_pulse;
};

} // namespace vantorel
