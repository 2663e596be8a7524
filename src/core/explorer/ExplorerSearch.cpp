/*
 * Finds and ranks objects whose name, or subtitle followed by name, contains the letters and
 * digits of a query in order. Texts are first normalized into folded characters that remember
 * their place in the source. Each candidate is then filtered by a bit mask, matched greedily and
 * scored, and the scores are sorted as small index records. Only the hits that are kept are
 * matched a second time, to turn character indices into ranges of the name. Nothing is stored
 * between calls; the scratch vector of matched indices is passed down from the caller.
 */
#include "ExplorerSearch.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <unicode/uchar.h>
#include <vector>

namespace vantorel {

namespace {

constexpr qint64 kEqualBase = 1100;
constexpr qint64 kPrefixBase = 700;
constexpr qint64 kContainsBase = 400;
constexpr qint64 kSubsequenceBase = 100;
constexpr qint64 kAdjacentBonus = 8;
// A match starting at character 0 earns 30, one starting at 12 earns 18, and one at 30 or later
// earns nothing.
constexpr qint64 kEarlyStartWindow = 30;

// For ASCII this accepts just the letters and digits, as normalizeAscii does, so a query and a
// name agree even when only one of them goes through the cluster path.
bool isLetterOrNumber(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char32_t firstScalar(QStringView cluster)
{
    if (cluster.size() > 1 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster[0].unicode();
}

// Each ASCII unit is a character of its own (CR LF is one, but neither is kept).
void normalizeAscii(const QString &text, NormalizedText &out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !digit)
            continue;
        const QChar folded(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        // The span refers to the source text: in "user_id" the i is character 4 of the result but
        // covers 5 to 6 in the source.
        out.append(QStringView(&folded, 1), i, i + 1);
    }
}

void normalizeClusters(const QString &text, NormalizedText &out)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(text).sliced(start, end - start);
        if (isLetterOrNumber(firstScalar(cluster))) {
            // An e followed by a combining acute is one cluster and folds to the same text as the
            // single composed letter. Lowercasing can leave a sequence that is not composed, hence
            // the second normalization. The length may change, so the span is taken from the
            // source cluster.
            const QString folded = cluster.toString()
                                       .normalized(QString::NormalizationForm_C)
                                       .toLower()
                                       .normalized(QString::NormalizationForm_C);
            out.append(folded, start, end);
        }
        start = end;
    }
}

bool sameCharacter(const NormalizedText &a, qsizetype i, const NormalizedText &b, qsizetype j)
{
    return a.character(i) == b.character(j);
}

bool sameRun(const NormalizedText &query, const NormalizedText &candidate, qsizetype from)
{
    for (qsizetype k = 0; k < query.size(); ++k) {
        if (!sameCharacter(query, k, candidate, from + k))
            return false;
    }
    return true;
}

// The greedy match is leftmost, so the candidate begins with the query exactly when the match
// is the first m characters, and a contiguous match is an occurrence; only a scattered match
// needs a search for an occurrence further on.
qint64 baseScore(const NormalizedText &query, const NormalizedText &candidate,
                 const std::vector<qsizetype> &matched)
{
    const qsizetype m = query.size();
    const qsizetype n = candidate.size();
    const qsizetype first = matched.front();
    if (matched.back() - first == m - 1) {
        if (first == 0)
            return m == n ? kEqualBase : kPrefixBase;
        return kContainsBase;
    }
    // Query "ord" matches "workorders" at 1, 2 and 6, which is scattered, yet the occurrence at 4
    // earns kContainsBase. With one unit per character a plain string search finds it. Starting
    // after first is enough, because an occurrence at first would have been matched without gaps.
    if (query.singleUnits && candidate.singleUnits) {
        const QStringView c = QStringView(candidate.characters).sliced(first + 1);
        return c.contains(QStringView(query.characters)) ? kContainsBase : kSubsequenceBase;
    }
    for (qsizetype from = first + 1; from + m <= n; ++from) {
        if (sameRun(query, candidate, from))
            return kContainsBase;
    }
    return kSubsequenceBase;
}

// Fills matched with the greedy leftmost match; false when a query character is left over.
bool greedyMatch(const NormalizedText &query, const NormalizedText &candidate,
                 std::vector<qsizetype> &matched)
{
    matched.clear();
    const qsizetype m = query.size();
    const qsizetype n = candidate.size();
    if (m > n)
        return false;
    if (query.singleUnits && candidate.singleUnits) {
        const QChar *q = query.characters.constData();
        const QChar *c = candidate.characters.constData();
        // The query must not be empty here, as q[0] is read before k is compared with m; scoreInto
        // returns early in that case.
        qsizetype k = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (c[i] == q[k]) {
                matched.push_back(i);
                if (++k == m)
                    return true;
            }
        }
        return false;
    }
    for (qsizetype i = 0; i < n && qsizetype(matched.size()) < m; ++i) {
        if (sameCharacter(candidate, i, query, qsizetype(matched.size())))
            matched.push_back(i);
    }
    return qsizetype(matched.size()) == m;
}

