#pragma once

#include "OllamaModelInfo.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// One row of the Ollama model picker: an installed model or a model suggested to install.
struct OllamaPickerItem
{
    // "installed:" or "suggest:" followed by the model's name.
    QString id;
    QString displayName;
    std::optional<QString> blurb;
    std::optional<QString> size;
    // Present exactly for installed models.
    std::optional<OllamaModelInfo> installedInfo;
    // The command that installs a suggestion; empty for installed models.
    QString pullCommand;
    bool tested = false;

    bool isInstalled() const { return installedInfo.has_value(); }
    // Only installed models that can drive the assistant may be chosen.
    bool isSelectable() const { return installedInfo && installedInfo->isCompatible(); }
    bool isSelected(const QString &selectedModelID) const
    {
        return isSelectable() && installedInfo->name == selectedModelID;
    }

    friend bool operator==(const OllamaPickerItem &, const OllamaPickerItem &) = default;
};

// The picker's rules, apart from its view.
namespace OllamaPicker {

// Compatible models first, then by name in plain (case-sensitive) order; stable.
QList<OllamaPickerItem> installedItems(const QList<OllamaModelInfo> &installed);
// The suggestions of which no installed model, compatible or not, has the base name.
QList<OllamaPickerItem> suggestedItems(const QList<OllamaModelInfo> &installed);
// The selection after a load that returned models (in the order returned): kept while it names
// a compatible one, else the first compatible model's name, else empty.
QString repairedSelection(const QList<OllamaModelInfo> &returned, const QString &selected);
bool hasCompatible(const QList<OllamaModelInfo> &installed);
// Whether the installed rows need the note that rows without "Tested" are not verified.
bool hasUntested(const QList<OllamaPickerItem> &items);
// "32k context": the length in thousands of 1024, the fraction dropped.
QString contextText(qint64 contextLength);

struct ScrollSizing
{
    int visibleRows = 3;
    int rowHeight = 58;
    int rowSpacing = 6;
};
// The height of the installed rows' scroll area; none while the rows fit without one.
std::optional<int> scrollHeight(qsizetype itemCount, ScrollSizing sizing = {});

} // namespace OllamaPicker

} // namespace vantorel
