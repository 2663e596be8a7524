#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// What the assistant composer sends: a message to the assistant, or SQL to run.
enum class ComposerMode { ask, sql };

QString rawValue(ComposerMode mode);
// Exact match, letter case included; nothing for any other text.
std::optional<ComposerMode> composerModeFromRawValue(const QString &raw);
// Every mode in declaration order.
const QList<ComposerMode> &allComposerModes();

inline size_t qHash(ComposerMode mode, size_t seed = 0) noexcept
{
    return qHash(rawValue(mode), seed);
}

} // namespace vantorel
