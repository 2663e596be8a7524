#include "fixtures/TestSupport.h"

#include "core/mcp/VantorelMCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in a quarantine of 256 MiB by default and counts as resident; a small one
// lets resident memory show what the server holds, not what passed through it.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=8";
}
#endif

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("LOAD-TOKEN");

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// The flood script as a child process, its one line of report read once it ends.
QJsonObject runFlood(const QStringList &arguments, int ms, const std::function<void()> &meanwhile = {})
{
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QStringLiteral("python3"),
                QStringList {QFINDTESTDATA("endpoint_flood.py")} + arguments);
    if (!flood.waitForStarted(10000))
        return {};
    QTimer sampler;
    if (meanwhile) {
        QObject::connect(&sampler, &QTimer::timeout, meanwhile);
        sampler.start(20);
    }
    if (!QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, ms)) {
        flood.kill();
        flood.waitForFinished(5000);
        return {};
    }
    return QJsonDocument::fromJson(flood.readAllStandardOutput()).object();
}

} // namespace

class MCPEndpointLoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any local program may open connections without the token; the client with it is
    // answered all the same.
    void aCrowdWithoutTheTokenLocksNobodyOut()
    {
        auto toolbox = std::make_shared<MCPToolbox>(MCPToolbox::Fixed {});
        VantorelMCPServer server(toolbox, kToken);
        server.start();
        const QJsonObject report
            = runFlood({"crowd", QString::number(server.port()), kToken, "5"}, 120000);
        QVERIFY2(!report.isEmpty(), "the flood script gave no report");
        const QString text = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
        qInfo().noquote() << text;
        // The crowd went on connecting as it was dropped, far past the server's 64 slots.
        QVERIFY2(report["crowdConnects"].toInt() > 564, qPrintable(text));
        QVERIFY2(report["pings"].toInt() >= 10, qPrintable(text));
        QVERIFY2(report["failures"].toArray().isEmpty(), qPrintable(text));
        // Locked out, a ping would wait for a crowd connection's head timeout to free a slot;
        // anything shorter is the machine's load, not the server.
        const auto headTimeout = MCPServerLimits {}.headTimeout;
        QVERIFY2(report["slowestMs"].toInt() < headTimeout.count(), qPrintable(text));
        QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() == 0, 20000);
        server.stop();
    }

    // Holders of the token together may not make the server hold more request bodies than
    // its budget: 64 clients each sending 4 MiB would otherwise take 256 MiB.
    void bodiesHeldAcrossConnectionsAreCapped()
    {
        auto toolbox = std::make_shared<MCPToolbox>(MCPToolbox::Fixed {});
        MCPServerLimits limits;
        VantorelMCPServer server(toolbox, kToken, limits);
        server.start();
        const qint64 before = residentBytes();
        qint64 most = before;
        qint64 mostHeld = 0;
        const QJsonObject report = runFlood(
            {"bodies", QString::number(server.port()), kToken, "64",
             QString::number(limits.maxBodyBytes), "3"},
            120000, [&] {
                most = std::max(most, residentBytes());
                mostHeld = std::max(mostHeld, server.heldBodyBytes());
            });
        const QString text = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
        const QJsonObject statuses = report["statuses"].toObject();
        // As many bodies as fit the budget are taken; the rest are refused plainly.
        const int fit = int(limits.maxBufferedBodyBytes / limits.maxBodyBytes);
        QVERIFY2(statuses["held"].toInt() == fit, qPrintable(text));
        QVERIFY2(statuses["HTTP/1.1 503 Service Unavailable"].toInt() == 64 - fit, qPrintable(text));
        QVERIFY(mostHeld <= limits.maxBufferedBodyBytes);
        qInfo().noquote() << text << "resident growth MiB:" << ((most - before) >> 20);
        const qint64 margin = 48 * 1024 * 1024;
        QVERIFY2(most - before < limits.maxBufferedBodyBytes + margin,
                 qPrintable(QString("resident memory grew by %1 MiB").arg((most - before) >> 20)));
        QTRY_VERIFY_WITH_TIMEOUT(server.heldBodyBytes() == 0, 20000);
        server.stop();
    }
};

VANTOREL_TEST_MAIN(MCPEndpointLoadTest)
#include "tst_mcp_endpoint_load.moc"
