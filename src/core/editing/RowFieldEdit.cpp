/*
 * Decides whether a field edit changes anything and when two edits are equal, both through
 * canonicallyEqual.
 */
#include "RowFieldEdit.h"

#include "CanonicalText.h"

namespace vantorel {

bool RowFieldEdit::isChange() const
{
    return !canonicallyEqual(value, original);
}

bool RowFieldEdit::operator==(const RowFieldEdit &other) const
{
    return column == other.column && canonicallyEqual(value, other.value)
        && canonicallyEqual(original, other.original);
}

} // namespace vantorel
