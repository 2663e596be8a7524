#pragma once

#include "NormalizedText.h"
#include "SchemaObject.h"

#include <QList>

namespace vantorel {

// The objects of one search, each with its name and subtitle already normalised, so that a
// keystroke only normalises the query. Made again whenever the object list changes.
class SearchCandidates
{
public:
    struct Candidate
    {
        SchemaObject object;
        NormalizedText name;
        // The subtitle's characters followed by the name's, for the second try.
        NormalizedText subtitleThenName;
        qsizetype subtitleSize = 0;
        quint64 nameMask = 0;
        quint64 subtitleThenNameMask = 0;
        // Sort keys: the composed subtitle, and the lower-cased composed name.
        QString subtitleKey;
        QString nameKey;
        int bonus = 0;
        // The place of nameKey among all candidates' (equal keys share one), so a keystroke
        // sorts by integers.
        qsizetype nameRank = 0;
    };

    SearchCandidates() = default;
    explicit SearchCandidates(const QList<SchemaObject> &objects);

    const QList<Candidate> &candidates() const { return m_candidates; }
    qsizetype size() const { return m_candidates.size(); }
    // Candidate indices by subtitle, then lower-cased name, ties in list order: the order of
    // a query without letters or digits.
    const QList<qsizetype> &listingOrder() const { return m_listingOrder; }

private:
    void rankNames();
    void orderListing();

    QList<Candidate> m_candidates;
    QList<qsizetype> m_listingOrder;
};

} // namespace vantorel
