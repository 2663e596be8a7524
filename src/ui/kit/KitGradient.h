#pragma once

#include "core/kit/ConnectionTheme.h"
#include "core/kit/MeshGradient.h"

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

namespace vantorel {

// The full-window backdrop tinted in a connection's theme. The mesh is rendered once per
// theme, scheme and size into a cached image; a change of theme cross-fades over 0.45 s.
class KitGradient : public QWidget
{
    Q_OBJECT
public:
    explicit KitGradient(const ConnectionTheme &theme = ConnectionTheme::defaultTheme(),
                         QWidget *parent = nullptr);

    ConnectionTheme theme() const { return m_theme; }
    void setTheme(const ConnectionTheme &theme);
    bool isDarkScheme() const;
    bool isCrossFading() const { return m_fade.state() == QAbstractAnimation::Running; }

    static std::array<MeshGradient::RGB, 9> meshColors(const ConnectionTheme &theme, bool dark);
    // The backdrop with its overlay, as drawn at the given size.
    static QImage render(const ConnectionTheme &theme, bool dark, const QSize &size);

    static constexpr int kCrossFadeMs = 450;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QImage &cached();

    ConnectionTheme m_theme;
    QImage m_cache;
    QString m_cacheKey;
    QImage m_outgoing; // the previous theme's image while fading
    QVariantAnimation m_fade;
};

} // namespace vantorel
