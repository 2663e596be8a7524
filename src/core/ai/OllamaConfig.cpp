/*
 * Holds the built-in model suggestions and the name rules for them. Comparisons go through
 * baseName(), so a tag never decides whether a model counts as installed or tested.
 */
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
    // Both sides are reduced to base names: an installed "qwen3-coder:30b" removes the suggestion
    // "qwen3-coder".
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
    // The first non-empty piece, so ":latest" is "latest".
    const QStringList pieces = modelName.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An empty name or one made only of colons leaves no pieces, and first() must not be called on
    // an empty list.
    return pieces.isEmpty() ? QString() : pieces.first();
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
