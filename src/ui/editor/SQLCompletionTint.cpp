/*
 * Gives each completion kind one of the kit's system colours in the light or dark appearance, with
 * kinds that are close to each other sharing a colour, and keeps no state.
 */
#include "SQLCompletionTint.h"

#include "ui/kit/KitColors.h"

namespace vantorel {

QColor tint(SQLCompletionKind kind, bool dark)
{
    switch (kind) {
    case SQLCompletionKind::keyword:
        return KitColors::systemPurple(dark);
    case SQLCompletionKind::view:
    case SQLCompletionKind::materializedView:
        return KitColors::systemTeal(dark);
    case SQLCompletionKind::schema:
        return KitColors::systemOrange(dark);
    case SQLCompletionKind::column:
        return KitColors::systemGreen(dark);
    case SQLCompletionKind::function:
        return KitColors::systemPink(dark);
    case SQLCompletionKind::type:
        return KitColors::systemIndigo(dark);
    case SQLCompletionKind::alias:
        return KitColors::systemGrey(dark);
    case SQLCompletionKind::snippet:
    case SQLCompletionKind::savedQuery:
        return KitColors::systemYellow(dark);
    case SQLCompletionKind::table:
    case SQLCompletionKind::foreignTable:
    case SQLCompletionKind::join:
        return KitColors::systemBlue(dark);
    }
    // A value the switch does not name gets the blue of tables. Having no default label lets a
    // compiler warn about an enumerator added later.
    return KitColors::systemBlue(dark);
}

} // namespace vantorel
