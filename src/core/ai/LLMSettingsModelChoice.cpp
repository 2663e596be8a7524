/*
 * Looks up the provider's id among the remembered choices.
 */
#include "LLMSettingsModelChoice.h"

#include "LLMProvider.h"
#include "core/store/LLMSettings.h"

namespace vantorel {

QString modelIDFor(const LLMSettings &settings, const LLMProvider &provider)
{
    const QMap<QString, QString> remembered = settings.lastModelByProvider();
    const auto found = remembered.constFind(provider.id());
    // Only a missing entry leads to the default; a remembered empty string is returned as it is.
    return found != remembered.cend() ? found.value() : provider.defaultModelID();
}

} // namespace vantorel
