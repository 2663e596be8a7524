#include "AnyLLMProvider.h"

namespace vantorel {

AnyLLMProvider::AnyLLMProvider(std::shared_ptr<const LLMProvider> provider)
    : id(provider->id()),
      displayName(provider->displayName()),
      models(provider->models()),
      defaultModelID(provider->defaultModelID()),
      consoleKeyURL(provider->consoleKeyURL()),
      keyPrefix(provider->keyPrefix()),
      keyHint(provider->keyHint()),
      requiresAPIKey(provider->requiresAPIKey()),
      underlying(std::move(provider))
{ }

} // namespace vantorel
