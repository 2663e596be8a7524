#include "MarkdownExportWriter.h"

namespace vantorel {

namespace {

void appendEscaped(QByteArray &out, QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        // Plain runs go out in one piece.
        const char *run = p;
        while (p < end && *p != '\\' && *p != '|' && *p != '\r' && *p != '\n')
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case '\\':
            out.append("\\\\", 2);
            break;
        case '|':
            out.append("\\|", 2);
            break;
        case '\r':
            // A CRLF pair is one break, so one space.
            if (p < end && *p == '\n')
                ++p;
            out.append(' ');
            break;
        case '\n':
            out.append(' ');
            break;
        default:
            break;
        }
    }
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
        appendEscaped(o, name);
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
        if (cells[i])
            appendEscaped(o, *cells[i]);
    }
    o.append(" |\n");
}

} // namespace vantorel
