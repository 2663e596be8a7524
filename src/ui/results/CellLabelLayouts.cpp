#include "CellLabelLayouts.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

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

// Where a line of this advance starts in a box this wide.
qreal alignedOffset(int flags, qreal boxWidth, qreal advance)
{
    if (flags & Qt::AlignRight)
        return boxWidth - advance;
    if (flags & Qt::AlignHCenter)
        return (boxWidth - advance) / 2;
    return 0;
}

// A layout line is placed in 1/64 pixel units, the fraction cut off; glyphs drawn as a run
// are placed where the line would have put them.
QPointF onLayoutGrid(const QPointF &point)
{
    return QPointF(std::trunc(point.x() * 64) / 64, std::trunc(point.y() * 64) / 64);
}

// drawText's layout of a one-line text: left to right, aligned left (it aligns the line
// itself), one line at the top of an unbounded width.
std::shared_ptr<QTextLayout> oneLine(const QString &text, const QFont &font)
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
    return layout;
}

// The one glyph run of a line in one font, or nullopt for a line drawn in several.
std::optional<QGlyphRun> onlyRun(const QTextLayout &layout)
{
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return std::nullopt;
    return runs.first();
}

bool sameGlyphs(const QGlyphRun &a, const QGlyphRun &b)
{
    return a.rawFont() == b.rawFont() && a.glyphIndexes() == b.glyphIndexes()
        && a.positions() == b.positions();
}

} // namespace

bool CellLabelLayouts::FontLayouts::holds(const QFont &other, int otherDpi) const
{
    return dpi == otherDpi && font == other && font.resolveMask() == other.resolveMask();
}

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
    FontLayouts &layouts = layoutsOf(painter.font(), dpi);
    if (const PlainGlyphRuns::Run *run = assembled(text, painter.font(), layouts)) {
        drawIn(painter, rect, flags, Box {run->width, run->advance, run->height},
               [&](const QPointF &origin) {
                   painter.drawGlyphRun(onLayoutGrid(origin), run->glyphs);
               });
        return true;
    }
    const Laid &label = laid(text, painter.font(), layouts);
    drawIn(painter, rect, flags, label.box,
           [&](const QPointF &origin) { label.layout->lineAt(0).draw(&painter, origin); });
    return true;
}

// Places a line of this box in rect as drawText does: centred vertically, aligned by its
// advance, and clipped to rect only when the box leaves it.
template <typename DrawAt>
void CellLabelLayouts::drawIn(QPainter &painter, const QRect &rect, int flags, const Box &box,
                              const DrawAt &drawAt)
{
    const QRectF r(rect);
    const qreal yoff = (r.height() - box.height) / 2;
    const bool clip = !r.contains(QRectF(r.x() + alignedOffset(flags, r.width(), box.width),
                                         r.y() + yoff, box.width, box.height));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    drawAt(QPointF(r.x() + alignedOffset(flags, r.width(), box.advance), r.y() + yoff));
    if (clip)
        painter.restore();
}

bool CellLabelLayouts::assemblesPlainTexts(const QPainter &painter) const
{
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const QFont &font = painter.font();
    return std::any_of(m_fonts.cbegin(), m_fonts.cend(), [&](const FontLayouts &known) {
        return known.holds(font, dpi) && known.plain && !known.plain->declined;
    });
}

CellLabelLayouts::FontLayouts &CellLabelLayouts::layoutsOf(const QFont &font, int dpi)
{
    for (FontLayouts &known : m_fonts) {
        if (known.holds(font, dpi))
            return known;
    }
    // A grid draws two or three fonts; a few more come and go with the user's settings.
    if (m_fonts.size() >= 4)
        m_fonts.erase(m_fonts.begin());
    m_fonts.push_back(FontLayouts {font, dpi, {}, {}, plainTextsOf(font, dpi)});
    return m_fonts.back();
}

std::shared_ptr<CellLabelLayouts::PlainTexts> CellLabelLayouts::plainTextsOf(const QFont &font,
                                                                             int dpi)
{
    struct Known
    {
        QFont font;
        int dpi;
        std::shared_ptr<PlainTexts> texts;
    };
    static std::vector<Known> known;
    for (const Known &one : known) {
        if (one.dpi == dpi && one.font == font && one.font.resolveMask() == font.resolveMask())
            return one.texts->declined ? nullptr : one.texts;
    }
    // Grids draw a few fonts; those of settings changed since may go.
    if (known.size() >= 8)
        known.erase(known.begin());
    known.push_back(Known {font, dpi, std::make_shared<PlainTexts>(font)});
    return known.back().texts;
}

