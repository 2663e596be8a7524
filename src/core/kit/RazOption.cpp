/*
 * Finds the selected title, the row width and whether the action row shows, without keeping state.
 */
#include "RazOption.h"

namespace vantorel {

QString RazOption::currentTitle(const QList<RazOption> &options, const QVariant &selection)
{
    for (const RazOption &option : options) {
        if (option.value == selection)
            return option.title;
    }
    return {};
}

int RazOption::rowMinimumWidth(std::optional<int> width)
{
    // A width of 300 gives 284.
    return width ? *width - 16 : 124;
}

bool RazOption::showsActionRow(const std::optional<QString> &actionTitle, bool hasAction)
{
    return actionTitle.has_value() && hasAction;
}

} // namespace vantorel
