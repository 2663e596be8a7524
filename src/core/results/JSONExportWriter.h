#pragma once

#include "ExportWriter.h"

namespace vantorel {

// A JSON array with one object line per row, keys in column order (a repeated column name
// made unique, as uniqueKeys says); every value a string or null. Strings put a backslash before '"', backslash and '/', use the short escapes b, f, n,
// r, t, a lower-case "u00xx" for other control characters, and carry the rest as UTF-8.
class JSONExportWriter : public ExportWriter
{
public:
    JSONExportWriter(const QStringList &columnNames, ByteSink sink);

protected:
    void writeHeader() override;
    void writeShapedRow(std::span<const CellBytes> cells) override;
    void writeTrailer() override;

private:
    std::vector<QByteArray> m_keys;
    bool m_anyRow = false;
};

} // namespace vantorel
