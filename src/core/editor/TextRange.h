#pragma once

#include <QHashFunctions>
#include <QStringView>

#include <algorithm>
#include <optional>

namespace vantorel {

// A stretch of a text in UTF-16 code units of the whole QString: where it starts and how long
// it is. Text views, the tokenizer, the splitter, completion and lint all count in this unit;
// only the editor converts to its widget's byte positions.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length <= 0; }

    // A position lies in the range when location <= position < end, so an empty range holds
    // none and the end itself is outside (the caret just after a word is not in it).
    constexpr bool contains(qsizetype position) const
    {
        return position >= location && position < end();
    }
    constexpr bool contains(const TextRange &other) const
    {
        return other.location >= location && other.end() <= end();
    }

    // The units both ranges share; none when they share no unit.
    constexpr std::optional<TextRange> intersection(const TextRange &other) const
    {
        const qsizetype start = std::max(location, other.location);
        const qsizetype stop = std::min(end(), other.end());
        if (start >= stop)
            return std::nullopt;
        return TextRange {start, stop - start};
    }

    // The part of the range that lies inside a text of textLength units (possibly empty, at
    // the nearest end), for ranges kept across edits that shortened the text.
    constexpr TextRange clamped(qsizetype textLength) const
    {
        const qsizetype start = std::clamp<qsizetype>(location, 0, textLength);
        const qsizetype stop = std::clamp<qsizetype>(end(), start, textLength);
        return {start, stop - start};
    }

    // The units of text the range covers, cut to the text.
    QStringView in(QStringView text) const
    {
        const TextRange inside = clamped(text.size());
        return text.sliced(inside.location, inside.length);
    }

    friend constexpr bool operator==(const TextRange &, const TextRange &) = default;
};

inline size_t qHash(const TextRange &range, size_t seed = 0) noexcept
{
    return qHashMulti(seed, range.location, range.length);
}

} // namespace vantorel
