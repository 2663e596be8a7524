// Streams 1,000,000 rows × 10 columns from MariaDB into a RowStore through MySQLDriver, and
// runs the same query with the mariadb command-line client writing to /dev/null, printing
// wall time and peak memory of both and their ratios.
// Needs VANTOREL_TEST_MYSQL (scripts/bench starts the services).

#include "core/drivers/mysql/MySQLDriver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <optional>
#include <sys/resource.h>

using namespace vantorel;

namespace {

constexpr int rowCount = 1000000;

QMap<QString, QString> keyValues(const QString &text)
{
    QMap<QString, QString> fields;
    static const QRegularExpression pair(QStringLiteral("(\\w+)=('[^']*'|\\S+)"));
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (value.startsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        fields.insert(m.captured(1), value);
    }
    return fields;
}

QString query()
{
    return QStringLiteral("SELECT seq, seq * 2, seq / 7, CONCAT('row ', seq), MD5(seq), "
                          "DATE_ADD('2024-01-01', INTERVAL seq SECOND), seq % 100, "
                          "IF(seq % 3 = 0, NULL, 'maybe'), seq * 1.5e0, REPEAT('x', seq % 20) "
                          "FROM seq_1_to_%1")
        .arg(rowCount);
}

long peakKiB(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

template<typename T>
std::optional<T> run(QCoro::Task<T> task, std::exception_ptr &error)
{
    auto wrapper
        = [](QCoro::Task<T> inner, std::exception_ptr &e) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            e = std::current_exception();
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapper(std::move(task), error));
}

void runVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr &e) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            e = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(wrapper(std::move(task), error));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString service = qEnvironmentVariable("VANTOREL_TEST_MYSQL");
    if (service.isEmpty()) {
        std::printf("bench_mysql_stream: VANTOREL_TEST_MYSQL is not set, skipped\n");
        return 0;
    }
    const auto fields = keyValues(service);
    MySQLDriver::Config config;
    config.host = fields.value(QStringLiteral("host"));
    config.port = fields.value(QStringLiteral("port")).toInt();
    config.username = fields.value(QStringLiteral("user"));
    config.password = fields.value(QStringLiteral("password"));
    config.database = fields.value(QStringLiteral("dbname"));

    // The peer first, so that our own peak is not part of the children's figure.
    QTemporaryFile options; // 0600: the password goes to the client in a file, not argv
    if (!options.open())
        return 1;
    QTextStream(&options) << "[client]\npassword=" << *config.password << "\n";
    options.flush();
    QProcess peer;
    peer.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer peerTimer;
    peerTimer.start();
    peer.start(QStringLiteral("mariadb"),
               {QStringLiteral("--defaults-extra-file=") + options.fileName(), QStringLiteral("-h"),
                config.host, QStringLiteral("-P"), QString::number(config.port),
                QStringLiteral("-u"), config.username, QStringLiteral("-N"), QStringLiteral("-e"),
                query(), config.database});
    peer.waitForFinished(-1);
    const qint64 peerMs = peerTimer.elapsed();
    const long peerPeak = peakKiB(RUSAGE_CHILDREN);
    if (peer.exitCode() != 0) {
        std::printf("mariadb failed: %s\n", peer.readAllStandardError().constData());
        return 1;
    }

    const long before = peakKiB(RUSAGE_SELF);
    MySQLDriver driver(config);
    std::exception_ptr error;
    run(driver.connect(), error);
    if (error)
        return 1;
    QElapsedTimer timer;
    timer.start();
    const auto result = run(driver.execute(query()), error);
    const qint64 oursMs = timer.elapsed();
    if (error || !result)
        return 1;
    const long after = peakKiB(RUSAGE_SELF);
    // Read every row back, as a grid scrolling to the end would.
    QElapsedTimer readTimer;
    readTimer.start();
    qint64 cells = 0;
    for (qint64 i = 0; i < result->rows.count(); ++i)
        cells += result->rows.row(i).size();
    const qint64 readMs = readTimer.elapsed();
    runVoid(driver.close(), error);

    std::printf("rows: %lld (spilled: %s), cells read back: %lld\n",
                static_cast<long long>(result->fullRowCount),
                result->rows.isSpilled() ? "yes" : "no", static_cast<long long>(cells));
    std::printf("MySQLDriver into RowStore: %lld ms, %.0f rows/s; read back %lld ms\n",
                static_cast<long long>(oursMs), rowCount * 1000.0 / qMax<qint64>(1, oursMs),
                static_cast<long long>(readMs));
    std::printf("mariadb -N -e > /dev/null: %lld ms\n", static_cast<long long>(peerMs));
    std::printf("wall time ratio (ours / mariadb): %.2f\n",
                double(oursMs) / double(qMax<qint64>(1, peerMs)));
    std::printf("peak memory: ours %ld KiB (process, +%ld KiB during the query), mariadb %ld "
                "KiB; ratio %.2f\n",
                after, after - before, peerPeak, double(after) / double(qMax(1L, peerPeak)));
    return 0;
}
