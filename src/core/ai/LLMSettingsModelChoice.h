#pragma once

#include <QString>

namespace vantorel {

class LLMProvider;
class LLMSettings;

// The model to use for provider: the one last chosen for it, else its default. The
// remembered model is not checked against the provider's current list. (A member of the
// settings in spirit; it lives here because the stored record sits below the providers.)
QString modelIDFor(const LLMSettings &settings, const LLMProvider &provider);

} // namespace vantorel
