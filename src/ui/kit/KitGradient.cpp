/*
 * Paints a theme's backdrop from a cached image that is rendered again when its key changes.
 * setTheme() keeps the old image and starts an animation; each animation step repaints, drawing
 * the new image over the old one with growing opacity. The old image is dropped when the fade
 * finishes.
 */
#include "KitGradient.h"

#include "KitColors.h"

#include <QEvent>
#include <QPainter>

namespace vantorel {

namespace {
// The mesh is smooth, so it is sampled on a coarser grid and scaled up.
constexpr int kSampleStep = 4;
} // namespace

KitGradient::KitGradient(const ConnectionTheme &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme)
{
    // Tells Qt not to clear the background first. This holds because paintEvent() covers the whole
    // widget with opaque images, and during a fade draws the outgoing one at full opacity
    // underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_fade.setDuration(kCrossFadeMs);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        m_outgoing = QImage();
        update();
    });
}

void KitGradient::setTheme(const ConnectionTheme &theme)
{
    // Themes are told apart by id, here and in the cache key, so different colours under the same
    // id do not count as a change.
    if (theme.id == m_theme.id)
        return;
    // Must come before m_theme is replaced, since cached() renders the current theme. A hidden or
    // empty widget has nothing to fade from and switches at once.
    m_outgoing = isVisible() && !size().isEmpty() ? cached() : QImage();
    m_theme = theme;
    if (!m_outgoing.isNull()) {
        // start() does nothing on a running animation, so it is stopped first. Stopping early does
        // not emit finished, which would clear the image just stored.
        m_fade.stop();
        m_fade.start();
    }
    update();
}

bool KitGradient::isDarkScheme() const
{
    return KitColors::isDark(this);
}

std::array<MeshGradient::RGB, 9> KitGradient::meshColors(const ConnectionTheme &theme, bool dark)
{
    return MeshGradient::meshColors(theme.wash, dark);
}

QImage KitGradient::render(const ConnectionTheme &theme, bool dark, const QSize &size)
{
    if (size.isEmpty())
        return {};
    const auto colors = meshColors(theme, dark);
    // Rounds up to whole steps and adds a sample for the far edge: a width of 800 gives 201
    // samples, 801 gives 202. At least two are needed, as w - 1 and h - 1 are divisors below.
    const int w = qMax(2, (size.width() + kSampleStep - 1) / kSampleStep + 1);
    const int h = qMax(2, (size.height() + kSampleStep - 1) / kSampleStep + 1);
    QImage samples(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(samples.scanLine(y));
        const double v = double(y) / (h - 1);
        for (int x = 0; x < w; ++x) {
            const MeshGradient::RGB c = MeshGradient::colorAt(colors, double(x) / (w - 1), v);
            line[x] = qRgb(qRound(c.r * 255), qRound(c.g * 255), qRound(c.b * 255));
        }
    }
    QImage image = samples.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    // Laid on after scaling, at full size, so the overlay is part of the cached image.
    const MeshGradient::Overlay overlay = MeshGradient::overlay(dark);
    QPainter painter(&image);
    painter.fillRect(image.rect(), KitColors::fromRGB(overlay.rgb, overlay.opacity));
    return image;
}

const QImage &KitGradient::cached()
{
    const bool dark = isDarkScheme();
    // A theme with id blue in a dark 800 by 600 widget gives blue|dark|800x600.
    const QString key
        = QStringLiteral("%1|%2|%3x%4")
              .arg(m_theme.id, dark ? QStringLiteral("dark") : QStringLiteral("light"))
              .arg(width())
              .arg(height());
    if (key != m_cacheKey) {
        m_cache = render(m_theme, dark, size());
        m_cacheKey = key;
    }
    return m_cache;
}

void KitGradient::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage &current = cached();
    if (!m_outgoing.isNull() && isCrossFading()) {
        painter.drawImage(rect(), m_outgoing);
        // At 0.25 the result is a quarter new image and three quarters old.
        painter.setOpacity(m_fade.currentValue().toDouble());
    }
    painter.drawImage(rect(), current);
}

void KitGradient::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update(); // the cache key carries the scheme, so the next paint re-renders
    QWidget::changeEvent(event);
}

} // namespace vantorel
