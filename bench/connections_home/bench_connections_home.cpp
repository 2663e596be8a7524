// The connections home over 1,000 stored connections, on the offscreen platform, with the
// store's context warm as the root view leaves it: building the home (queries, layout, first
// paint) and one filter keystroke (match, relayout, repaint), in cards and in the list. Each
// is printed as the median of several runs and as its ratio to one frame of 16 ms.
#include "common/BenchSupport.h"
#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/connections/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr int kConnections = 1000;
constexpr int kRuns = 15;
constexpr double kFrameMs = 16.0;

void store(ModelContext &context)
{
    for (int i = 0; i < kConnections; ++i) {
        auto *connection = new Connection(
            QStringLiteral("connection %1").arg(i), DatabaseEngine(i % 5),
            QStringLiteral("db-%1.example.com").arg(i), 5432, QStringLiteral("app"),
            QStringLiteral("me"), SSLMode::prefer, i % 7 == 0, QString());
        connection->setSortOrder(i % 3);
        context.insert(connection);
    }
    context.save();
}

// Lays out and paints the whole view as a frame would.
void paintFrame(QWidget &view)
{
    QApplication::processEvents();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    view.render(&painter);
}

double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void print(QTextStream &out, const QString &what, double ms)
{
    out << QStringLiteral("%1: %2 ms (ratio to one 16 ms frame %3)\n")
               .arg(what)
               .arg(ms, 0, 'f', 2)
               .arg(ms / kFrameMs, 0, 'f', 3);
}

void run(QTextStream &out, const QString &mode, ModelContext &context, WorkspaceHub &hub,
         UserDefaults &defaults, DatabaseService &service)
{
    defaults.setValue(ConnectionsHome::kViewModeKey, mode);
    QList<double> builds;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        ContentView view(context, hub, defaults, ConnectionLauncher::create(service));
        view.resize(1280, 820);
        view.show();
        paintFrame(view);
        builds.append(timer.nsecsElapsed() / 1e6);
    }
    print(out, QStringLiteral("build the home, %1").arg(mode), median(builds));

    ContentView view(context, hub, defaults, ConnectionLauncher::create(service));
    view.resize(1280, 820);
    view.show();
    paintFrame(view);
    const QStringList texts {QStringLiteral("c"),
                             QStringLiteral("co"),
                             QStringLiteral("con"),
                             QStringLiteral("connection 1"),
                             QStringLiteral("connection 12"),
                             QStringLiteral("db-9")};
    QList<double> keystrokes;
    for (int run = 0; run < kRuns; ++run) {
        for (const QString &text : texts) {
            QElapsedTimer timer;
            timer.start();
            view.home().setSearchText(text);
            paintFrame(view);
            keystrokes.append(timer.nsecsElapsed() / 1e6);
        }
        view.home().setSearchText({});
        paintFrame(view);
    }
    print(out, QStringLiteral("one filter keystroke, %1").arg(mode), median(keystrokes));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    ModelContainer container(makeModelSchema(),
                             ModelConfiguration::file(dir.filePath(QStringLiteral("T.store"))));
    ModelContext &context = container.mainContext();
    store(context);
    // Warm, as the root view leaves it: the objects are loaded once.
    context.fetch<Connection>();
    DatabaseService service;
    WorkspaceHub hub(service);
    QTextStream out(stdout);
    out << QStringLiteral("%1 stored connections\n").arg(kConnections);
    run(out, QStringLiteral("cards"), context, hub, defaults, service);
    run(out, QStringLiteral("list"), context, hub, defaults, service);
    return 0;
}
