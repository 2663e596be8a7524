#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/ConstraintInfo.h"
#include "core/database/ForeignKey.h"
#include "core/database/IndexInfo.h"
#include "core/database/Loaded.h"
#include "core/database/SQLDialect.h"
#include "core/database/SchemaProvider.h"
#include "core/database/SchemaTopLevel.h"
#include "core/database/TriggerInfo.h"
#include "core/platform/CancellationToken.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <optional>

namespace vantorel {

// The in-memory catalogue of one open connection, read by every schema-aware feature. Filled
// by a top-level snapshot (refresh) and by per-relation loads made at most once each. Lives on
// the main thread; every property has its own change signal, fired only on a real change.
class SchemaIndexStore : public QObject
{
    Q_OBJECT
public:
    template<typename T>
    using LoadedMap = QHash<qint64, Loaded<QList<T>>>;

    SchemaIndexStore(SchemaProviderPtr provider, SQLDialectPtr dialect, QObject *parent = nullptr);
    ~SchemaIndexStore() override;

    const Loaded<QList<SchemaInfo>> &schemas() const { return m_schemas; }
    const Loaded<QList<RelationInfo>> &relations() const { return m_relations; }
    const Loaded<QList<RoutineInfo>> &routines() const { return m_routines; }
    const Loaded<QList<TypeInfo>> &types() const { return m_types; }
    const Loaded<QList<ExtensionInfo>> &extensions() const { return m_extensions; }
    const QHash<QString, QStringList> &enumValuesByQualifiedName() const { return m_enumValues; }
    const QHash<qint64, QList<ForeignKey>> &foreignKeysBySourceOID() const { return m_fkBySource; }
    const QHash<QString, QList<ForeignKey>> &foreignKeysByTargetSchemaTable() const
    {
        return m_fkByTarget;
    }
    const LoadedMap<ColumnInfo> &columnsByOID() const { return m_columns; }
    const LoadedMap<IndexInfo> &indexesByOID() const { return m_indexes; }
    const LoadedMap<ConstraintInfo> &constraintsByOID() const { return m_constraints; }
    const LoadedMap<TriggerInfo> &triggersByOID() const { return m_triggers; }

    SchemaProviderPtr provider() const { return m_provider; }
    // Loads started afterwards use the new provider; running ones keep theirs.
    void setProvider(SchemaProviderPtr provider);
    SQLDialectPtr dialect() const { return m_dialect; }

    // True while a snapshot load runs.
    bool isRefreshing() const { return m_topLevelGeneration.has_value(); }
    // Keys of the running per-relation loads ("columns-16384", "indexes--42" …).
    const QSet<QString> &childTasks() const { return m_childTasks; }

    // Prompt digests of what is loaded (nothing here queries the database).
    // How many loaded relations are not sequences; 0 while relations are not loaded.
    int nonSequenceRelationCount() const;
    // The named relations ("schema.table" or a bare name, matched exactly) with their columns
    // and key marks, one block per name, blocks separated by a blank line.
    QString relationDigest(const QStringList &names) const;

    void refresh();
    void loadColumns(qint64 relationID);
    void loadIndexes(qint64 relationID);
    void loadConstraints(qint64 relationID);
    void loadTriggers(qint64 relationID);

    // Sets the fkTarget of each column that is the source of one of the foreign keys (the first
    // listed wins per column); every other field stays as it is.
    static QList<ColumnInfo> enrichColumns(QList<ColumnInfo> columns,
                                           const QList<ForeignKey> &keys);

Q_SIGNALS:
    void schemasChanged();
    void relationsChanged();
    void routinesChanged();
    void typesChanged();
    void extensionsChanged();
    void enumValuesByQualifiedNameChanged();
    void foreignKeysBySourceOIDChanged();
    void foreignKeysByTargetSchemaTableChanged();
    void columnsByOIDChanged();
    void indexesByOIDChanged();
    void constraintsByOIDChanged();
    void triggersByOIDChanged();
    void providerChanged();
    void topLevelTaskChanged();
    void childTasksChanged();

private:
    template<typename T>
    struct RelationLoad;

    void applySnapshot(SchemaTopLevel snapshot);
    void finishSnapshot(quint64 generation);
    template<typename T>
    void startRelationLoad(const RelationLoad<T> &load, qint64 relationID);
    void addChildTask(const QString &key);
    void removeChildTask(const QString &key);

    Loaded<QList<SchemaInfo>> m_schemas;
    Loaded<QList<RelationInfo>> m_relations;
    Loaded<QList<RoutineInfo>> m_routines;
    Loaded<QList<TypeInfo>> m_types;
    Loaded<QList<ExtensionInfo>> m_extensions;
    QHash<QString, QStringList> m_enumValues;
    QHash<qint64, QList<ForeignKey>> m_fkBySource;
    QHash<QString, QList<ForeignKey>> m_fkByTarget;
    LoadedMap<ColumnInfo> m_columns;
    LoadedMap<IndexInfo> m_indexes;
    LoadedMap<ConstraintInfo> m_constraints;
    LoadedMap<TriggerInfo> m_triggers;
    SchemaProviderPtr m_provider;
    SQLDialectPtr m_dialect;
    std::optional<quint64> m_topLevelGeneration;
    quint64 m_nextGeneration = 1;
    CancellationToken m_topLevelToken;
    QSet<QString> m_childTasks;
};

} // namespace vantorel
