#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace vantorel {

// The small, line-based Markdown of assistant prose: headings, bullet and numbered items,
// paragraphs and pipe tables. Anything else (fences, quotes, rules, nesting) is paragraph text.
// Texts inside blocks keep their inline markup; it is read only when a block is drawn.
namespace MarkdownBlocks {

struct Heading
{
    int level = 1;
    QString text;
    friend bool operator==(const Heading &, const Heading &) = default;
};

struct Bullet
{
    QString text;
    friend bool operator==(const Bullet &, const Bullet &) = default;
};

struct Ordered
{
    // As written, without its period.
    QString number;
    QString text;
    friend bool operator==(const Ordered &, const Ordered &) = default;
};

struct Paragraph
{
    QString text;
    friend bool operator==(const Paragraph &, const Paragraph &) = default;
};

struct Table
{
    QStringList header;
    // Rows keep the number of cells they were written with.
    QList<QStringList> rows;
    friend bool operator==(const Table &, const Table &) = default;
};

using Block = std::variant<Heading, Bullet, Ordered, Paragraph, Table>;

// The blocks of text in reading order. Lines end only at a line feed, so a carriage return
// stays at the end of its line's text. Never fails.
QList<Block> parse(const QString &text);

// The blocks of a text that streams in, as parse gives them: a text that begins with the last
// one is read again only from the last line that could not change what came before it, so a
// long answer growing at its end costs about its newest lines, not the whole text each time.
class GrowingParse
{
public:
    // Keeps a copy of its own of the text, grown in place when the text grew: a share of the
    // caller's text would make the caller's next append copy it whole.
    const QList<Block> &parse(QStringView text);

    // Where a read of a longer text may start again: the start of a complete line, reached
    // with `blocks` finished and `paragraph` lines waiting. No line after it was looked at, so
    // only the text up to `stableEnd` (past that line's line feed) must stay the same.
    struct Resume
    {
        qsizetype at = 0;
        qsizetype stableEnd = 0;
        qsizetype blocks = 0;
        QStringList paragraph;
    };

private:
    QString m_text;
    QList<Block> m_blocks;
    Resume m_resume;
};

// Removes tabs and Unicode space separators at both ends; line feeds and carriage returns stay.
QString trim(const QString &text);

// The trimmed line holds at least two pipes.
bool isTableRow(const QString &line);
// At least one pipe and one dash, and nothing but white space besides pipes, colons and dashes.
bool isTableSeparator(const QString &line);
// The trimmed cells between the pipes, one outer pipe at either end dropped.
QStringList tableCells(const QString &line);
// One to six "#" and a space: the level and the trimmed rest.
std::optional<Heading> headingLine(const QString &line);
// Numeric characters, a period and a space: the number and the untrimmed rest.
std::optional<Ordered> orderedItemLine(const QString &line);

} // namespace MarkdownBlocks

} // namespace vantorel
