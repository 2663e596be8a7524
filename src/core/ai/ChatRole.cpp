/*
 * Converts roles to and from their raw strings through one table, so both directions share one
 * spelling.
 */
#include "ChatRole.h"

#include "core/store/RawEnumTable.h"

namespace vantorel {

namespace {
constexpr RawEnumTable<ChatRole, 2> kRoles {{"user", "assistant"}};
} // namespace

QString rawValue(ChatRole role)
{
    return kRoles.raw(role);
}

std::optional<ChatRole> chatRoleFromRaw(const QString &raw)
{
    return kRoles.parse(raw);
}

} // namespace vantorel
