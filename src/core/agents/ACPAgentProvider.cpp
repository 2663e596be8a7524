/*
 * Supplies the labels and the model list that the provider derives from its agent definition.
 */
#include "ACPAgentProvider.h"

namespace vantorel {

ACPAgentProvider::ACPAgentProvider(ACPAgentDef def, QUrl consoleKeyURL, QString keyPrefix,
                                   QString keyHint)
    : m_def(std::move(def)),
      m_consoleKeyURL(std::move(consoleKeyURL)),
      m_keyPrefix(std::move(keyPrefix)),
      m_keyHint(std::move(keyHint))
{ }

QString ACPAgentProvider::shortLabel() const
{
    // For example, "qwen" becomes "Qwen"; an empty identifier stays empty.
    return m_def.id.left(1).toUpper() + m_def.id.mid(1).toLower();
}

QList<LLMModel> ACPAgentProvider::models() const
{
    // The identifier here must equal what defaultModelID() returns.
    return {{QStringLiteral("default"), QStringLiteral("Default")}};
}

} // namespace vantorel
