/*
 * Does the costly part of a search once per object list: it normalises the texts and derives
 * masks, sort keys and both orders in the constructor. Name ranks must be set before the listing
 * order is built, because that sort compares ranks where subtitles are equal. Both sorts move
 * indices only, so candidates keep the order of the input list.
 */
#include "SearchCandidates.h"

#include "ExplorerSearch.h"

#include <algorithm>
#include <numeric>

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
        Candidate candidate {object, normalizedName, normalizedSubtitle.followedBy(normalizedName),
                             normalizedSubtitle.size()};
        candidate.nameMask = normalizedName.presenceMask();
        candidate.subtitleThenNameMask = candidate.subtitleThenName.presenceMask();
        candidate.subtitleKey = composed(subtitle);
        // Lower-casing can make a sequence composable that was not before: H with U+0331 has no
        // composed form, but h with U+0331 becomes U+1E96. Hence the second composition.
        candidate.nameKey = composed(composed(name).toLower());
        candidate.bonus = object.kindBonus();
        m_candidates.append(std::move(candidate));
    }
    rankNames();
    orderListing();
}

void SearchCandidates::rankNames()
{
    QList<qsizetype> byName(m_candidates.size());
    std::iota(byName.begin(), byName.end(), 0);
    const auto nameOf = [this](qsizetype i) -> const QString & {
        return m_candidates[i].nameKey;
    };
    // An unstable sort is enough here, since equal keys end up with the same rank.
    std::sort(byName.begin(), byName.end(), [&nameOf](qsizetype a, qsizetype b) {
        return ExplorerSearch::compareScalars(nameOf(a), nameOf(b)) < 0;
    });
    qsizetype rank = 0;
    for (qsizetype k = 0; k < byName.size(); ++k) {
        // Keys a, b, b, c get ranks 0, 1, 1, 3: a tie keeps the index of its first member.
        if (k > 0 && ExplorerSearch::compareScalars(nameOf(byName[k - 1]), nameOf(byName[k])) != 0)
            rank = k;
        m_candidates[byName[k]].nameRank = rank;
    }
}

void SearchCandidates::orderListing()
{
    m_listingOrder.resize(m_candidates.size());
    std::iota(m_listingOrder.begin(), m_listingOrder.end(), 0);
    std::stable_sort(m_listingOrder.begin(), m_listingOrder.end(),
                     [this](qsizetype a, qsizetype b) {
                         const int bySubtitle = ExplorerSearch::compareScalars(
                             m_candidates[a].subtitleKey, m_candidates[b].subtitleKey);
                         if (bySubtitle != 0)
                             return bySubtitle < 0;
                         return m_candidates[a].nameRank < m_candidates[b].nameRank;
                     });
}

} // namespace vantorel
