/*
 * Locates the bold entries in a bullet's text and flattens the spans found into per-unit flags.
 */
#include "BulletEmphasis.h"

namespace vantorel {

QList<BulletEmphasis::Range> BulletEmphasis::ranges(const QString &text, const QStringList &bold)
{
    QList<Range> result;
    for (const QString &entry : bold) {
        // indexOf finds an empty string at 0, which would add a zero-length range.
        if (entry.isEmpty())
            continue;
        const qsizetype at = text.indexOf(entry, 0, Qt::CaseSensitive);
        if (at >= 0)
            result.append({at, entry.size()});
    }
    return result;
}

QList<bool> BulletEmphasis::mask(const QString &text, const QStringList &bold)
{
    QList<bool> flags(text.size(), false);
    for (const Range &range : ranges(text, bold)) {
        // Overlapping ranges merely set a flag twice.
        for (qsizetype i = range.start; i < range.start + range.length; ++i)
            flags[i] = true;
    }
    return flags;
}

} // namespace vantorel
