/*
 * Maps each composer mode to a text and back; the reverse lookup walks the mode list, so a mode
 * missing from that list has a text but cannot be read back.
 */
#include "ComposerMode.h"

namespace vantorel {

QString rawValue(ComposerMode mode)
{
    switch (mode) {
    case ComposerMode::ask:
        return QStringLiteral("ask");
    case ComposerMode::sql:
        return QStringLiteral("sql");
    }
    return {};
}

std::optional<ComposerMode> composerModeFromRawValue(const QString &raw)
{
    for (ComposerMode mode : allComposerModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

const QList<ComposerMode> &allComposerModes()
{
    static const QList<ComposerMode> modes {ComposerMode::ask, ComposerMode::sql};
    return modes;
}

} // namespace vantorel
