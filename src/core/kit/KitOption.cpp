/*
 * Works out a selector's current title, row width and action row from the arguments alone.
 */
#include "KitOption.h"

namespace vantorel {

QString KitOption::currentTitle(const QList<KitOption> &options, const QVariant &selection)
{
    for (const KitOption &option : options) {
        if (option.value == selection)
            return option.title;
    }
    return {};
}

int KitOption::rowMinimumWidth(std::optional<int> width)
{
    // A width of 200 gives 184.
    return width ? *width - 16 : 124;
}

bool KitOption::showsActionRow(const std::optional<QString> &actionTitle, bool hasAction)
{
    return actionTitle.has_value() && hasAction;
}

} // namespace vantorel
