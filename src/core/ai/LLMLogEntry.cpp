/*
 * Converts log sources to and from text, and hashes an entry over the same fields its equality
 * compares.
 */
#include "LLMLogEntry.h"

#include "core/store/RawEnumTable.h"

#include <QHashFunctions>

namespace vantorel {

namespace {

// The names stand in the order of the Source enumerators and the 4 counts them, so a new source
// changes both places.
constexpr RawEnumTable<LLMLogEntry::Source, 4> kSources {
    {"testConnection", "autocomplete", "chat", "generate"}};

template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The flag goes into the hash so that an absent value is told apart from a present 0 or empty
    // text.
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

QString LLMLogEntry::rawValue(Source source)
{
    return kSources.raw(source);
}

std::optional<LLMLogEntry::Source> LLMLogEntry::sourceFromRaw(const QString &raw)
{
    return kSources.parse(raw);
}

size_t qHash(const LLMLogEntry &entry, size_t seed)
{
    seed = qHashMulti(seed, entry.id, entry.timestamp, int(entry.source), entry.providerID,
                      entry.modelID, entry.systemPrompt, entry.userPrompt);
    for (const auto *text : {&entry.rawRequestBody, &entry.responseText, &entry.rawResponseBody})
        seed = hashOptional(*text, seed);
    for (const auto *number :
         {&entry.inputTokens, &entry.outputTokens, &entry.durationMS, &entry.httpStatus})
        seed = hashOptional(*number, seed);
    // The index tells Success (0) from Cancelled (1), which both add an empty message here.
    const auto *failure = std::get_if<LLMLogEntry::Failure>(&entry.status);
    return qHashMulti(seed, entry.status.index(), failure ? failure->message : QString());
}

} // namespace vantorel
