#pragma once

#include "PgPool.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/SchemaProvider.h"
#include "core/platform/UserFacingError.h"
#include "core/schema/LoadSlots.h"

#include <QHash>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// The schema provider of PostgreSQL connections: reads the system catalogues over the pooled
// client of the session's driver. It keeps nothing between calls; every call asks for the
// client again. Main thread only. Each catalogue query is timed and logged to the console.
class SchemaIntrospector : public SchemaProvider
{
public:
    // The session's pooled client, or nothing when there is no connected PostgreSQL driver.
    using ClientProvider = std::function<std::shared_ptr<PgPool>()>;
    using CheckClauses = QHash<qint64, QStringList>;

    // relationLoads: how many per-relation loads may query at once; snapshotQueries: how many
    // of the snapshot's queries. The rest wait their turn.
    SchemaIntrospector(ClientProvider clientProvider, ConsoleSink console, int relationLoads = 8,
                       int snapshotQueries = 4);

    using SchemaProvider::loadColumns;
    using SchemaProvider::loadConstraints;
    using SchemaProvider::loadIndexes;
    using SchemaProvider::loadTopLevel;
    using SchemaProvider::loadTriggers;

    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) override;
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID,
                                                       CancellationToken token) override;
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID,
                                                 CancellationToken token) override;

    // The whole-database snapshot: eight catalogue loads started together, their queries taking
    // turns among the snapshot's places. Never throws.
    QCoro::Task<SchemaTopLevel> loadSnapshot(CancellationToken token = {});

    // The CHECK constraint texts of one relation, or of every relation when none is given,
    // by relation OID. Empty without a client or when the query fails; never logged.
    QCoro::Task<CheckClauses> loadCheckConstraints(std::optional<qint64> relationOID,
                                                   CancellationToken token = {});

    // Each throws IntrospectionError::notConnected without a client, else runs its one query
    // through the timed runner under its label.
    QCoro::Task<QList<SchemaInfo>> fetchSchemas(CancellationToken token = {});
    QCoro::Task<QList<RelationInfo>> fetchRelations(CancellationToken token = {});
    QCoro::Task<QList<RoutineInfo>> fetchRoutines(CancellationToken token = {});
    QCoro::Task<QList<TypeInfo>> fetchTypes(CancellationToken token = {});
    QCoro::Task<QList<ExtensionInfo>> fetchExtensions(CancellationToken token = {});
    QCoro::Task<QHash<QString, QStringList>> fetchEnumValues(CancellationToken token = {});
    QCoro::Task<QList<ForeignKey>> fetchForeignKeys(CancellationToken token = {});
    QCoro::Task<QHash<qint64, QList<ColumnInfo>>> fetchAllColumns(CancellationToken token = {});

    // Runs body(client), then writes one console entry: the label and the duration on
    // success, "<label> (<ms>ms): <description>" on failure, which is thrown on.
    template<typename T>
    static QCoro::Task<T> timed(ConsoleSink console, QString label,
                                std::function<QCoro::Task<T>(std::shared_ptr<PgPool>)> body,
                                std::shared_ptr<PgPool> client);

    // Whole milliseconds of an elapsed time, truncated.
    static qint64 elapsedMilliseconds(std::chrono::steady_clock::duration elapsed);

    // What the running loads share; they hold it themselves, so none depends on this object
    // staying alive while it waits.
    struct Context;

private:
    std::shared_ptr<const Context> m_context;
};

template<typename T>
QCoro::Task<T>
SchemaIntrospector::timed(ConsoleSink console, QString label,
                          std::function<QCoro::Task<T>(std::shared_ptr<PgPool>)> body,
                          std::shared_ptr<PgPool> client)
{
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    try {
        T value = co_await body(client);
        const qint64 ms = elapsedMilliseconds(std::chrono::steady_clock::now() - start);
        if (console)
            console(ConsoleEntry(ConsoleEntry::Kind::query, label, ms));
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 ms = elapsedMilliseconds(std::chrono::steady_clock::now() - start);
    if (console)
        console(ConsoleEntry(ConsoleEntry::Kind::error,
                             label + QStringLiteral(" (") + QString::number(ms)
                                 + QStringLiteral("ms): ") + errorDescription(failure)));
    std::rethrow_exception(failure);
}

} // namespace vantorel
