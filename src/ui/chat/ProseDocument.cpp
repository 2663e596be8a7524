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
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    text.replace(QChar(0xfdd0), QChar::ReplacementCharacter);
    text.replace(QChar(0xfdd1), QChar::ReplacementCharacter);
    return text;
}

QTextCharFormat runFormat(const InlineRun &run, QTextCharFormat format, const ProseStyle &style)
{
    if (run.code) {
        format.setFontFamilies(style.code.families());
        format.setFontFixedPitch(true);
    }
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

void writeInline(QTextCursor &cursor, const QString &text, const QTextCharFormat &base,
                 const ProseStyle &style)
{
    for (const InlineRun &run : InlineMarkdown::parse(text))
        cursor.insertText(oneParagraph(run.text), runFormat(run, base, style));
}

// "•" or "12." in the secondary colour, with the hanging indent that lines wrapped under it
// start at; the marker's last character carries the gap to the text.
void writeMarker(QTextCursor &cursor, const QString &marker, QTextBlockFormat &block,
                 const QTextCharFormat &base, const ProseStyle &style)
{
    const QString shown = oneParagraph(marker);
    const double indent = QFontMetricsF(style.body).horizontalAdvance(shown) + kMarkerSpacing;
    block.setLeftMargin(indent);
    block.setTextIndent(-indent);
    cursor.setBlockFormat(block);
    QTextCharFormat format = base;
    format.setForeground(style.secondary);
    cursor.insertText(shown.chopped(1), format);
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
    const bool dark = KitColors::isDark(widget);
    return {KitFonts::system(KitFonts::kBody), KitFonts::monospaced(kCode),
            KitColors::primary(dark), KitColors::secondary(dark), KitColors::accent(dark)};
}

void writeProseBlock(QTextCursor &cursor, const Block &block, const ProseStyle &style, bool first)
{
    QTextBlockFormat format;
    format.setTopMargin(first ? 0 : kBlockSpacing);
    QFont font = style.body;
    if (const auto *heading = std::get_if<Heading>(&block)) {
        font = KitFonts::system(headingPoints(heading->level), QFont::Bold);
        format.setTopMargin(format.topMargin() + (heading->level <= 2 ? 4 : 1));
    }
    const QTextCharFormat base = baseFormat(font, style);
    if (first) {
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(base);
    } else {
        cursor.insertBlock(format, base);
    }
    if (const auto *heading = std::get_if<Heading>(&block)) {
        writeInline(cursor, heading->text, base, style);
    } else if (const auto *bullet = std::get_if<Bullet>(&block)) {
        writeMarker(cursor, QStringLiteral("•"), format, base, style);
        writeInline(cursor, bullet->text, base, style);
    } else if (const auto *item = std::get_if<Ordered>(&block)) {
        writeMarker(cursor, item->number + QLatin1Char('.'), format, base, style);
        writeInline(cursor, item->text, base, style);
    } else if (const auto *paragraph = std::get_if<Paragraph>(&block)) {
        writeInline(cursor, paragraph->text, base, style);
    }
}

} // namespace vantorel
