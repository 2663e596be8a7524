#include "StoreHealth.h"

#include <QFileInfo>

namespace vantorel {

QString StoreHealth::title() const
{
    switch (m_case) {
    case Case::migrated:
        return QStringLiteral("Your data was moved to a new location");
    case Case::legacyUnreadable:
        return QStringLiteral("Your previous data couldn't be read");
    case Case::recoveredFromCorruption:
        return QStringLiteral("Your database was damaged and has been reset");
    case Case::degraded:
        return QStringLiteral("Vantorel can't save to disk");
    case Case::ok:
        break;
    }
    return QStringLiteral("Storage is healthy");
}

QString StoreHealth::detail() const
{
    switch (m_case) {
    case Case::migrated:
        return QStringLiteral("Copied forward from ") + m_payload
            + QStringLiteral(". The original was left in place.");
    case Case::legacyUnreadable:
        return QStringLiteral("Vantorel started with an empty database so you can keep working. "
                              "Your old connections are still on disk and were not deleted. (")
            + m_payload + QLatin1Char(')');
    case Case::recoveredFromCorruption:
        return QStringLiteral("The damaged file was moved to ") + QFileInfo(m_payload).fileName()
            + QStringLiteral(" and a new database was created. Nothing was deleted.");
    case Case::degraded:
        return QStringLiteral("Connections you add will be lost when you quit. This usually means "
                              "the folder's permissions are wrong. (")
            + m_payload + QLatin1Char(')');
    case Case::ok:
        break;
    }
    return {};
}

bool StoreHealth::needsAttention() const
{
    return m_case == Case::legacyUnreadable || m_case == Case::recoveredFromCorruption
        || m_case == Case::degraded;
}

} // namespace vantorel
