#pragma once

#include "PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// The assistant's stored preferences, kept as a single row: the chosen provider and model,
// the model last chosen per provider, hosted-call limits and the assistant's two switches.
// It has no id of its own; the stored row is its identity.
class LLMSettings final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field {
        providerID,
        modelID,
        lastModelByProvider,
        autocompleteEnabled,
        maxTokens,
        temperature,
        debounceMS,
        contextLevelRaw,
        aiAutoRun,
        aiReadResults
    };

    // A record with the defaults, not yet in a store.
    LLMSettings();

    static const ModelClass &staticModelClass();

    QString providerID() const { return value<QString>(int(Field::providerID)); }
    void setProviderID(const QString &value)
    {
        setValue(int(Field::providerID), QVariant::fromValue(value));
    }
    QString modelID() const { return value<QString>(int(Field::modelID)); }
    void setModelID(const QString &value)
    {
        setValue(int(Field::modelID), QVariant::fromValue(value));
    }
    QMap<QString, QString> lastModelByProvider() const
    {
        return value<QMap<QString, QString>>(int(Field::lastModelByProvider));
    }
    void setLastModelByProvider(const QMap<QString, QString> &value)
    {
        setValue(int(Field::lastModelByProvider), QVariant::fromValue(value));
    }
    bool autocompleteEnabled() const { return value<bool>(int(Field::autocompleteEnabled)); }
    void setAutocompleteEnabled(bool value)
    {
        setValue(int(Field::autocompleteEnabled), QVariant::fromValue(value));
    }
    qint64 maxTokens() const { return value<qint64>(int(Field::maxTokens)); }
    void setMaxTokens(qint64 value) { setValue(int(Field::maxTokens), QVariant::fromValue(value)); }
    double temperature() const { return value<double>(int(Field::temperature)); }
    void setTemperature(double value)
    {
        setValue(int(Field::temperature), QVariant::fromValue(value));
    }
    qint64 debounceMS() const { return value<qint64>(int(Field::debounceMS)); }
    void setDebounceMS(qint64 value)
    {
        setValue(int(Field::debounceMS), QVariant::fromValue(value));
    }
    QString contextLevelRaw() const { return value<QString>(int(Field::contextLevelRaw)); }
    void setContextLevelRaw(const QString &value)
    {
        setValue(int(Field::contextLevelRaw), QVariant::fromValue(value));
    }
    bool aiAutoRun() const { return value<bool>(int(Field::aiAutoRun)); }
    void setAiAutoRun(bool value) { setValue(int(Field::aiAutoRun), QVariant::fromValue(value)); }
    bool aiReadResults() const { return value<bool>(int(Field::aiReadResults)); }
    void setAiReadResults(bool value)
    {
        setValue(int(Field::aiReadResults), QVariant::fromValue(value));
    }

    // Remembers the model chosen for a provider, replacing an earlier choice.
    void rememberModel(const QString &modelID, const QString &providerID);

Q_SIGNALS:
    void providerIDChanged();
    void modelIDChanged();
    void lastModelByProviderChanged();
    void autocompleteEnabledChanged();
    void maxTokensChanged();
    void temperatureChanged();
    void debounceMSChanged();
    void contextLevelRawChanged();
    void aiAutoRunChanged();
    void aiReadResultsChanged();

private:
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
