#pragma once

#include "ACPAgentDef.h"
#include "core/ai/LLMProvider.h"

namespace vantorel {

// A built-in ACP agent as a provider: keyless, with one "default" model that only fills the
// model menu (the agent is sent no model).
class ACPAgentProvider final : public LLMProvider
{
public:
    ACPAgentProvider(ACPAgentDef def, QUrl consoleKeyURL, QString keyPrefix, QString keyHint);

    const ACPAgentDef &def() const { return m_def; }

    QString id() const override { return m_def.id; }
    QString displayName() const override { return m_def.displayName; }
    // The identifier with its first letter in upper case and the rest in lower case.
    QString shortLabel() const override;
    QList<LLMModel> models() const override;
    QString defaultModelID() const override { return QStringLiteral("default"); }
    QUrl consoleKeyURL() const override { return m_consoleKeyURL; }
    QString keyPrefix() const override { return m_keyPrefix; }
    QString keyHint() const override { return m_keyHint; }
    bool requiresAPIKey() const override { return false; }

private:
    ACPAgentDef m_def;
    QUrl m_consoleKeyURL;
    QString m_keyPrefix;
    QString m_keyHint;
};

} // namespace vantorel
