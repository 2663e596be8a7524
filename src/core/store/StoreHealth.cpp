/*
 * Turns a StoreHealth into the words shown to the user and answers what its case implies. The
 * meaning of the payload depends on the case: detail() puts it into the sentence as a reason or a
 * path, while setAsidePath() hands it out only where it names a file set aside.
 */
#include "StoreHealth.h"

#include <QFileInfo>

namespace vantorel {

QString StoreHealth::title() const
{
    // There is no default label, so a compiler can warn when a new case is left out. The healthy
    // case leaves the switch for the text below.
    switch (m_case) {
    case Case::migrated:
        return QStringLiteral("Your data was moved to a new location");
    case Case::legacyUnreadable:
        return QStringLiteral("Your previous data couldn't be read");
    case Case::recoveredFromCorruption:
        return QStringLiteral("Your database was damaged and has been reset");
    case Case::degraded:
        return QStringLiteral("Vantorel can't save to disk");
    case Case::leftInPlace:
        return QStringLiteral("Vantorel couldn't open your database");
    case Case::logSetAside:
        return QStringLiteral("Part of your recent changes couldn't be read");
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
        // Only the file name is shown: /data/x.store.corrupt-1 becomes x.store.corrupt-1. Code
        // that needs the folder takes the full path from setAsidePath().
        return QStringLiteral("The damaged file was moved to ") + QFileInfo(m_payload).fileName()
            + QStringLiteral(" and a new database was created. Nothing was deleted.");
    case Case::degraded:
        return QStringLiteral("Connections you add will be lost when you quit. This usually means "
                              "the folder's permissions are wrong. (")
            + m_payload + QLatin1Char(')');
    case Case::leftInPlace:
        return QStringLiteral("Nothing was moved or deleted: your database is still where it was. "
                              "Connections you add now will be lost when you quit. (")
            + m_payload + QLatin1Char(')');
    case Case::logSetAside:
        return QStringLiteral("The database's write-ahead log was damaged. Vantorel kept "
                              "everything it could read and saved a copy of the log as ")
            + QFileInfo(m_payload).fileName() + QStringLiteral(" beside it. Nothing was deleted.");
    case Case::ok:
        break;
    }
    return {};
}

std::optional<QString> StoreHealth::setAsidePath() const
{
    // The payload of a migrated store is a path too, but it names the original, which was never
    // moved, so it is not returned here.
    if (m_case == Case::recoveredFromCorruption || m_case == Case::logSetAside)
        return m_payload;
    return std::nullopt;
}

bool StoreHealth::needsAttention() const
{
    // Written as an exclusion, so a newly added case asks for attention until it is listed here.
    return m_case != Case::migrated && m_case != Case::ok;
}

} // namespace vantorel
