/*
 * Toggles SQL line and block comments in a text and returns the new text with the selection to
 * show afterwards. The line form widens the selection to whole lines, splits them into content and
 * line ending, and adds or removes markers at one shared column. The block form wraps or unwraps
 * the selection itself, or the current line when nothing is selected. Both clamp the selection to
 * the text first, because the helpers index the text without further checks.
 */
#include "CommentCommands.h"

#include "core/platform/BlankText.h"

#include <QList>

#include <algorithm>

namespace vantorel {

namespace {

const QString kLineMarker = QStringLiteral("--");
const QString kBlockOpen = QStringLiteral("/*");
const QString kBlockClose = QStringLiteral("*/");

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool isIndent(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The start of the line that holds the position; between the CR and LF of a CRLF the position
// still belongs to the CR's line.
qsizetype lineStart(QStringView text, qsizetype position)
{
    // Without this step back, the loop would stop at once at the CR and report the LF as a line of
    // its own.
    if (position > 0 && position < text.size() && text[position - 1] == u'\r'
        && text[position] == u'\n')
        --position;
    while (position > 0 && !isLineEnd(text[position - 1]))
        --position;
    return position;
}

// Just past the line end of the line that holds the unit at position (the text's end when the
// line has none).
qsizetype lineEnd(QStringView text, qsizetype position)
{
    while (position < text.size() && !isLineEnd(text[position]))
        ++position;
    if (position == text.size())
        return position;
    // CR and LF count as one line end: in "a\r\nb", position 0 gives 3, the index of b.
    if (text[position] == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n')
        return position + 2;
    return position + 1;
}

// The whole lines the selection touches, with the line end of the last one. A selection that
// ends just after a line end does not touch the next line.
TextRange lineRange(QStringView text, const TextRange &selection)
{
    const qsizetype start = lineStart(text, selection.location);
    // The last selected unit decides, not the end of the selection. In "a\nb", a selection of
    // length 2 from 0 has its last unit at 1, so the range ends at 2 and leaves b out.
    const qsizetype last = selection.length > 0 ? selection.end() - 1 : selection.location;
    return {start, std::max(start, lineEnd(text, last)) - start};
}

qsizetype lineEndLength(QStringView line)
{
    if (line.endsWith(u"\r\n"))
        return 2;
    return !line.isEmpty() && isLineEnd(line.back()) ? 1 : 0;
}

struct Line
{
    QString content;
    QString ending;
};

// Joining content and ending of all lines gives the block back unchanged, so mixed line endings
// survive a toggle. An empty block yields one empty line.
QList<Line> splitLines(QStringView block)
{
    QList<Line> lines;
    qsizetype position = 0;
    while (position < block.size()) {
        const qsizetype end = lineEnd(block, position);
        const QStringView whole = block.sliced(position, end - position);
        const qsizetype ending = lineEndLength(whole);
        lines.append({whole.chopped(ending).toString(), whole.last(ending).toString()});
        position = end;
    }
    if (lines.isEmpty())
        lines.append(Line {});
    return lines;
}

bool isBlankLine(const QString &line)
{
    return isBlankText(line);
}

qsizetype indentation(const QString &line)
{
    return std::find_if_not(line.cbegin(), line.cend(), isIndent) - line.cbegin();
}

QString replaced(const QString &text, const TextRange &range, const QString &replacement)
{
    return text.left(range.location) + replacement + text.mid(range.end());
}

} // namespace

CommentEdit toggleLineComment(const QString &text, TextRange selection)
{
    selection = selection.clamped(text.size());
    const TextRange range = lineRange(text, selection);
    QList<Line> lines = splitLines(range.in(text));

    // The smallest indentation of the non-blank lines, in characters, with a tab counting as one.
    // It stays at -1 when all lines are blank, and the text is then returned as it was.
    qsizetype indent = -1;
    bool allCommented = true;
    for (const Line &line : std::as_const(lines)) {
        if (isBlankLine(line.content))
            continue;
        const qsizetype own = indentation(line.content);
        indent = indent < 0 ? own : std::min(indent, own);
    }
    if (indent < 0)
        return {text, selection};
    // One uncommented line is enough to comment them all, so lines that already have a marker get
    // a second one, which the next toggle removes again.
    for (const Line &line : std::as_const(lines)) {
        if (!isBlankLine(line.content) && !line.content.sliced(indent).startsWith(kLineMarker))
            allCommented = false;
    }

    qsizetype delta = 0;
    QString block;
    for (Line &line : lines) {
        if (!isBlankLine(line.content)) {
            if (!allCommented) {
                // Markers line up at the shared column: lines indented by 2 and 4 become "  -- a"
                // and "  --   b", keeping their relative indentation.
                line.content.insert(indent, kLineMarker + u' ');
                delta += 3;
            } else {
                // The space after the marker is removed only if present, so "--a" loses two
                // characters and "-- a" three.
                const bool withSpace = line.content.sliced(indent + 2).startsWith(u' ');
                line.content.remove(indent, withSpace ? 3 : 2);
                delta -= withSpace ? 3 : 2;
            }
        }
        block += line.content + line.ending;
    }

    CommentEdit edit {replaced(text, range, block), {}};
    const qsizetype length = edit.text.size();
    // The start stays put and the length takes the whole change: commenting two lines adds 6. The
    // limits keep the selection inside the text when removed markers shrink it.
    edit.selection.location = std::min(length, selection.location);
    edit.selection.length = std::max<qsizetype>(
        0, std::min(length - edit.selection.location, selection.length + delta));
    return edit;
}

CommentEdit toggleBlockComment(const QString &text, TextRange selection)
{
    selection = selection.clamped(text.size());
    TextRange target = selection;
    if (target.isEmpty()) {
        target = lineRange(text, selection);
        // The line end is left out, so the closing marker lands on the same line.
        target.length -= lineEndLength(target.in(text));
    }
    const QString inside = target.in(text).toString();
    const QString trimmed = inside.trimmed();
    QString replacement;
    if (trimmed.size() > 3 && trimmed.startsWith(kBlockOpen) && trimmed.endsWith(kBlockClose))
        replacement = trimmedOfSpacesAndTabs(trimmed.sliced(2, trimmed.size() - 4));
    else
        replacement = kBlockOpen + u' ' + inside + u' ' + kBlockClose;
    return {replaced(text, target, replacement), {target.location, replacement.size()}};
}

} // namespace vantorel
