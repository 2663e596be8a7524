#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRect;

namespace vantorel {

// The glyphs a one-line layout in one font gives a text of printable ASCII, put together from
// what laying out each character and each pair of neighbours gave, so that a new text costs no
// shaping: within one font, a Latin character's glyph and advance depend on its right-hand
// neighbour at most (kerning), and a pair that shapes otherwise (a ligature, another font, a
// moved glyph) marks texts holding it as not plain. A line's width also counts the ink of its
// last glyph past its advance, learnt per character.
class PlainGlyphRuns
{
public:
    struct Run
    {
        QGlyphRun glyphs;
        qreal width = 0;
        qreal advance = 0;
        qreal height = 0;
    };

    explicit PlainGlyphRuns(const QFont &font);

    static bool isPlain(const QString &text);
    // The run for a plain text, valid until the next call; null where the characters or pairs
    // in it do not combine.
    const Run *runOf(const QString &text);

private:
    static constexpr int kCodes = 0x7f - 0x20;
    enum class Known : quint8 { unknown, plain, combining };
    struct Character
    {
        Known known = Known::unknown;
        quint32 glyph = 0;
        qreal advance = 0;
        qreal overhang = 0;
    };
    // Kept for every pair of printable characters (9,025 a font), so kept small: layouts place
    // glyphs in 1/64 pixels, which a float holds exactly.
    struct Pair
    {
        float advance = 0;
        Known known = Known::unknown;
    };

    const Character &character(char16_t code);
    const Pair &pair(char16_t first, char16_t second);

    QFont m_font;
    bool m_started = false;
    QRawFont m_raw;
    qreal m_baseline = 0;
    qreal m_height = 0;
    std::vector<Character> m_characters;
    std::vector<Pair> m_pairs;
    std::vector<quint32> m_glyphs;
    std::vector<QPointF> m_positions;
    Run m_run;
};

// One-line cell labels laid out once and drawn again from the layout: shaping a text costs
// most of a grid's paint, and columns repeat their values. Draws exactly what
// QPainter::drawText(rect, flags, text) draws with the painter's font and pen, and declines
// (the caller draws the text itself) where it could not promise that. The layouts of the last
// thousand or two texts of each font are kept; those used least recently go first. Plain
// ASCII texts are not kept: they are put together from known glyphs at each draw, which costs
// less than shaping or keeping them; the first of them in each font are laid out as well and
// compared, and a font whose glyphs do not add up so is laid out from then on. Main thread only.
class CellLabelLayouts
{
public:
    explicit CellLabelLayouts(qsizetype capacity = 1024);

    // Draws text in rect as drawText would with flags, a horizontal alignment and
    // Qt::AlignVCenter; false, drawing nothing, for what it leaves to drawText.
    bool draw(QPainter &painter, const QRect &rect, int flags, const QString &text);

    static bool takes(const QPainter &painter, int flags, const QString &text);
    // Whether plain texts in the painter's font are still put together from known glyphs:
    // true until a compared text comes out otherwise than its layout.
    bool assemblesPlainTexts(const QPainter &painter) const;

    // The first plain texts of a font whose glyphs are laid out as well, to compare.
    static constexpr int kComparedPlainTexts = 64;

private:
    // A line's width (ink included), advance and height.
    struct Box
    {
        qreal width = 0;
        qreal advance = 0;
        qreal height = 0;

        bool operator==(const Box &) const = default;
    };
    struct Laid
    {
        std::shared_ptr<QTextLayout> layout;
        Box box;
    };

    // What putting plain texts together in one font has learnt, shared by all the labels of
    // the process: each grid of a long chat would otherwise shape every character and pair
    // of its first labels again, lay out and compare its first texts, and keep tables of its
    // own. Once a font's texts came out otherwise, none is put together in it any more.
    struct PlainTexts
    {
        explicit PlainTexts(const QFont &font) : runs(font) { }
        PlainGlyphRuns runs;
        int compared = 0;
        bool declined = false;
    };
    static std::shared_ptr<PlainTexts> plainTextsOf(const QFont &font, int dpi);

    // The texts of one font in two generations: a text found only in the older moves to the
    // newer; when the newer is full it becomes the older and the older's texts go.
    struct FontLayouts
    {
        QFont font;
        // Fonts of one point size compare equal at any resolution; their layouts do not.
        int dpi = 0;
        QHash<QString, Laid> recent;
        QHash<QString, Laid> older;
        std::shared_ptr<PlainTexts> plain;

        bool holds(const QFont &other, int otherDpi) const;
    };

    template <typename DrawAt>
    static void drawIn(QPainter &painter, const QRect &rect, int flags, const Box &box,
                       const DrawAt &drawAt);
    const Laid &laid(const QString &text, const QFont &font, FontLayouts &layouts);
    static const PlainGlyphRuns::Run *assembled(const QString &text, const QFont &font,
                                                FontLayouts &layouts);
    FontLayouts &layoutsOf(const QFont &font, int dpi);
    static Laid layOut(const QString &text, const QFont &font);

    qsizetype m_capacity;
    std::vector<FontLayouts> m_fonts;
};

} // namespace vantorel
