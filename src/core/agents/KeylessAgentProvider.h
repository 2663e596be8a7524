#pragma once

#include "core/ai/LLMProvider.h"

#include <QString>
#include <QUrl>

namespace vantorel {

// The stored values of a keyless local-agent provider, as the catalogue makes it.
struct AgentProviderFields
{
    QString id;
    QString displayName;
    // The agent's own page: it has no key console.
    QUrl consoleKeyURL;
    QString keyPrefix;
    QString keyHint;
};

// What Claude Code and Codex have in common as providers: stored values, no API key, and the
// program's own default model.
class KeylessAgentProvider : public LLMProvider
{
public:
    QString id() const override { return m_fields.id; }
    QString displayName() const override { return m_fields.displayName; }
    QString defaultModelID() const override { return QStringLiteral("default"); }
    QUrl consoleKeyURL() const override { return m_fields.consoleKeyURL; }
    QString keyPrefix() const override { return m_fields.keyPrefix; }
    QString keyHint() const override { return m_fields.keyHint; }
    bool requiresAPIKey() const override { return false; }

protected:
    explicit KeylessAgentProvider(AgentProviderFields fields) : m_fields(std::move(fields)) { }

private:
    AgentProviderFields m_fields;
};

} // namespace vantorel
