/*
 * Turns one Markdown block into paragraphs of a text document in two steps. First the block's
 * inline markup is parsed into runs and a cutter splits these, from left to right, into pieces of
 * bounded length; then each piece is written at a cursor as a paragraph, in formats derived from a
 * ProseStyle. Pieces are the unit of rewriting: a caller that kept the paragraphs of earlier
 * pieces passes the index of the first one to write again. Text and markers are stripped of
 * paragraph breaks on the way in, so piece and paragraph counts stay equal.
 */
#include "ProseDocument.h"

#include "core/chat/InlineMarkdown.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QFontMetricsF>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QWidget>

namespace vantorel {

namespace {

using namespace MarkdownBlocks;

constexpr double kTitle2 = 17;
constexpr double kHeadline = 13;
constexpr double kSubheadline = 11;
constexpr double kCode = 12;
constexpr double kBlockSpacing = 7;
constexpr double kMarkerSpacing = 8;

double headingPoints(int level)
{
    switch (level) {
    case 1:
        return kTitle2;
    case 2:
        return KitFonts::kTitle3;
    case 3:
        return kHeadline;
    default:
        return kSubheadline;
    }
}

// Characters a text cursor would turn into new paragraphs or frames; every block must stay
// one paragraph. A carriage return left at a line's end draws as nothing.
QString oneParagraph(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A line separator breaks the line within the paragraph, where a paragraph separator would
    // begin a new one.
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    text.replace(QChar(0xfdd0), QChar::ReplacementCharacter);
    text.replace(QChar(0xfdd1), QChar::ReplacementCharacter);
    return text;
}

QTextCharFormat runFormat(const InlineRun &run, QTextCharFormat format, const ProseStyle &style)
{
    if (run.code) {
        // Only the families come from the code font; the size stays the base's, so code in a
        // heading is as large as the heading.
        format.setFontFamilies(style.code.families());
        format.setFontFixedPitch(true);
    }
    // Set for strong runs only: a heading's base is bold already, and giving its plain runs a
    // normal weight would undo that.
    if (run.strong)
        format.setFontWeight(QFont::Bold);
    format.setFontItalic(run.emphasis);
    format.setFontStrikeOut(run.strikethrough);
    if (!run.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.link);
        format.setForeground(style.link);
        // Fully encoded, so the tooltip can never be read as rich text.
        format.setToolTip(run.link);
    }
    return format;
}

// Where the search for a space to cut after begins, in UTF-16 units. A piece may grow to twice
// this, 8192, and by one unit more to complete a surrogate pair.
constexpr qsizetype kPieceCharacters = 4096;

void writePiece(QTextCursor &cursor, const ProsePiece &piece, const QTextCharFormat &base,
                const ProseStyle &style)
{
    for (const InlineRun &run : piece)
        cursor.insertText(oneParagraph(run.text), runFormat(run, base, style));
}

// Cuts runs into pieces; see prosePieces.
class PieceCutter
{
public:
    // The size counts across calls, so the limit holds for a piece and not for a run. If the first
    // space past 4096 is at index 4100, the first 4096 characters go in, then the 5 up to and
    // including the space, and the piece closes at 4101.
    void add(const InlineRun &run)
    {
        QStringView rest(run.text);
        while (!rest.isEmpty()) {
            if (m_size < kPieceCharacters) {
                rest = take(run, rest, std::min(rest.size(), kPieceCharacters - m_size));
                continue;
            }
            // The room left before a cut is made without a space. A search that found none in one
            // run goes on in the next with what remains: with 5000 characters in the piece, 3192
            // more.
            const qsizetype allowed = 2 * kPieceCharacters - m_size;
            if (allowed <= 0) {
                // No space came: the cut falls between two characters, never inside one.
                if (rest.front().isLowSurrogate())
                    rest = take(run, rest, 1);
                startPiece();
                continue;
            }
            const qsizetype space = rest.left(allowed).indexOf(QLatin1Char(' '));
            if (space >= 0) {
                rest = take(run, rest, space + 1);
                startPiece();
            } else {
                rest = take(run, rest, std::min(rest.size(), allowed));
            }
        }
    }

    QList<ProsePiece> pieces() && { return std::move(m_pieces); }

private:
    // Moves the first `count` characters of `rest` into the open piece and returns what is left.
    QStringView take(const InlineRun &run, QStringView rest, qsizetype count)
    {
        ProsePiece &piece = m_pieces.last();
        InlineRun part = run;
        part.text = rest.left(count).toString();
        if (!piece.isEmpty()) {
            // Compared with equal text, so that only the other fields of the runs decide. A run
            // taken in two steps, such as 4096 and 5 characters, is thus joined again into one of
            // 4101.
            InlineRun probe = part;
            probe.text = piece.last().text;
            if (probe == piece.last()) {
                piece.last().text += part.text;
                m_size += count;
                return rest.mid(count);
            }
        }
        piece.append(std::move(part));
        m_size += count;
        return rest.mid(count);
    }

