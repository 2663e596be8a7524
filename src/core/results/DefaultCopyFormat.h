#pragma once

#include "ExportFormat.h"

#include <QObject>

namespace vantorel {

class UserDefaults;

// The format of plain copies, read from the user default "results.defaultCopyFormat" and kept
// up to date as the defaults change. A missing or unknown value reads as JSON.
class DefaultCopyFormat : public QObject
{
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("results.defaultCopyFormat");

    explicit DefaultCopyFormat(UserDefaults &defaults, QObject *parent = nullptr);

    ExportFormat format() const { return m_format; }
    static ExportFormat read(const UserDefaults &defaults);

Q_SIGNALS:
    // Only on a real change of the format.
    void formatChanged(vantorel::ExportFormat format);

private:
    UserDefaults &m_defaults;
    ExportFormat m_format;
};

} // namespace vantorel
