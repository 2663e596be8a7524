#include "OllamaConfig.h"

namespace vantorel::OllamaConfig {

QList<RecommendedModel> recommended()
{
    return {{QStringLiteral("qwen3-coder"),
             QStringLiteral("Agentic coding model with native tool calling. 30B (3.3B active)."),
             QStringLiteral("~19 GB")}};
}

QList<RecommendedModel> recommendedToInstall(const QStringList &installedNames)
{
    QSet<QString> installed;
    for (const QString &name : installedNames)
        installed.insert(baseName(name));
    QList<RecommendedModel> missing;
    for (const RecommendedModel &model : recommended()) {
        if (!installed.contains(baseName(model.name)))
            missing.append(model);
    }
    return missing;
}

QSet<QString> testedModels()
{
    return {QStringLiteral("qwen3-coder")};
}

QString baseName(const QString &modelName)
{
    return modelName.section(QLatin1Char(':'), 0, 0);
}

bool isTested(const QString &modelName)
{
    return testedModels().contains(baseName(modelName));
}

QString pullCommand(const QString &modelName)
{
    return QStringLiteral("ollama pull ") + modelName;
}

} // namespace vantorel::OllamaConfig
