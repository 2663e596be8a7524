// Cost of handing work to a driver's worker queue and waiting for its result: every
// statement a SQLite or SQL Server connection runs takes this road at least once.
#include "core/platform/SerialQueue.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using vantorel::SerialQueue;

static void roundTrip(benchmark::State &state)
{
    SerialQueue queue(QStringLiteral("vantorel.bench"));
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.submit([&n] { return ++n; }).result());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(roundTrip);

static void pipelined(benchmark::State &state)
{
    SerialQueue queue(QStringLiteral("vantorel.bench"));
    const int batch = int(state.range(0));
    QList<QFuture<int>> futures;
    futures.reserve(batch);
    for (auto _ : state) {
        futures.clear();
        for (int i = 0; i < batch; ++i)
            futures.append(queue.submit([i] { return i; }));
        futures.last().waitForFinished();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(pipelined)->Arg(1000);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
