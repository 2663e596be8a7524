#include "NormalizedText.h"

namespace vantorel {

void NormalizedText::append(QStringView folded, qsizetype position, qsizetype end)
{
    characters += folded;
    bounds.append(int(characters.size()));
    positions.append(position);
    ends.append(end);
    singleUnits = singleUnits && folded.size() == 1;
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
