/*
 * A button that paints itself in one of two looks and fades between their colours when clicked. A
 * click runs flip(), which starts the fade and passes the opposite value to setReadOnly(); that
 * stores it, refreshes the tooltip, accessible name and size, and emits readOnlyChanged. Both
 * looks come from look(), so while the fade runs paintEvent gets the earlier one by negating the
 * current state. Colours are looked up at each paint, so a palette change needs only a repaint.
 */
#include "ReadOnlyToggle.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitPainting.h"
#include "KitSymbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace vantorel {

namespace {
constexpr int kPaddingH = 11;
constexpr int kHeight = 28;
constexpr int kSpacing = 6;
constexpr int kSymbolSide = 12;
constexpr qreal kRadius = 8;
constexpr int kFadeMs = 220;

QFont textFont()
{
    return KitFonts::system(12.5, QFont::DemiBold);
}

QColor blend(const QColor &from, const QColor &to, double t)
{
    // Alpha is mixed like the other channels: halfway between alphas 0.12 and 0.05 the result is
    // 0.085.
    const auto mix = [t](float a, float b) {
        return a + (b - a) * float(t);
    };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}
} // namespace

ReadOnlyToggle::ReadOnlyToggle(bool readOnly, QWidget *parent)
    : QAbstractButton(parent), m_readOnly(readOnly)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    m_fade.setDuration(kFadeMs);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Only clicks pass through flip(); a direct call to setReadOnly() does not start a fade.
    connect(this, &QAbstractButton::clicked, this, &ReadOnlyToggle::flip);
    const Look shown = look(m_readOnly, KitColors::isDark(this));
    setToolTip(shown.help);
    setAccessibleName(shown.text);
}

ReadOnlyToggle::Look ReadOnlyToggle::look(bool readOnly, bool dark)
{
    const QColor green = KitColors::systemGreen(dark);
    const QColor primary = KitColors::primary(dark);
    if (readOnly)
        return {QStringLiteral("lock.fill"),
                tr("Read-only"),
                tr("Read-only: only SELECT queries can run — safe for AI."),
                green,
                KitColors::withOpacity(green, 0.12),
                KitColors::withOpacity(green, 0.35)};
    return {QStringLiteral("square.and.pencil"),
            tr("Read & write"),
            tr("Read & write: inserts, updates, deletes and schema changes are allowed."),
            primary,
            KitColors::withOpacity(primary, 0.05),
            KitColors::withOpacity(primary, 0.1)};
}

void ReadOnlyToggle::setReadOnly(bool readOnly)
{
    // An unchanged value emits nothing, so a receiver that sets the same value back does not start
    // a loop.
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    const Look shown = look(m_readOnly, KitColors::isDark(this));
    setToolTip(shown.help);
    setAccessibleName(shown.text);
    // The two texts differ in width and the size policy is fixed, so the layout must ask for
    // sizeHint() again.
    updateGeometry();
    update();
    // Comes last, so receivers find the new state already in place, whether a click or code
    // changed it.
    emit readOnlyChanged(readOnly);
}

void ReadOnlyToggle::flip()
{
    // start() does nothing on a running animation; stopping first lets a quick second click fade
    // from the beginning.
    m_fade.stop();
    m_fade.start();
    setReadOnly(!m_readOnly);
}

QSize ReadOnlyToggle::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    // The scheme affects only colours, so either value of dark measures the same.
    const Look shown = look(m_readOnly, false);
    // For a text 60.2 wide: 12 + 6 + 60.2 rounds up to 79, and the padding of 11 on both sides
    // makes 101.
    return QSize(qCeil(kSymbolSide + kSpacing + metrics.horizontalAdvance(shown.text))
                     + 2 * kPaddingH,
                 kHeight);
}

void ReadOnlyToggle::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ReadOnlyToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const Look now = look(m_readOnly, dark);
    // Symbol and text switch at once; only the three colours are blended during the fade.
    Look shown = now;
    if (m_fade.state() == QAbstractAnimation::Running) {
        const Look before = look(!m_readOnly, dark);
        const double t = m_fade.currentValue().toDouble();
        shown.foreground = blend(before.foreground, now.foreground, t);
        shown.fill = blend(before.fill, now.fill, t);
        shown.border = blend(before.border, now.border, t);
    }
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF bounds = QRectF(rect());
    KitPainting::roundedRect(painter, bounds, kRadius, shown.fill, shown.border, 1);
    const QFontMetricsF metrics(textFont());
    const qreal width = kSymbolSide + kSpacing + metrics.horizontalAdvance(shown.text);
    // Symbol, gap and text are centred as one block, using the same sum as sizeHint().
    const qreal x = bounds.center().x() - width / 2;
    const QRectF symbol(x, bounds.center().y() - kSymbolSide / 2.0, kSymbolSide, kSymbolSide);
    KitSymbols::draw(painter, shown.symbol, symbol, kSymbolSide, shown.foreground);
    painter.setFont(textFont());
    painter.setPen(shown.foreground);
    painter.drawText(QRectF(symbol.right() + kSpacing, bounds.top(),
                            bounds.right() - symbol.right() - kSpacing, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.text);
    // Drawn last so that the focus ring lies over the fill and border.
    if (hasFocus())
        KitPainting::innerBorder(painter, bounds, kRadius,
                                 KitColors::withOpacity(KitColors::accent(dark), 0.6), 2);
}

} // namespace vantorel
