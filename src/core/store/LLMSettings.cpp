/*
 * Gives the generic PersistentModel machinery the settings' field table, with names, kinds and
 * defaults, and turns a field index back into that field's signal. The accessors address values by
 * position, so the table and the Field enum must keep the same order. The table is built once, on
 * first use, and shared by the objects of this class.
 */
#include "LLMSettings.h"

namespace vantorel {

const ModelClass &LLMSettings::staticModelClass()
{
    // Entries follow LLMSettings::Field: maxTokens() reads position 4, so an entry added above it
    // in one place only would make it read autocompleteEnabled, now at position 3.
    static const ModelClass modelClass(
        QStringLiteral("LLMSettings"),
        {
            {QStringLiteral("providerID"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("modelID"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("lastModelByProvider"), FieldKind::stringMap, false, false,
             QVariant(QVariant::fromValue(QMap<QString, QString>()))},
            {QStringLiteral("autocompleteEnabled"), FieldKind::boolean, false, false,
             QVariant(true)},
            {QStringLiteral("maxTokens"), FieldKind::int64, false, false, QVariant(qint64(512))},
            {QStringLiteral("temperature"), FieldKind::real, false, false, QVariant(1.0)},
            {QStringLiteral("debounceMS"), FieldKind::int64, false, false, QVariant(qint64(350))},
            {QStringLiteral("contextLevelRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("schemaSummary"))},
            {QStringLiteral("aiAutoRun"), FieldKind::boolean, false, false, QVariant(false)},
            {QStringLiteral("aiReadResults"), FieldKind::boolean, false, false, QVariant(false)},
        },
        [] { return new LLMSettings(); });
    return modelClass;
}

LLMSettings::LLMSettings() : PersistentModel(staticModelClass()) { }

void LLMSettings::emitFieldSignal(int index)
{
    // A new field needs a case here, or its changes emit nothing; an index outside the enum is
    // ignored.
    switch (Field(index)) {
    case Field::providerID:
        Q_EMIT providerIDChanged();
        break;
    case Field::modelID:
        Q_EMIT modelIDChanged();
        break;
    case Field::lastModelByProvider:
        Q_EMIT lastModelByProviderChanged();
        break;
    case Field::autocompleteEnabled:
        Q_EMIT autocompleteEnabledChanged();
        break;
    case Field::maxTokens:
        Q_EMIT maxTokensChanged();
        break;
    case Field::temperature:
        Q_EMIT temperatureChanged();
        break;
    case Field::debounceMS:
        Q_EMIT debounceMSChanged();
        break;
    case Field::contextLevelRaw:
        Q_EMIT contextLevelRawChanged();
        break;
    case Field::aiAutoRun:
        Q_EMIT aiAutoRunChanged();
        break;
    case Field::aiReadResults:
        Q_EMIT aiReadResultsChanged();
        break;
    }
}

void LLMSettings::rememberModel(const QString &modelID, const QString &providerID)
{
    // The getter returns a copy, so the edit counts only once the whole map goes back through the
    // setter.
    QMap<QString, QString> models = lastModelByProvider();
    models.insert(providerID, modelID);
    setLastModelByProvider(models);
}

} // namespace vantorel
