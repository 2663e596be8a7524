#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The text formats of copies and exports, in menu order. Stored by the raw text.
enum class ExportFormat { markdown, csv, json };

QList<ExportFormat> allExportFormats();
QString rawValue(ExportFormat format);
// Exact, case-sensitive match of a raw text; nothing for any other text.
std::optional<ExportFormat> exportFormatFromRawValue(const QString &raw);
QString label(ExportFormat format);
QString fileExtension(ExportFormat format);
// The save dialog's filter ("CSV (*.csv)") and the suffix it adds to a bare name.
QString nameFilter(ExportFormat format);
QString defaultSuffix(ExportFormat format);

// The file name a save dialog proposes for suggestedName, which may come from the database (a
// table name): path separators, NUL and other control characters become "_" and leading dots
// go, so the name stays one plain file inside the dialog's folder; an empty name becomes
// "export". The format's extension follows.
QString proposedExportFileName(const QString &suggestedName, ExportFormat format);

inline size_t qHash(ExportFormat format, size_t seed = 0) noexcept
{
    return ::qHash(int(format), seed);
}

} // namespace vantorel
