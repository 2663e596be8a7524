#include "MarkdownBlocks.h"

#include <algorithm>

namespace vantorel::MarkdownBlocks {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isNumeric(QStringView text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::all_of(codePoints.begin(), codePoints.end(),
                       [](uint c) { return QChar::isNumber(char32_t(c)); });
}

// The paragraph lines waiting for the block that ends them.
class ParagraphBuffer
{
public:
    void add(const QString &line) { m_lines.append(line); }
    qsizetype size() const { return m_lines.size(); }
    const QStringList &lines() const { return m_lines; }
    void restore(QStringList lines) { m_lines = std::move(lines); }

    void flushInto(QList<Block> &blocks)
    {
        if (m_lines.isEmpty())
            return;
        blocks.append(Paragraph {m_lines.join(QLatin1Char(' '))});
        m_lines.clear();
    }

private:
    QStringList m_lines;
};

std::optional<QString> bulletText(const QString &trimmed)
{
    static const QStringList marks {QStringLiteral("- "), QStringLiteral("* "),
                                    QStringLiteral("+ ")};
    for (const QString &mark : marks) {
        if (trimmed.startsWith(mark))
            return trimmed.mid(2);
    }
    return std::nullopt;
}

bool startsTable(const QStringList &lines, qsizetype index, const QString &trimmed)
{
    return isTableRow(trimmed) && index + 1 < lines.size() && isTableSeparator(lines.at(index + 1));
}

// The table whose header is at index; index moves to the first line after its rows.
Table takeTable(const QStringList &lines, qsizetype &index)
{
    Table table {tableCells(lines.at(index)), {}};
    index += 2;
    while (index < lines.size() && isTableRow(lines.at(index))) {
        table.rows.append(tableCells(lines.at(index)));
        ++index;
    }
    return table;
}

// The single-line block of a trimmed, non-blank line that opens no table, if it is one.
std::optional<Block> lineBlock(const QString &trimmed)
{
    if (std::optional<Heading> heading = headingLine(trimmed))
        return std::move(*heading);
    if (std::optional<QString> bullet = bulletText(trimmed))
        return Bullet {std::move(*bullet)};
    if (std::optional<Ordered> item = orderedItemLine(trimmed))
        return std::move(*item);
    return std::nullopt;
}

} // namespace

QString trim(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

namespace {

// Reads text from `from`, the start of a line, on from the blocks and paragraph lines before
// it; notes in `resume` the last point the read could start again from, if it passed one.
void readFrom(const QString &text, qsizetype from, QList<Block> &blocks, ParagraphBuffer &paragraph,
              GrowingParse::Resume *resume)
{
    // Lines still waiting from before `from`, while no block ended the paragraph.
    const QStringList waiting = paragraph.lines();
    QStringList lines;
    QList<qsizetype> starts;
    for (qsizetype start = from;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        starts.append(start);
        lines.append(text.mid(start, (end < 0 ? text.size() : end) - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    // The last line the read may start again at, and the paragraph lines waiting there.
    qsizetype resumeIndex = -1;
    qsizetype resumeBlocks = 0;
    qsizetype resumeParagraph = 0;
    qsizetype index = 0;
    while (index < lines.size()) {
        // Every decision so far looked at lines up to this one at most; it must be complete.
        if (index + 1 < lines.size()) {
            resumeIndex = index;
            resumeBlocks = blocks.size();
            resumeParagraph = paragraph.size();
        }
        const QString trimmed = trim(lines.at(index));
        if (trimmed.isEmpty()) {
            paragraph.flushInto(blocks);
            ++index;
        } else if (startsTable(lines, index, trimmed)) {
            paragraph.flushInto(blocks);
            // The line that ends the table is read afresh.
            blocks.append(takeTable(lines, index));
        } else if (std::optional<Block> block = lineBlock(trimmed)) {
            paragraph.flushInto(blocks);
            blocks.append(std::move(*block));
            ++index;
        } else {
            paragraph.add(trimmed);
            ++index;
        }
    }
    paragraph.flushInto(blocks);
    if (!resume || resumeIndex < 0)
        return;
    resume->at = starts.at(resumeIndex);
    resume->stableEnd = starts.at(resumeIndex + 1);
    resume->blocks = resumeBlocks;
    // Waiting paragraph lines are always the ones just before, after those from before `from`
    // when the paragraph began there.
    const qsizetype read = std::min(resumeParagraph, resumeIndex);
    resume->paragraph = waiting.first(resumeParagraph - read);
    for (qsizetype i = resumeIndex - read; i < resumeIndex; ++i)
        resume->paragraph.append(trim(lines.at(i)));
}

} // namespace

QList<Block> parse(const QString &text)
{
    QList<Block> blocks;
    ParagraphBuffer paragraph;
    readFrom(text, 0, blocks, paragraph, nullptr);
    return blocks;
}

const QList<Block> &GrowingParse::parse(QStringView text)
{
    const qsizetype stable = m_resume.stableEnd;
    const bool resumes = stable > 0 && text.size() >= stable
        && text.first(stable) == QStringView(m_text).first(stable);
    if (resumes) {
        m_text.truncate(stable);
        m_text.append(text.sliced(stable));
    } else {
        m_text = text.toString();
    }
    QList<Block> blocks;
    ParagraphBuffer paragraph;
    qsizetype from = 0;
    if (resumes) {
        blocks = m_blocks.first(m_resume.blocks);
        paragraph.restore(m_resume.paragraph);
        from = m_resume.at;
    } else {
        m_resume = {};
    }
    Resume found;
    readFrom(m_text, from, blocks, paragraph, &found);
    // Without a later point, the earlier one still holds: the text up to it is unchanged.
    if (found.stableEnd > 0)
        m_resume = std::move(found);
    m_blocks = std::move(blocks);
    return m_blocks;
}

bool isTableRow(const QString &line)
{
    return trim(line).count(QLatin1Char('|')) >= 2;
}

bool isTableSeparator(const QString &line)
{
    const QString trimmed = trim(line);
    if (!trimmed.contains(QLatin1Char('|')) || !trimmed.contains(QLatin1Char('-')))
        return false;
    return std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c == QLatin1Char('|') || c == QLatin1Char(':') || c == QLatin1Char('-')
            || isHorizontalSpace(c);
    });
}

QStringList tableCells(const QString &line)
{
    const QString trimmed = trim(line);
    QStringView cells(trimmed);
    if (cells.startsWith(QLatin1Char('|')))
        cells = cells.mid(1);
    if (cells.endsWith(QLatin1Char('|')))
        cells.chop(1);
    QStringList result;
    for (const QStringView piece : cells.split(QLatin1Char('|')))
        result.append(trim(piece.toString()));
    return result;
}

std::optional<Heading> headingLine(const QString &line)
{
    qsizetype run = 0;
    while (run < line.size() && line.at(run) == QLatin1Char('#'))
        ++run;
    if (run < 1 || run > 6 || run >= line.size() || line.at(run) != QLatin1Char(' '))
        return std::nullopt;
    return Heading {int(run), trim(line.mid(run + 1))};
}

std::optional<Ordered> orderedItemLine(const QString &line)
{
    const qsizetype period = line.indexOf(QLatin1Char('.'));
    if (period < 1 || period + 1 >= line.size() || line.at(period + 1) != QLatin1Char(' '))
        return std::nullopt;
    const QString number = line.left(period);
    if (!isNumeric(number))
        return std::nullopt;
    return Ordered {number, line.mid(period + 2)};
}

} // namespace vantorel::MarkdownBlocks