// "ord" against "orders" gives 700 + 8 * 2 + 30 = 746; against "overdue" it matches at 0, 3 and 4
// and gives 100 + 8 + 30 = 138. An empty query matches anything with 0.
std::optional<qint64> scoreInto(const NormalizedText &query, const NormalizedText &candidate,
                                std::vector<qsizetype> &matched)
{
    if (query.isEmpty()) {
        matched.clear();
        return 0;
    }
    if (!greedyMatch(query, candidate, matched))
        return std::nullopt;
    qint64 adjacent = 0;
    for (size_t k = 1; k < matched.size(); ++k)
        adjacent += matched[k] == matched[k - 1] + 1;
    const qint64 earlyStart = std::max<qint64>(0, kEarlyStartWindow - matched.front());
    return baseScore(query, candidate, matched) + kAdjacentBonus * adjacent + earlyStart;
}

struct Ranking
{
    qint64 score = 0;
    qsizetype index = 0;
};

// Runs the name try and then the subtitle-and-name try; the positions land in matched.
std::optional<qint64> matchCandidate(const NormalizedText &query, quint64 queryMask,
                                     const SearchCandidates::Candidate &candidate,
                                     std::vector<qsizetype> &matched, bool &viaSubtitle)
{
    viaSubtitle = false;
    // A query bit missing from the candidate rules a match out without a scan: 0b0110 against
    // 0b0010 leaves 0b0100. A match in the name is final, so a higher score through the subtitle
    // is not looked for.
    if ((queryMask & ~candidate.nameMask) == 0) {
        if (const auto score = scoreInto(query, candidate.name, matched))
            return score;
    }
    viaSubtitle = true;
    if ((queryMask & ~candidate.subtitleThenNameMask) != 0)
        return std::nullopt;
    return scoreInto(query, candidate.subtitleThenName, matched);
}

QList<TextRange> rangesOf(const std::vector<qsizetype> &matched,
                          const SearchCandidates::Candidate &candidate, bool viaSubtitle)
{
    QList<qsizetype> inName;
    inName.reserve(qsizetype(matched.size()));
    // Characters matched in the subtitle get no mark. With a subtitle of 6 characters, matches at
    // 5, 6 and 7 become 0 and 1 in the name.
    const qsizetype offset = viaSubtitle ? candidate.subtitleSize : 0;
    for (const qsizetype index : matched) {
        if (index >= offset)
            inName.append(index - offset);
    }
    return ExplorerSearch::matchRanges(inName, candidate.name);
}

QList<ObjectHit> everyObject(const SearchCandidates &candidates)
{
    QList<ObjectHit> hits;
    hits.reserve(candidates.size());
    for (const qsizetype i : candidates.listingOrder())
        hits.append({candidates.candidates()[i].object, {}});
    return hits;
}

// Maps a UTF-16 unit so that plain comparison follows the scalar values: surrogates move
// above U+E000..U+FFFF.
char32_t scalarOrderKey(char16_t unit)
{
    // For example, U+FFFF maps to 0xF7FF and the first surrogate, 0xD800, to 0xF800, just above
    // it.
    if (unit < 0xD800)
        return unit;
    return unit < 0xE000 ? char32_t(unit) + 0x2000 : char32_t(unit) - 0x800;
}

} // namespace

NormalizedText ExplorerSearch::normalizeForSearch(const QString &text)
{
    NormalizedText out;
    if (isAscii(text))
        normalizeAscii(text, out);
    else
        normalizeClusters(text, out);
    return out;
}

