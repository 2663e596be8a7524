// Opening the store and reading everything a home screen and the editors need at start-up:
// 10,000 connections and 10,000 saved queries, from a store on disk.
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/store/SavedQuery.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace vantorel;

namespace {

// The fill loop counts by kConnections alone and adds one query per connection, so kSavedQueries
// must stay equal to it or the size check in openAndFetchAll fails.
constexpr int kConnections = 10000;
constexpr int kSavedQueries = 10000;

// Fills the store on the first call and hands out the same path afterwards, so the benchmarks that
// read share one set of data. The static directory keeps the file until the process exits.
const QString &storePath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("Bench.store"));
    static bool filled = false;
    if (!filled) {
        filled = true;
        // This container is local to the block, so it is gone before a benchmark opens the same
        // file with its own.
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
        ModelContext &context = container.mainContext();
        for (int i = 0; i < kConnections; ++i) {
            auto *c = new Connection(
                QStringLiteral("connection %1").arg(i), DatabaseEngine::postgres,
                QStringLiteral("db%1.example.com").arg(i), 5432, QStringLiteral("app"),
                QStringLiteral("app"), SSLMode::require, false, QString());
            c->setSortOrder(i);
            context.insert(c);
            // Query i refers to connection i, so a filter on one connection ID matches a single
            // row out of 10,000.
            auto *q = new SavedQuery(c->id(), QStringLiteral("query %1").arg(i),
                                     QStringLiteral("q%1").arg(i),
                                     QStringLiteral("SELECT * FROM orders WHERE id = %1").arg(i));
            context.insert(q);
        }
        context.save();
    }
    return path;
}

void openAndFetchAll(benchmark::State &state)
{
    // Called ahead of the loop so that filling the store, on whichever benchmark runs first, is
    // not timed.
    const QString path = storePath();
    for (auto _ : state) {
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
        ModelContext &context = container.mainContext();
        const auto connections = context.fetch<Connection>(
            FetchDescriptor::of<Connection>().sortedBy(Connection::Field::sortOrder));
        const auto queries = context.fetch<SavedQuery>();
        // A fast result from an incomplete store would be worthless, so a wrong count marks the
        // run as failed.
        if (connections.size() != kConnections || queries.size() != kSavedQueries)
            state.SkipWithError("the store lost objects");
        benchmark::DoNotOptimize(connections.data());
    }
    // One pass counts as 20,000 items, the connections and queries together.
    state.SetItemsProcessed(state.iterations() * (kConnections + kSavedQueries));
}
BENCHMARK(openAndFetchAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void openOnly(benchmark::State &state)
{
    const QString path = storePath();
    for (auto _ : state) {
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
        // The container is destroyed at the end of each pass, so the time covers closing the store
        // as well as opening it.
        benchmark::DoNotOptimize(&container);
    }
}
BENCHMARK(openOnly)->Unit(benchmark::kMillisecond);

void fetchQueriesOfOneConnection(benchmark::State &state)
{
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(storePath()));
    ModelContext &context = container.mainContext();
    // Takes the connection ID from the query at position 5,000 of an unsorted fetch. Which
    // connection that is does not matter, as each has one query.
    const QUuid id = context.fetch<SavedQuery>().value(kSavedQueries / 2)->connectionID();
    const auto descriptor = FetchDescriptor::of<SavedQuery>().where(SavedQuery::Field::connectionID,
                                                                    QVariant::fromValue(id));
    // The container, context and descriptor are made once outside the loop, leaving just the
    // filtered fetch in the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(context.fetch<SavedQuery>(descriptor).size());
}
BENCHMARK(fetchQueriesOfOneConnection)->Unit(benchmark::kMicrosecond);

void insertAndSaveAll(benchmark::State &state)
{
    for (auto _ : state) {
        // A new directory for each pass makes every save start from an empty store; creating and
        // removing it is part of the measured time.
        QTemporaryDir dir;
        ModelContainer container(
            makeModelSchema(),
            ModelConfiguration::file(dir.filePath(QStringLiteral("Insert.store"))));
        ModelContext &context = container.mainContext();
        for (int i = 0; i < kConnections; ++i)
            context.insert(new Connection(QStringLiteral("c%1").arg(i), DatabaseEngine::mysql,
                                          QStringLiteral("h"), 3306, QStringLiteral("d"),
                                          QStringLiteral("u"), SSLMode::prefer, false, QString()));
        context.save();
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(insertAndSaveAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
