/*
 * Paints a path, or the placeholder while there is no text, on one line over a rounded fill, and
 * shortens it anew for the current width on each paint.
 */
#include "FilePathBox.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QPainter>

namespace vantorel {

namespace {
// Used for the shortening, the drawing and the size hints alike; if they differed, the text could
// overrun its box.
constexpr int kPaddingH = 10;
constexpr int kPaddingV = 7;
constexpr qreal kRadius = 8;
// The quaternary fill at half opacity.
constexpr double kFillOpacity = 0.1 * 0.5;
} // namespace

FilePathBox::FilePathBox(const QString &placeholder, QWidget *parent)
    : QWidget(parent), m_placeholder(placeholder)
{
    setFont(KitFonts::monospaced(KitFonts::kBody));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FilePathBox::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

QString FilePathBox::shownText() const
{
    const QString text = m_text.isEmpty() ? m_placeholder : m_text;
    // Line breaks in a path would break the one line.
    QString flat = text;
    // Works on a copy and swaps one character for one, so text() still returns the path as it was
    // set.
    flat.replace(QLatin1Char('\n'), QChar(0x21B5));
    // A box 200 wide leaves 180 for text; the clamp keeps a box narrower than its padding from
    // asking for a negative width.
    return fontMetrics().elidedText(flat, Qt::ElideMiddle, qMax(0, width() - 2 * kPaddingH));
}

QSize FilePathBox::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 2 * kPaddingV);
}

QSize FilePathBox::minimumSizeHint() const
{
    // Room for about four average characters, so the box can shrink far below its hint.
    return QSize(2 * kPaddingH + fontMetrics().averageCharWidth() * 4,
                 fontMetrics().height() + 2 * kPaddingV);
}

void FilePathBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    KitPainting::roundedRect(painter, QRectF(rect()), kRadius,
                             KitColors::withOpacity(KitColors::primary(dark), kFillOpacity));
    painter.setPen(m_text.isEmpty() ? KitColors::secondary(dark) : KitColors::primary(dark));
    painter.setFont(font());
    // Drawn as plain text: markup in a path stays literal.
    painter.drawText(rect().adjusted(kPaddingH, 0, -kPaddingH, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace vantorel
