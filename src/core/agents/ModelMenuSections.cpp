/*
 * Arranges the provider catalogue into the titled groups of the model menu and words the entries
 * for single models. modelMenuSections passes over the whole catalogue once per group, each time
 * with a different test.
 */
#include "ModelMenuSections.h"

#include <functional>

namespace vantorel {

namespace {

// The tests are independent of each other: a provider that passes two would be listed twice, and
// one that passes none would not appear.
void addSection(QList<ModelMenuSection> &sections, const QString &title,
                const ProviderList &catalogue,
                const std::function<bool(const LLMProvider &)> &belongs)
{
    ModelMenuSection section {title, {}};
    for (const std::shared_ptr<const LLMProvider> &provider : catalogue) {
        if (belongs(*provider))
            section.providers.append(provider);
    }
    if (!section.providers.isEmpty())
        sections.append(section);
}

} // namespace

QList<ModelMenuSection> modelMenuSections(const ProviderList &catalogue,
                                          const QSet<QString> &localAgentIDs)
{
    QList<ModelMenuSection> sections;
    addSection(sections, QStringLiteral("Installed CLIs"), catalogue,
               [&localAgentIDs](const LLMProvider &p) { return localAgentIDs.contains(p.id()); });
    addSection(sections, QStringLiteral("API key"), catalogue,
               [](const LLMProvider &p) { return p.requiresAPIKey(); });
    addSection(sections, QStringLiteral("Local"), catalogue,
               [](const LLMProvider &p) { return p.id() == QLatin1String("ollama"); });
    return sections;
}

QString modelMenuEntryText(const LLMModel &model)
{
    if (model.isCompatible)
        return model.displayName;
    // An incompatible model "Foo" without a reason reads "Foo — not compatible".
    return QStringLiteral("%1 — %2").arg(
        model.displayName, model.incompatibleReason.value_or(QStringLiteral("not compatible")));
}

} // namespace vantorel
