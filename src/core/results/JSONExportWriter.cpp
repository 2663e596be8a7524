#include "JSONExportWriter.h"

namespace vantorel {

namespace {

void appendString(QByteArray &out, QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append('"');
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        // Plain runs go out in one piece.
        const char *run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\'
               && *p != '/')
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '/':
            out.append("\\/", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append('"');
}

} // namespace

JSONExportWriter::JSONExportWriter(const QStringList &columnNames, ByteSink sink)
    : ExportWriter(columnNames, std::move(sink))
{ }

void JSONExportWriter::writeHeader()
{
    out().append("[\n", 2);
}

void JSONExportWriter::writeShapedRow(std::span<const CellBytes> cells)
{
    QByteArray &o = out();
    // The comma of the line before goes out only once another line follows it.
    o.append(m_anyRow ? ",\n  {" : "  {");
    m_anyRow = true;
    const std::vector<QByteArray> &names = columnNames();
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            o.append(", ", 2);
        appendString(o, names[i]);
        o.append(": ", 2);
        if (cells[i])
            appendString(o, *cells[i]);
        else
            o.append("null", 4);
    }
    o.append('}');
}

void JSONExportWriter::writeTrailer()
{
    out().append(m_anyRow ? "\n]\n" : "]\n");
}

} // namespace vantorel
