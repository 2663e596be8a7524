#pragma once

#include "LLMProvider.h"
#include "OllamaModelStore.h"

namespace vantorel {

struct OllamaProviderOptions
{
    QString id = QStringLiteral("ollama");
    QString displayName = QStringLiteral("Ollama (local)");
    // There is no key console: the set-up links to the download page.
    QUrl consoleKeyURL {QStringLiteral("https://ollama.com/download")};
    QString keyPrefix;
    QString keyHint = QStringLiteral("Runs locally — no API key needed.");
    // Where the installed models are read; the process's own store unless a test has another.
    const OllamaModelStore *store = &OllamaModelStore::shared();
};

// The local Ollama server as a provider. Its models are those of the last discovery, read
// from the store at every call, so the model menu may read them from any thread and never
// waits for the network. One-shot completion is the default's refusal.
class OllamaProvider final : public LLMProvider
{
public:
    explicit OllamaProvider(OllamaProviderOptions options = {});

    QString id() const override { return m_options.id; }
    QString displayName() const override { return m_options.displayName; }
    QString shortLabel() const override { return QStringLiteral("Ollama"); }
    QList<LLMModel> models() const override;
    // The first compatible model, else the first model, else empty.
    QString defaultModelID() const override;
    QUrl consoleKeyURL() const override { return m_options.consoleKeyURL; }
    QString keyPrefix() const override { return m_options.keyPrefix; }
    QString keyHint() const override { return m_options.keyHint; }
    bool requiresAPIKey() const override { return false; }

private:
    OllamaProviderOptions m_options;
};

} // namespace vantorel
