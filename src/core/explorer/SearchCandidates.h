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
        // Sort keys: the composed subtitle, and the lower-cased composed name.
        QString subtitleKey;
        QString nameKey;
        int bonus = 0;
    };

    SearchCandidates() = default;
    explicit SearchCandidates(const QList<SchemaObject> &objects);

    const QList<Candidate> &candidates() const { return m_candidates; }
    qsizetype size() const { return m_candidates.size(); }

private:
    QList<Candidate> m_candidates;
};

} // namespace vantorel
