#include "CellLabelLayouts.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>

namespace vantorel {

namespace {

// drawText lays out a text longer than any cell on one line this wide.
constexpr qreal kUnboundedLine = 0x01000000;

// Characters drawText rewrites or reads as markup before laying a text out (line breaks,
// tabs, length variants, other controls): such texts are left to it.
bool isRewrittenByDrawText(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

} // namespace

CellLabelLayouts::CellLabelLayouts(qsizetype capacity)
    : m_capacity(std::max<qsizetype>(1, capacity))
{ }

bool CellLabelLayouts::takes(const QPainter &painter, int flags, const QString &text)
{
    const int horizontal = flags & Qt::AlignHorizontal_Mask;
    const bool plainAlignment = (flags & ~Qt::AlignHorizontal_Mask) == Qt::AlignVCenter
        && (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight
            || horizontal == Qt::AlignHCenter);
    // Decorations drawText draws after the line, in an order of its own.
    const QFont &font = painter.font();
    const bool decorated = font.underline() || font.overline() || font.strikeOut();
    return plainAlignment && !text.isEmpty() && !decorated
        && painter.layoutDirection() == Qt::LeftToRight && painter.pen().style() != Qt::NoPen
        && std::none_of(text.cbegin(), text.cend(), isRewrittenByDrawText);
}

bool CellLabelLayouts::draw(QPainter &painter, const QRect &rect, int flags, const QString &text)
{
    if (!takes(painter, flags, text))
        return false;
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const Laid &label = laid(text, painter.font(), dpi);
    const QRectF r(rect);
    const qreal yoff = (r.height() - label.height) / 2;
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - label.width;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - label.width) / 2;
    // As drawText, clipped to the rectangle only when the text's box leaves it.
    const bool clip = !r.contains(QRectF(r.x() + xoff, r.y() + yoff, label.width, label.height));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    const QTextLine line = label.layout->lineAt(0);
    const qreal advance = line.horizontalAdvance();
    xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - advance) / 2;
    line.draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip)
        painter.restore();
    return true;
}

CellLabelLayouts::FontLayouts &CellLabelLayouts::layoutsOf(const QFont &font, int dpi)
{
    for (FontLayouts &known : m_fonts) {
        if (known.dpi == dpi && known.font == font
            && known.font.resolveMask() == font.resolveMask())
            return known;
    }
    // A grid draws two or three fonts; a few more come and go with the user's settings.
    if (m_fonts.size() >= 4)
        m_fonts.erase(m_fonts.begin());
    m_fonts.push_back(FontLayouts {font, dpi, {}, {}});
    return m_fonts.back();
}

const CellLabelLayouts::Laid &CellLabelLayouts::laid(const QString &text, const QFont &font,
                                                     int dpi)
{
    FontLayouts &layouts = layoutsOf(font, dpi);
    if (const auto found = layouts.recent.constFind(text); found != layouts.recent.cend())
        return *found;
    Laid label;
    if (const auto older = layouts.older.constFind(text); older != layouts.older.cend())
        label = *older;
    else
        label = layOut(text, font);
    if (layouts.recent.size() >= m_capacity) {
        layouts.older = std::move(layouts.recent);
        layouts.recent = {};
    }
    return *layouts.recent.insert(text, label);
}

// The layout drawText makes of a one-line text: left to right, aligned left (it aligns the
// line itself), one line at the top of an unbounded width.
CellLabelLayouts::Laid CellLabelLayouts::layOut(const QString &text, const QFont &font)
{
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(kUnboundedLine);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return Laid {layout, line.naturalTextWidth(), line.ascent() + line.descent()};
}

} // namespace vantorel
