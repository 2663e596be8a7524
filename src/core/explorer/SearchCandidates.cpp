#include "SearchCandidates.h"

#include "ExplorerSearch.h"

namespace vantorel {

namespace {

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

SearchCandidates::SearchCandidates(const QList<SchemaObject> &objects)
{
    m_candidates.reserve(objects.size());
    for (const SchemaObject &object : objects) {
        const QString name = object.name();
        const QString subtitle = object.subtitle();
        const NormalizedText normalizedName = ExplorerSearch::normalizeForSearch(name);
        const NormalizedText normalizedSubtitle = ExplorerSearch::normalizeForSearch(subtitle);
        m_candidates.append({object, normalizedName, normalizedSubtitle.followedBy(normalizedName),
                             normalizedSubtitle.size(), composed(subtitle),
                             composed(composed(name).toLower()), object.kindBonus()});
    }
}

} // namespace vantorel
