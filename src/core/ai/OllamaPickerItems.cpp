/*
 * Turns model lists into picker rows and answers the questions the view asks of them. Installed
 * models and suggestions are built separately but share one row type, whose installedInfo tells
 * them apart. Compatibility comes from OllamaModelInfo, so sorting, selection and repair follow
 * the same rule.
 */
#include "OllamaPickerItems.h"

#include <algorithm>

namespace vantorel::OllamaPicker {

QList<OllamaPickerItem> installedItems(const QList<OllamaModelInfo> &installed)
{
    QList<OllamaPickerItem> items;
    items.reserve(installed.size());
    for (const OllamaModelInfo &model : installed) {
        // The values are matched to the fields of OllamaPickerItem by position, so reordering
        // those fields means changing this list and the one in suggestedItems().
        items.append({QStringLiteral("installed:") + model.name, model.name, std::nullopt,
                      std::nullopt, model, QString(), OllamaConfig::isTested(model.name)});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const OllamaPickerItem &a, const OllamaPickerItem &b) {
                         const bool aFirst = a.isSelectable();
                         // When just one of the two is selectable, that one goes first; names are
                         // compared only within a group.
                         if (aFirst != b.isSelectable())
                             return aFirst;
                         return a.displayName < b.displayName;
                     });
    return items;
}

QList<OllamaPickerItem> suggestedItems(const QList<OllamaModelInfo> &installed)
{
    // Incompatible models are included too, so an installed model is not suggested again.
    QStringList names;
    for (const OllamaModelInfo &model : installed)
        names.append(model.name);
    QList<OllamaPickerItem> items;
    for (const OllamaConfig::RecommendedModel &model : OllamaConfig::recommendedToInstall(names)) {
        items.append({QStringLiteral("suggest:") + model.name, model.name, model.blurb, model.size,
                      std::nullopt, OllamaConfig::pullCommand(model.name), true});
    }
    return items;
}

QString repairedSelection(const QList<OllamaModelInfo> &returned, const QString &selected)
{
    // The name alone is not enough: a selected model that has become incompatible is replaced as
    // well.
    const auto keeps = std::find_if(returned.cbegin(), returned.cend(), [&](const auto &model) {
        return model.name == selected && model.isCompatible();
    });
    if (keeps != returned.cend())
        return selected;
    // Takes the first in the order returned, which can differ from the top row of the sorted
    // picker.
    const auto first = std::find_if(returned.cbegin(), returned.cend(),
                                    [](const auto &model) { return model.isCompatible(); });
    return first == returned.cend() ? QString() : first->name;
}

bool hasCompatible(const QList<OllamaModelInfo> &installed)
{
    return std::any_of(installed.cbegin(), installed.cend(),
                       [](const OllamaModelInfo &model) { return model.isCompatible(); });
}

bool hasUntested(const QList<OllamaPickerItem> &items)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const OllamaPickerItem &item) { return !item.tested; });
}

QString contextText(qint64 contextLength)
{
    // Whole units of 1024 tokens: 32768 gives "32k context", and anything under 1024 gives "0k
    // context".
    return QString::number(contextLength / 1024) + QStringLiteral("k context");
}

std::optional<int> scrollHeight(qsizetype itemCount, ScrollSizing sizing)
{
    // Exactly visibleRows items still fit, so scrolling starts one item later.
    if (itemCount <= sizing.visibleRows)
        return std::nullopt;
    const int shown = sizing.visibleRows;
    // Spacing lies only between rows, hence one gap fewer than rows: the defaults give 58 * 3 + 6
    // * 2 = 186.
    return sizing.rowHeight * shown + sizing.rowSpacing * (shown - 1);
}

} // namespace vantorel::OllamaPicker
