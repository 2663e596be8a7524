#pragma once

#include "ExportWriter.h"

namespace vantorel {

// A Markdown table: header, "---" separator, one line per row, each line ending in a line
// feed. Backslashes and bars are escaped and line breaks become spaces; NULL is an empty cell.
class MarkdownExportWriter : public ExportWriter
{
public:
    MarkdownExportWriter(const QStringList &columnNames, ByteSink sink);

protected:
    void writeHeader() override;
    void writeShapedRow(std::span<const CellBytes> cells) override;
};

} // namespace vantorel
