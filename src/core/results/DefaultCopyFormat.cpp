/*
 * Mirrors one user default as a copy format: it is read on construction and again whenever its key
 * changes.
 */
#include "DefaultCopyFormat.h"

#include "core/platform/UserDefaults.h"

namespace vantorel {

DefaultCopyFormat::DefaultCopyFormat(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_format(read(defaults))
{
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key != kKey)
            return;
        const ExportFormat format = read(m_defaults);
        // Going from a missing value to an unknown one reads as JSON both times, so nothing is
        // signalled.
        if (format == m_format)
            return;
        m_format = format;
        Q_EMIT formatChanged(format);
    });
}

ExportFormat DefaultCopyFormat::read(const UserDefaults &defaults)
{
    const std::optional<QString> raw = defaults.stringValue(kKey);
    return exportFormatFromRawValue(raw.value_or(QString())).value_or(ExportFormat::json);
}

} // namespace vantorel
