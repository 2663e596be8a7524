/*
 * Keeps one connection's schema lists and per-relation details in memory and announces changes
 * through Qt signals. A refresh cancels the previous snapshot run, marks idle or failed lists as
 * loading and starts a coroutine that hands its result to applySnapshot and then calls
 * finishSnapshot. Columns, indexes, constraints and triggers share one loading path,
 * startRelationLoad, which keeps its progress in the maps that readers see. Both paths take column
 * targets from m_fkBySource, and their coroutines hold the store through a QPointer because it may
 * be destroyed while they wait.
 */
#include "SchemaIndexStore.h"

#include "core/platform/UserFacingError.h"

#include <QCoroTask>
#include <QPointer>

namespace vantorel {

namespace {

// The field is set before the signal fires, so a connected slot that reads the store back sees the
// new value. An equal value leaves the field alone and emits nothing.
template<typename T, typename Signal>
void assignIfChanged(SchemaIndexStore *store, T &field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(store->*changed)();
}

// Only an idle or failed list turns to loading. A loaded list keeps its contents during a refresh,
// so readers have the old data until applySnapshot replaces it.
template<typename T>
void markLoading(SchemaIndexStore *store, Loaded<T> &list, void (SchemaIndexStore::*changed)())
{
    if (list.isIdle() || list.isFailed())
        assignIfChanged(store, list, Loaded<T>::loading(), changed);
}

// The arguments are taken by value because the coroutine can outlive the call that starts it.
// apply and finish come in as member pointers, since a free function cannot name the store's
// private methods itself.
QCoro::Task<> runSnapshot(QPointer<SchemaIndexStore> store, SchemaProviderPtr provider,
                          CancellationToken token, quint64 generation,
                          void (SchemaIndexStore::*apply)(SchemaTopLevel),
                          void (SchemaIndexStore::*finish)(quint64))
{
    std::optional<SchemaTopLevel> snapshot;
    try {
        snapshot = co_await provider->loadTopLevel(token);
    } catch (...) {
        // A provider never fails the snapshot as a whole; a stray error only ends this run.
    }
    // The store may have been destroyed or a newer refresh begun during the wait. A cancelled run
    // skips finish as well, since the newer run has its own generation to clear.
    if (!store || token.isCancelled())
        co_return;
    if (snapshot)
        ((*store).*apply)(std::move(*snapshot));
    ((*store).*finish)(generation);
}

} // namespace

template<typename T>
struct SchemaIndexStore::RelationLoad
{
    const char *prefix;
    LoadedMap<T> SchemaIndexStore::*map;
    void (SchemaIndexStore::*changed)();
    QCoro::Task<QList<T>> (SchemaProvider::*request)(qint64, CancellationToken);
};

SchemaIndexStore::SchemaIndexStore(SchemaProviderPtr provider, SQLDialectPtr dialect,
                                   QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_dialect(std::move(dialect))
{ }

SchemaIndexStore::~SchemaIndexStore() = default;

// Data already held stays as it is and no load starts here. The signal fires even when the same
// provider is set again.
void SchemaIndexStore::setProvider(SchemaProviderPtr provider)
{
    m_provider = std::move(provider);
    Q_EMIT providerChanged();
}

void SchemaIndexStore::refresh()
{
    // Must come before the member is replaced below, because afterwards the store has no handle
    // left to cancel the old run.
    m_topLevelToken.cancel();
    markLoading(this, m_schemas, &SchemaIndexStore::schemasChanged);
    markLoading(this, m_relations, &SchemaIndexStore::relationsChanged);
    markLoading(this, m_routines, &SchemaIndexStore::routinesChanged);
    markLoading(this, m_types, &SchemaIndexStore::typesChanged);
    markLoading(this, m_extensions, &SchemaIndexStore::extensionsChanged);
    m_topLevelToken = CancellationToken();
    const quint64 generation = m_nextGeneration++;
    // Set before the run starts: a QCoro task begins executing at once, so a provider that answers
    // without suspending reaches finishSnapshot before runSnapshot returns.
    m_topLevelGeneration = generation;
    Q_EMIT topLevelTaskChanged();
    runSnapshot(QPointer<SchemaIndexStore>(this), m_provider, m_topLevelToken, generation,
                &SchemaIndexStore::applySnapshot, &SchemaIndexStore::finishSnapshot);
}

void SchemaIndexStore::applySnapshot(SchemaTopLevel snapshot)
{
    assignIfChanged(this, m_schemas, std::move(snapshot.schemas),
                    &SchemaIndexStore::schemasChanged);
    assignIfChanged(this, m_relations, std::move(snapshot.relations),
                    &SchemaIndexStore::relationsChanged);
    assignIfChanged(this, m_routines, std::move(snapshot.routines),
                    &SchemaIndexStore::routinesChanged);
    assignIfChanged(this, m_types, std::move(snapshot.types), &SchemaIndexStore::typesChanged);
    assignIfChanged(this, m_extensions, std::move(snapshot.extensions),
                    &SchemaIndexStore::extensionsChanged);
    assignIfChanged(this, m_enumValues, std::move(snapshot.enumValues),
                    &SchemaIndexStore::enumValuesByQualifiedNameChanged);

    // Each key goes into both indexes: one from table 16384 to public.users is listed under 16384
    // and under "public.users". They are stored ahead of the columns, because the enrichment below
    // reads m_fkBySource.
    QHash<qint64, QList<ForeignKey>> bySource;
    QHash<QString, QList<ForeignKey>> byTarget;
    for (const ForeignKey &key : std::as_const(snapshot.foreignKeys)) {
        bySource[key.sourceTableOID].append(key);
        byTarget[key.targetSchema + QLatin1Char('.') + key.targetTable].append(key);
    }
    assignIfChanged(this, m_fkBySource, std::move(bySource),
                    &SchemaIndexStore::foreignKeysBySourceOIDChanged);
    assignIfChanged(this, m_fkByTarget, std::move(byTarget),
                    &SchemaIndexStore::foreignKeysByTargetSchemaTableChanged);

    // A snapshot without columns leaves the map as it is, so lists from earlier per-relation loads
    // survive.
    if (snapshot.allColumns.isEmpty())
        return;
    for (auto it = snapshot.allColumns.cbegin(); it != snapshot.allColumns.cend(); ++it) {
        m_columns.insert(it.key(),
                         Loaded<QList<ColumnInfo>>::loaded(
                             enrichColumns(it.value(), m_fkBySource.value(it.key()))));
    }
    // Merged in place, so observers hear of it whatever came in.
    Q_EMIT columnsByOIDChanged();
}

void SchemaIndexStore::finishSnapshot(quint64 generation)
{
    // A run that was overtaken must not clear the newer one: with generation 2 active, finishing 1
    // changes nothing and isRefreshing stays true.
    if (m_topLevelGeneration != generation)
        return;
    m_topLevelGeneration.reset();
    Q_EMIT topLevelTaskChanged();
}

QList<ColumnInfo> SchemaIndexStore::enrichColumns(QList<ColumnInfo> columns,
                                                  const QList<ForeignKey> &keys)
{
    if (keys.isEmpty())
        return columns;
    QHash<QString, const ForeignKey *> bySourceColumn;
    for (const ForeignKey &key : keys) {
        // QHash::insert would replace an earlier entry, so this check is what lets the first key
        // win for a column.
        if (!bySourceColumn.contains(key.sourceColumn))
            bySourceColumn.insert(key.sourceColumn, &key);
    }
    for (ColumnInfo &column : columns) {
        if (const ForeignKey *key = bySourceColumn.value(column.name))
            column.fkTarget = FKTarget {key->targetSchema, key->targetTable, key->targetColumn};
    }
    return columns;
}

void SchemaIndexStore::addChildTask(const QString &key)
{
    m_childTasks.insert(key);
    Q_EMIT childTasksChanged();
}

void SchemaIndexStore::removeChildTask(const QString &key)
{
    m_childTasks.remove(key);
    Q_EMIT childTasksChanged();
}

template<typename T>
void SchemaIndexStore::startRelationLoad(const RelationLoad<T> &load, qint64 relationID)
{
    LoadedMap<T> &map = this->*load.map;
    const auto existing = map.constFind(relationID);
    // A failed entry passes this check, so calling again retries it. Marking the entry as loading
    // before the request starts stops a second call from sending the same request.
    if (existing != map.cend() && (existing->isLoading() || existing->isLoaded()))
        return;
    map.insert(relationID, Loaded<QList<T>>::loading());
    Q_EMIT(this->*load.changed)();
    const QString key = QString::fromLatin1(load.prefix) + QString::number(relationID);
    addChildTask(key);

    // The lambda captures nothing and takes what it needs as parameters: those are copied into the
    // coroutine frame, whereas captures would die with the lambda object when this function
    // returns.
    auto task = [](QPointer<SchemaIndexStore> store, SchemaProviderPtr provider,
                   RelationLoad<T> load, qint64 id, QString key) -> QCoro::Task<> {
        Loaded<QList<T>> outcome;
        try {
            QList<T> items = co_await ((*provider).*load.request)(id, CancellationToken());
            if constexpr (std::is_same_v<T, ColumnInfo>) {
                // Uses the foreign keys known when the columns arrive, not those at the time of
                // the request.
                if (store)
                    items = enrichColumns(std::move(items), store->m_fkBySource.value(id));
            }
            outcome = Loaded<QList<T>>::loaded(std::move(items));
        } catch (...) {
            // The error is kept in the map entry, where readers find it, because nobody awaits
            // this task.
            outcome = Loaded<QList<T>>::failed(errorDescription(std::current_exception()));
        }
        if (!store)
            co_return;
        (store->*load.map).insert(id, std::move(outcome));
        Q_EMIT((*store).*load.changed)();
        store->removeChildTask(key);
    };
    task(QPointer<SchemaIndexStore>(this), m_provider, load, relationID, key);
}

void SchemaIndexStore::loadColumns(qint64 relationID)
{
    startRelationLoad(RelationLoad<ColumnInfo> {"columns-", &SchemaIndexStore::m_columns,
                                                &SchemaIndexStore::columnsByOIDChanged,
                                                &SchemaProvider::loadColumns},
                      relationID);
}

void SchemaIndexStore::loadIndexes(qint64 relationID)
{
    startRelationLoad(RelationLoad<IndexInfo> {"indexes-", &SchemaIndexStore::m_indexes,
                                               &SchemaIndexStore::indexesByOIDChanged,
                                               &SchemaProvider::loadIndexes},
                      relationID);
}

void SchemaIndexStore::loadConstraints(qint64 relationID)
{
    startRelationLoad(RelationLoad<ConstraintInfo> {"constraints-",
                                                    &SchemaIndexStore::m_constraints,
                                                    &SchemaIndexStore::constraintsByOIDChanged,
                                                    &SchemaProvider::loadConstraints},
                      relationID);
}

void SchemaIndexStore::loadTriggers(qint64 relationID)
{
    startRelationLoad(RelationLoad<TriggerInfo> {"triggers-", &SchemaIndexStore::m_triggers,
                                                 &SchemaIndexStore::triggersByOIDChanged,
                                                 &SchemaProvider::loadTriggers},
                      relationID);
}

} // namespace vantorel
