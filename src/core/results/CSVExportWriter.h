#pragma once

#include "ExportWriter.h"

namespace vantorel {

// CSV with CRLF after every line, the last included. A field is quoted only when it holds a
// comma, a double quote or a line break; NULL is the empty field, never quoted.
class CSVExportWriter : public ExportWriter
{
public:
    CSVExportWriter(const QStringList &columnNames, ByteSink sink);

protected:
    void writeHeader() override;
    void writeShapedRow(std::span<const CellBytes> cells) override;
};

} // namespace vantorel
