/*
 * Maps each export format to its stored text, menu label and file extension, and builds the save
 * dialog's filter and proposed file name from them. The three texts come from one lookup function
 * that the public functions share. Reading a stored text back walks the list that also gives the
 * menu order, so a format left out of that list could not be read back.
 */
#include "ExportFormat.h"

namespace vantorel {

QList<ExportFormat> allExportFormats()
{
    return {ExportFormat::markdown, ExportFormat::csv, ExportFormat::json};
}

namespace {

struct FormatNames
{
    const char *raw;
    const char *label;
    const char *extension;
};

FormatNames namesOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::markdown:
        return {"markdown", "Markdown", "md"};
    case ExportFormat::csv:
        return {"csv", "CSV", "csv"};
    case ExportFormat::json:
        // JSON leaves the switch instead of returning inside it, so the function ends in a return
        // whatever value format holds.
        break;
    }
    return {"json", "JSON", "json"};
}

} // namespace

QString rawValue(ExportFormat format)
{
    return QString::fromLatin1(namesOf(format).raw);
}

std::optional<ExportFormat> exportFormatFromRawValue(const QString &raw)
{
    for (ExportFormat format : allExportFormats()) {
        if (raw == QLatin1String(namesOf(format).raw))
            return format;
    }
    return std::nullopt;
}

QString label(ExportFormat format)
{
    return QString::fromLatin1(namesOf(format).label);
}

QString fileExtension(ExportFormat format)
{
    return QString::fromLatin1(namesOf(format).extension);
}

QString nameFilter(ExportFormat format)
{
    return label(format) + QStringLiteral(" (*.") + fileExtension(format) + QLatin1Char(')');
}

QString defaultSuffix(ExportFormat format)
{
    return fileExtension(format);
}

QString proposedExportFileName(const QString &suggestedName, ExportFormat format)
{
    QString name;
    name.reserve(suggestedName.size());
    for (const QChar c : suggestedName) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c.category() == QChar::Other_Control;
        name.append(unsafe ? QLatin1Char('_') : c);
    }
    // Leading dots go only after the separators are replaced: "../a" first becomes ".._a" and then
    // "_a", while "..." ends up empty and takes the fallback name.
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    name.remove(0, dots);
    if (name.isEmpty())
        name = QStringLiteral("export");
    return name + QLatin1Char('.') + fileExtension(format);
}

} // namespace vantorel
