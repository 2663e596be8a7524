/*
 * Equality and hash of a key column's value, both over the NFC form so that equal values hash
 * alike.
 */
#include "PKValue.h"

#include "CanonicalText.h"

namespace vantorel {

bool PKValue::operator==(const PKValue &other) const
{
    return column == other.column && canonicallyEqual(value, other.value);
}

size_t qHash(const PKValue &value, size_t seed) noexcept
{
    seed = qHash(value.column, seed);
    if (!value.value)
        return qHashMulti(seed, false);
    return qHashMulti(seed, true, canonicalText(*value.value));
}

} // namespace vantorel
