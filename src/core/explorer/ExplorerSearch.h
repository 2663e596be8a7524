#pragma once

#include "NormalizedText.h"
#include "ObjectHit.h"
#include "SearchCandidates.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The explorer drawer's ranked fuzzy search. Pure functions: same inputs, same result.
class ExplorerSearch
{
public:
    struct Match
    {
        qint64 score = 0;
        // One index into the candidate per query character, strictly ascending.
        QList<qsizetype> matched;

        friend bool operator==(const Match &, const Match &) = default;
    };

    // A hit with the score it ranks by (the match's score plus the object's kind bonus).
    struct ScoredHit
    {
        qint64 score = 0;
        ObjectHit hit;
    };

    static NormalizedText normalizeForSearch(const QString &text);
    // Greedy leftmost match of every query character, scored; nothing when one is missing.
    static std::optional<Match> fuzzyScore(const NormalizedText &query,
                                           const NormalizedText &candidate);
    // The runs of the name those matched characters cover, joined where adjacent in the name.
    static QList<TextRange> matchRanges(const QList<qsizetype> &matched,
                                        const NormalizedText &name);
    // The hits for a query as typed, best first, at most limit of them (a query without
    // letters or digits lists every object, unranked and unlimited).
    // The name try, then the subtitle-and-name try, of a query that has characters.
    static std::optional<ScoredHit> scoreObject(const NormalizedText &query,
                                                const SearchCandidates::Candidate &candidate);
    static QList<ObjectHit> search(const QString &query, const QList<SchemaObject> &objects,
                                   qsizetype limit);
    static QList<ObjectHit> search(const QString &query, const SearchCandidates &candidates,
                                   qsizetype limit);

    // Orders texts by their Unicode scalar values (UTF-16 order puts U+E000 to U+FFFF after
    // the supplementary characters); negative, 0 or positive.
    static int compareScalars(QStringView a, QStringView b);
};

} // namespace vantorel
