/*
 * Builds search texts one folded character at a time, keeping characters, bounds, positions and
 * ends in step.
 */
#include "NormalizedText.h"

namespace vantorel {

void NormalizedText::append(QStringView folded, qsizetype position, qsizetype end)
{
    characters += folded;
    // The list starts with 0, so a one-unit then a two-unit character give bounds 0, 1, 3: one
    // entry more than there are characters.
    bounds.append(int(characters.size()));
    positions.append(position);
    ends.append(end);
    singleUnits = singleUnits && folded.size() == 1;
}

quint64 NormalizedText::presenceMask() const
{
    quint64 mask = 0;
    for (qsizetype i = 0; i < size(); ++i)
        mask |= quint64(1) << (characters[bounds[i]].unicode() % 64);
    return mask;
}

NormalizedText NormalizedText::followedBy(const NormalizedText &next) const
{
    NormalizedText joined = *this;
    joined.characters.reserve(characters.size() + next.characters.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        joined.append(next.character(i), next.positions[i], next.ends[i]);
    return joined;
}

} // namespace vantorel