const CellLabelLayouts::Laid &CellLabelLayouts::laid(const QString &text, const QFont &font,
                                                     FontLayouts &layouts)
{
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

// Plain texts are put together anew at each draw, which costs less than keeping them. The
// first of each font are laid out as well; one that differs ends putting texts together.
const PlainGlyphRuns::Run *CellLabelLayouts::assembled(const QString &text, const QFont &font,
                                                       FontLayouts &layouts)
{
    if (layouts.plain && layouts.plain->declined)
        layouts.plain.reset();
    if (!layouts.plain)
        return nullptr;
    PlainTexts &plain = *layouts.plain;
    const PlainGlyphRuns::Run *run = plain.runs.runOf(text);
    if (!run || plain.compared >= kComparedPlainTexts)
        return run;
    ++plain.compared;
    const Laid laidOut = layOut(text, font);
    const std::optional<QGlyphRun> shaped = onlyRun(*laidOut.layout);
    if (!shaped || !sameGlyphs(*shaped, run->glyphs) || laidOut.box != Box {run->width, run->advance, run->height}) {
        plain.declined = true;
        layouts.plain.reset();
        return nullptr;
    }
    return run;
}

CellLabelLayouts::Laid CellLabelLayouts::layOut(const QString &text, const QFont &font)
{
    std::shared_ptr<QTextLayout> layout = oneLine(text, font);
    const QTextLine line = layout->lineAt(0);
    return Laid {layout,
                 Box {line.naturalTextWidth(), line.horizontalAdvance(),
                      line.ascent() + line.descent()}};
}

PlainGlyphRuns::PlainGlyphRuns(const QFont &font)
    : m_font(font), m_characters(kCodes), m_pairs(kCodes * kCodes)
{ }

bool PlainGlyphRuns::isPlain(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
}

const PlainGlyphRuns::Run *PlainGlyphRuns::runOf(const QString &text)
{
    if (text.isEmpty() || !isPlain(text))
        return nullptr;
    m_glyphs.resize(size_t(text.size()));
    m_positions.resize(size_t(text.size()));
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Character &here = character(text.at(i).unicode());
        if (here.known != Known::plain)
            return nullptr;
        m_glyphs[size_t(i)] = here.glyph;
        m_positions[size_t(i)] = QPointF(x, m_baseline);
        if (i + 1 == text.size()) {
            x += here.advance;
            break;
        }
        const Pair &next = pair(text.at(i).unicode(), text.at(i + 1).unicode());
        if (next.known != Known::plain)
            return nullptr;
        x += next.advance;
    }
    m_run.glyphs.setRawFont(m_raw);
    m_run.glyphs.setRawData(m_glyphs.data(), m_positions.data(), int(text.size()));
    m_run.advance = x;
    m_run.width = x + character(text.back().unicode()).overhang;
    m_run.height = m_height;
    return &m_run;
}

// A character laid out alone: its glyph, its advance at the end of a text, and how far its ink
// reaches past that (a line's width counts it). The first character fixes the font's glyphs
// and baseline; one drawn in another font or at another height is not plain.
const PlainGlyphRuns::Character &PlainGlyphRuns::character(char16_t code)
{
    Character &known = m_characters[code - 0x20];
    if (known.known != Known::unknown)
        return known;
    known.known = Known::combining;
    const std::shared_ptr<QTextLayout> layout = oneLine(QString(QChar(code)), m_font);
    const QTextLine line = layout->lineAt(0);
    const std::optional<QGlyphRun> run = onlyRun(*layout);
    if (!run || run->glyphIndexes().size() != 1 || run->positions().first().x() != 0)
        return known;
    const qreal height = line.ascent() + line.descent();
    const qreal baseline = run->positions().first().y();
    if (!m_started) {
        m_started = true;
        m_raw = run->rawFont();
        m_baseline = baseline;
        m_height = height;
    }
    if (run->rawFont() != m_raw || baseline != m_baseline || height != m_height)
        return known;
    known = Character {Known::plain, run->glyphIndexes().first(), line.horizontalAdvance(),
                       line.naturalTextWidth() - line.horizontalAdvance()};
    return known;
}

// Two neighbours laid out together: how far the first advances before the second (kerning
// included). A pair that does not keep both glyphs as they stand alone, on one baseline, is
// not plain.
const PlainGlyphRuns::Pair &PlainGlyphRuns::pair(char16_t first, char16_t second)
{
    Pair &known = m_pairs[(first - 0x20) * kCodes + (second - 0x20)];
    if (known.known != Known::unknown)
        return known;
    known.known = Known::combining;
    const Character &left = character(first);
    const Character &right = character(second);
    if (left.known != Known::plain || right.known != Known::plain)
        return known;
    const std::shared_ptr<QTextLayout> layout
        = oneLine(QString(QChar(first)) + QChar(second), m_font);
    const std::optional<QGlyphRun> run = onlyRun(*layout);
    if (!run || run->rawFont() != m_raw
        || run->glyphIndexes() != QList<quint32> {left.glyph, right.glyph})
        return known;
    const QPointF a = run->positions().at(0);
    const QPointF b = run->positions().at(1);
    if (a != QPointF(0, m_baseline) || b.y() != m_baseline || qreal(float(b.x())) != b.x())
        return known;
    known = Pair {float(b.x()), Known::plain};
    return known;
}

} // namespace vantorel
