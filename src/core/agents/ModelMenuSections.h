#pragma once

#include "ProviderCatalogue.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vantorel {

// One titled group of the model menu.
struct ModelMenuSection
{
    QString title;
    ProviderList providers;
};

// The model menu's groups, in this order: "Installed CLIs" (the local agents among the
// catalogue), "API key" (hosted providers) and "Local" (Ollama), each in catalogue order;
// a group no provider passes is left out.
QList<ModelMenuSection> modelMenuSections(const ProviderList &catalogue,
                                          const QSet<QString> &localAgentIDs);

// A model's entry in its provider's submenu: its display name, or for a model the assistant
// cannot drive, the name, " — " and why ("not compatible" when no reason is known).
QString modelMenuEntryText(const LLMModel &model);

} // namespace vantorel
