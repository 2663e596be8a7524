/*
 * Paints a capsule button whose symbol and wording both come from configureProviderLabel(). The
 * constructor sets the font from the given metrics, and the symbol's size, the size hint and the
 * painting are all worked out from that font, so they stay in proportion.
 */
#include "ConfigureProviderButton.h"

#include "ChatSharedLabels.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel {

ConfigureProviderButton::ConfigureProviderButton(ConnectionTheme theme, Metrics metrics,
                                                 QWidget *parent)
    : QAbstractButton(parent), m_theme(std::move(theme)), m_metrics(metrics)
{
    const ProviderSetupLabel label = configureProviderLabel();
    m_symbol = label.symbol;
    setText(label.text);
    setObjectName(QStringLiteral("ChatConfigureProvider"));
    setFont(KitFonts::system(m_metrics.fontPoints, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ConfigureProviderButton::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    update();
}

// The symbol is as tall as the font's ascent, so it grows with the label.
int ConfigureProviderButton::symbolPixels() const { return fontMetrics().ascent(); }

QSize ConfigureProviderButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int content
        = symbolPixels() + m_metrics.spacing + metrics.horizontalAdvance(text());
    // With the default metrics the width is the symbol and the text plus 8 + 2 * 16 = 40 pixels,
    // and the height is the font's plus 18.
    return {content + 2 * m_metrics.paddingH, metrics.height() + 2 * m_metrics.paddingV};
}

void ConfigureProviderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, KitColors::swatchGradient(m_theme, capsule.top(), capsule.bottom()));
    // While pressed, a black of 40 out of 255, about 16 percent, darkens the gradient.
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 40));
    const int pixels = symbolPixels();
    const double middle = height() / 2.0;
    int x = m_metrics.paddingH;
    // A square centred on the button's height, which lines it up with the vertically centred text.
    KitSymbols::draw(painter, m_symbol, QRectF(x, middle - pixels / 2.0, pixels, pixels), pixels,
                     Qt::white);
    x += pixels + m_metrics.spacing;
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

} // namespace vantorel
