/*
 * Encodes rows as JSON text into the buffer that out() gives, through the hooks of ExportWriter.
 * The header opens the array, each row adds an object and the trailer closes the array, in that
 * order. m_anyRow links the steps, so separators come out right without the number of rows being
 * known ahead.
 */
#include "JSONExportWriter.h"

#include "UniqueKeys.h"

namespace vantorel {

namespace {

bool isSpecial(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be taken for control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == '/';
}

void escapeOne(QByteArray &out, const char *&p, const char *)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // Steps p past the byte it handles; every special is a single byte, so the end pointer is not
    // needed.
    const char c = *p++;
    const char *shortForm = nullptr;
    switch (c) {
    case '"':
        shortForm = "\\\"";
        break;
    case '\\':
        shortForm = "\\\\";
        break;
    case '/':
        shortForm = "\\/";
        break;
    case '\b':
        shortForm = "\\b";
        break;
    case '\f':
        shortForm = "\\f";
        break;
    case '\n':
        shortForm = "\\n";
        break;
    case '\r':
        shortForm = "\\r";
        break;
    case '\t':
        shortForm = "\\t";
        break;
    default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
        out.append(escape, sizeof escape);
        return;
    }
    }
    out.append(shortForm, 2);
}

void appendString(QByteArray &out, QByteArrayView text)
{
    out.append('"');
    ExportWriterEscaping::appendEscaped(out, text, isSpecial, escapeOne);
    out.append('"');
}

} // namespace

JSONExportWriter::JSONExportWriter(const QStringList &columnNames, ByteSink sink)
    : ExportWriter(columnNames, std::move(sink))
{
    // Made unique and encoded once here, so a row only has to escape them. Cell i is written under
    // key i.
    const QStringList keys = uniqueKeys(columnNames);
    m_keys.reserve(size_t(keys.size()));
    for (const QString &key : keys)
        m_keys.push_back(key.toUtf8());
}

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
    const std::vector<QByteArray> &names = m_keys;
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
    // With no rows the output is "[", a line feed and "]"; otherwise the last object still needs
    // its line ended first.
    out().append(m_anyRow ? "\n]\n" : "]\n");
}

} // namespace vantorel
