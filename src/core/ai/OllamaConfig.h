#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vantorel {

// The fixed values around the local Ollama backend.
namespace OllamaConfig {

// A model the set-up suggests to pull; identified by its name.
struct RecommendedModel
{
    QString name;
    QString blurb;
    // Approximate download size, as shown to the user.
    QString size;

    friend bool operator==(const RecommendedModel &, const RecommendedModel &) = default;
};

inline size_t qHash(const RecommendedModel &model, size_t seed = 0)
{
    return qHashMulti(seed, model.name, model.blurb, model.size);
}

// Plain HTTP to Ollama's standard port on this machine.
inline const QString defaultBaseURL = QStringLiteral("http://localhost:11434");
// The smallest context window the assistant's prompts fit in.
inline constexpr qint64 minimumContextLength = 4096;

// The built-in suggestions.
QList<RecommendedModel> recommended();
// The suggestions of which no installed model has the name (before any ":" tag).
QList<RecommendedModel> recommendedToInstall(const QStringList &installedNames);
// Models known to work, by the name before any ":" tag.
QSet<QString> testedModels();
// Whether an installed model's name, without its tag, is one of the tested models.
bool isTested(const QString &modelName);
// The first non-empty ":"-separated piece of a model's name: "qwen3-coder:30b" and
// "qwen3-coder" give "qwen3-coder", ":latest" gives "latest".
QString baseName(const QString &modelName);
// The command that installs a model, shown in hints and copied by the picker.
QString pullCommand(const QString &modelName);

} // namespace OllamaConfig

} // namespace vantorel