    void startPiece()
    {
        m_pieces.append(ProsePiece {});
        m_size = 0;
    }

    // Begins with one empty piece, so there is one to add to from the start, and a block without
    // text still gets its paragraph.
    QList<ProsePiece> m_pieces {ProsePiece {}};
    qsizetype m_size = 0;
};

// The result refers into `block` and must not outlive it; blocks without text share the static
// empty string.
const QString &blockText(const Block &block)
{
    static const QString none;
    if (const auto *heading = std::get_if<Heading>(&block))
        return heading->text;
    if (const auto *bullet = std::get_if<Bullet>(&block))
        return bullet->text;
    if (const auto *item = std::get_if<Ordered>(&block))
        return item->text;
    if (const auto *paragraph = std::get_if<Paragraph>(&block))
        return paragraph->text;
    return none;
}

// The marker a list item starts with, empty for other blocks.
QString markerOf(const Block &block)
{
    if (std::holds_alternative<Bullet>(block))
        return QStringLiteral("•");
    if (const auto *item = std::get_if<Ordered>(&block))
        return item->number + QLatin1Char('.');
    return {};
}

// The hanging indent that lines wrapped under a marker start at, the marker's gap included.
double markerIndent(const QString &shown, const ProseStyle &style)
{
    // Measured in the body font, which markers are also written in, since headings have none.
    return QFontMetricsF(style.body).horizontalAdvance(shown) + kMarkerSpacing;
}

// "•" or "12." in the secondary colour, with the hanging indent; the marker's last character
// carries the gap to the text.
void writeMarker(QTextCursor &cursor, const QString &marker, QTextBlockFormat &block,
                 const QTextCharFormat &base, const ProseStyle &style)
{
    const QString shown = oneParagraph(marker);
    const double indent = markerIndent(shown, style);
    block.setLeftMargin(indent);
    // Pulls the first line back to zero, where the marker starts. A marker 20 wide gives an indent
    // of 28: the marker and its gap of 8 end just where wrapped lines begin.
    block.setTextIndent(-indent);
    cursor.setBlockFormat(block);
    QTextCharFormat format = base;
    format.setForeground(style.secondary);
    cursor.insertText(shown.chopped(1), format);
    // Letter spacing is added after each character it covers, so only the last one gets it: over
    // the whole of "12." it would spread the digits apart too.
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(kMarkerSpacing);
    cursor.insertText(shown.right(1), format);
}

QTextCharFormat baseFormat(const QFont &font, const ProseStyle &style)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(style.text);
    return format;
}

} // namespace

ProseStyle ProseStyle::of(const QWidget *widget)
{
    // Read once, at this call: a style already taken, and text written with it, keep their colours
    // when the palette changes.
    const bool dark = KitColors::isDark(widget);
    return {KitFonts::system(KitFonts::kBody), KitFonts::monospaced(kCode),
            KitColors::primary(dark), KitColors::secondary(dark), KitColors::accent(dark)};
}

QList<ProsePiece> prosePieces(const Block &block)
{
    PieceCutter cutter;
    for (const InlineRun &run : InlineMarkdown::parse(blockText(block)))
        cutter.add(run);
    return std::move(cutter).pieces();
}

void writeProseBlock(QTextCursor &cursor, const Block &block, const QList<ProsePiece> &pieces,
                     qsizetype from, const ProseStyle &style, bool first)
{
    QTextBlockFormat format;
    format.setTopMargin(first ? 0 : kBlockSpacing);
    QFont font = style.body;
    if (const auto *heading = std::get_if<Heading>(&block)) {
        font = KitFonts::system(headingPoints(heading->level), QFont::Bold);
        // Adds to the space between blocks: 11 above a heading of level 1 or 2 and 8 above a
        // deeper one, or 4 and 1 when it comes first.
        format.setTopMargin(format.topMargin() + (heading->level <= 2 ? 4 : 1));
    }
    const QTextCharFormat base = baseFormat(font, style);
    const QString marker = markerOf(block);
    if (from == 0) {
        if (first) {
            // Reformats the paragraph the document already has; inserting one would leave an empty
            // line on top.
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(base);
        } else {
            cursor.insertBlock(format, base);
        }
        if (!marker.isEmpty())
            writeMarker(cursor, marker, format, base, style);
        writePiece(cursor, pieces.value(0), base, style);
    }
    // Later pieces carry the text on: no space above, an item's text indent kept.
    QTextBlockFormat carried;
    // Worked out again here because writeMarker does not run when `from` is above zero. Without
    // the negative text indent, the first line too starts under the item's text.
    if (!marker.isEmpty())
        carried.setLeftMargin(markerIndent(oneParagraph(marker), style));
    // Piece 0 belongs to the branch above, so `from` 0 and 1 both start at 1 here; a `from` at or
    // past the number of pieces writes nothing.
    for (qsizetype i = std::max<qsizetype>(from, 1); i < pieces.size(); ++i) {
        cursor.insertBlock(carried, base);
        writePiece(cursor, pieces.at(i), base, style);
    }
}

} // namespace vantorel
