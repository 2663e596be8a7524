/*
 * Copies the unordered name set into a list and sorts it.
 */
#include "InspectedTables.h"

namespace vantorel {

QStringList InspectedTables::sortedNames() const
{
    QStringList names(m_names.cbegin(), m_names.cend());
    names.sort();
    return names;
}

} // namespace vantorel