std::optional<ExplorerSearch::Match> ExplorerSearch::fuzzyScore(const NormalizedText &query,
                                                                const NormalizedText &candidate)
{
    std::vector<qsizetype> matched;
    const auto score = scoreInto(query, candidate, matched);
    if (!score)
        return std::nullopt;
    return Match {*score, QList<qsizetype>(matched.begin(), matched.end())};
}

// The indices must be ascending. Neighbours are joined only where they touch in the source: for
// "rid" in "user_id" the matches 3, 4 and 5 give a range at 3 of length 1 and one at 5 of length
// 2, leaving the underscore unmarked.
QList<TextRange> ExplorerSearch::matchRanges(const QList<qsizetype> &matched,
                                             const NormalizedText &name)
{
    QList<TextRange> ranges;
    if (matched.isEmpty())
        return ranges;
    qsizetype runStart = name.positions[matched.front()];
    qsizetype runEnd = name.ends[matched.front()];
    for (qsizetype k = 1; k < matched.size(); ++k) {
        const qsizetype position = name.positions[matched[k]];
        if (position != runEnd) {
            ranges.append({runStart, runEnd - runStart});
            runStart = position;
        }
        runEnd = name.ends[matched[k]];
    }
    ranges.append({runStart, runEnd - runStart});
    return ranges;
}

QList<ObjectHit> ExplorerSearch::search(const QString &query, const QList<SchemaObject> &objects,
                                        qsizetype limit)
{
    return search(query, SearchCandidates(objects), limit);
}

QList<ObjectHit> ExplorerSearch::search(const QString &query, const SearchCandidates &candidates,
                                        qsizetype limit)
{
    const NormalizedText normalizedQuery = normalizeForSearch(query);
    // A query such as "--" has no letters or digits and normalizes to nothing. It yields the
    // objects in listing order without marks, and limit is not applied.
    if (normalizedQuery.isEmpty())
        return everyObject(candidates);

    const QList<SearchCandidates::Candidate> &all = candidates.candidates();
    std::vector<Ranking> rankings;
    rankings.reserve(size_t(all.size()));
    std::vector<qsizetype> matched;
    const quint64 queryMask = normalizedQuery.presenceMask();
    for (qsizetype i = 0; i < all.size(); ++i) {
        bool viaSubtitle = false;
        if (const auto score
            = matchCandidate(normalizedQuery, queryMask, all[i], matched, viaSubtitle))
            rankings.push_back({*score + all[i].bonus, i});
    }
    // At equal totals the larger bonus wins, then the lower nameRank; the stable sort leaves any
    // remaining ties in candidate order.
    std::stable_sort(rankings.begin(), rankings.end(), [&all](const Ranking &a, const Ranking &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (all[a.index].bonus != all[b.index].bonus)
            return all[a.index].bonus > all[b.index].bonus;
        return all[a.index].nameRank < all[b.index].nameRank;
    });

    // Only the hits kept need their positions again, to mark their names.
    const qsizetype kept = std::min(qsizetype(rankings.size()), std::max<qsizetype>(limit, 0));
    QList<ObjectHit> hits;
    hits.reserve(kept);
    // The dereference relies on scoreObject running the same matchCandidate with the same query,
    // which has already succeeded for these candidates.
    for (qsizetype k = 0; k < kept; ++k)
        hits.append(scoreObject(normalizedQuery, all[rankings[size_t(k)].index])->hit);
    return hits;
}

std::optional<ExplorerSearch::ScoredHit>
ExplorerSearch::scoreObject(const NormalizedText &query,
                            const SearchCandidates::Candidate &candidate)
{
    std::vector<qsizetype> matched;
    bool viaSubtitle = false;
    const auto score = matchCandidate(query, query.presenceMask(), candidate, matched, viaSubtitle);
    if (!score)
        return std::nullopt;
    return ScoredHit {*score + candidate.bonus,
                      {candidate.object, rangesOf(matched, candidate, viaSubtitle)}};
}

// Returns -1, 0 or 1, and a text that is the beginning of the other comes first. Case is not
// folded and nothing is normalized, so callers that want both spellings of an accented letter to
// agree normalize first, as ExplorerModel::seedIfNeeded does.
int ExplorerSearch::compareScalars(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return scalarOrderKey(a[i].unicode()) < scalarOrderKey(b[i].unicode()) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace vantorel
