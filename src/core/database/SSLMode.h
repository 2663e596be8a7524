#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// A stored connection's transport-encryption choice; raw texts equal the case names.
enum class SSLMode { disable, prefer, require, verifyFull };

inline QString rawValue(SSLMode mode)
{
    switch (mode) {
    case SSLMode::disable:
        return QStringLiteral("disable");
    case SSLMode::prefer:
        return QStringLiteral("prefer");
    case SSLMode::require:
        return QStringLiteral("require");
    case SSLMode::verifyFull:
        return QStringLiteral("verifyFull");
    }
    return QStringLiteral("require");
}

} // namespace vantorel
