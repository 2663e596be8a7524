#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QAbstractButton>

namespace vantorel {

// The set-up button under a demonstration answer: the set-up label in white, semibold, on a
// capsule of the theme's swatch gradient, with no other chrome.
class ConfigureProviderButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Metrics
    {
        double fontPoints = 12;
        int paddingH = 16;
        int paddingV = 9;
        int spacing = 8;
    };

    ConfigureProviderButton(ConnectionTheme theme, Metrics metrics, QWidget *parent = nullptr);

    void setTheme(const ConnectionTheme &theme);
    const ConnectionTheme &theme() const { return m_theme; }
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int symbolPixels() const;

    ConnectionTheme m_theme;
    Metrics m_metrics;
    QString m_symbol;
};

} // namespace vantorel
