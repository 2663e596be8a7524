#pragma once

#include <QString>

namespace vantorel {

class LLMProvider;
class LLMSettings;

// The model to use for provider: the one last chosen for it, else its default. The
// remembered model is not checked against the provider's current list. It lives with the
// providers because the stored record sits on a lower floor and cannot know them.
QString modelIDFor(const LLMSettings &settings, const LLMProvider &provider);

} // namespace vantorel
