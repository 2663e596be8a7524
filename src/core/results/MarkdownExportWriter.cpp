/*
 * Encodes rows as lines of a Markdown table into the buffer that out() gives. The header hook
 * writes the column names and the separator line, and the row hook adds one line per row. Names
 * and cells pass through the same escaping, so neither can break a line or open a further column.
 */
#include "MarkdownExportWriter.h"

namespace vantorel {

namespace {

bool isSpecial(char c)
{
    return c == '\\' || c == '|' || c == '\r' || c == '\n';
}

void escapeOne(QByteArray &out, const char *&p, const char *end)
{
    // p moves past what was consumed: two bytes for a CRLF pair, one otherwise. A carriage return
    // at the very end leaves p equal to end, which is tested before p is read.
    const char c = *p++;
    if (c == '\\') {
        out.append("\\\\", 2);
    } else if (c == '|') {
        out.append("\\|", 2);
    } else {
        // A line break is one space; a CRLF pair is one break.
        if (c == '\r' && p < end && *p == '\n')
            ++p;
        out.append(' ');
    }
}

void appendCell(QByteArray &out, QByteArrayView text)
{
    ExportWriterEscaping::appendEscaped(out, text, isSpecial, escapeOne);
}

} // namespace

MarkdownExportWriter::MarkdownExportWriter(const QStringList &columnNames, ByteSink sink)
    : ExportWriter(columnNames, std::move(sink))
{ }

void MarkdownExportWriter::writeHeader()
{
    QByteArray &o = out();
    o.append("| ");
    bool first = true;
    for (const QByteArray &name : columnNames()) {
        if (!first)
            o.append(" | ");
        first = false;
        appendCell(o, name);
    }
    o.append(" |\n| ");
    for (qsizetype i = 0; i < columnCount(); ++i)
        o.append(i == 0 ? "---" : " | ---");
    o.append(" |\n");
}

void MarkdownExportWriter::writeShapedRow(std::span<const CellBytes> cells)
{
    QByteArray &o = out();
    o.append("| ");
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            o.append(" | ");
        // A null cell adds nothing between its bars, so it looks the same as an empty text.
        if (cells[i])
            appendCell(o, *cells[i]);
    }
    o.append(" |\n");
}

} // namespace vantorel
