// The connections home over 1,000 stored connections, on the offscreen platform, with the
// store's context warm as the root view leaves it: building the home (queries, layout, first
// paint) and one filter keystroke (match, relayout, repaint), in cards and in the list, first
// ungrouped, then spread over 20 groups (sections), where Select All's visible order is timed
// too. Each is printed as the median of several runs and as its ratio to one frame of 16 ms.
#include "common/BenchSupport.h"
#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/connections/ContentView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr int kConnections = 1000;
constexpr int kGroups = 20;
constexpr int kRuns = 15;
constexpr double kFrameMs = 16.0;

// Connections, and with groups > 0 all but a tenth of them spread over that many groups.
void store(ModelContext &context, int groups)
{
    QList<ConnectionGroup *> made;
    for (int g = 0; g < groups; ++g) {
        made.append(new ConnectionGroup(QStringLiteral("group %1").arg(g), g));
        context.insert(made.last());
    }
    for (int i = 0; i < kConnections; ++i) {
        auto *connection = new Connection(
            QStringLiteral("connection %1").arg(i), DatabaseEngine(i % 5),
            QStringLiteral("db-%1.example.com").arg(i), 5432, QStringLiteral("app"),
            QStringLiteral("me"), SSLMode::prefer, i % 7 == 0, QString());
        connection->setSortOrder(i % 3);
        context.insert(connection);
        if (!made.isEmpty() && i % 10 != 0)
            connection->setGroup(made[i % made.size()]);
    }
    context.save();
}

// Lays out and paints what changed, once, into the window's backing store, as a frame does.
void paintFrame()
{
    QApplication::processEvents();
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
         UserDefaults &defaults, DatabaseService &service, bool grouped)
{
    defaults.setValue(ConnectionsHome::kViewModeKey, mode);
    QList<double> builds;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        ContentView view(context, hub, defaults, ConnectionLauncher::create(service));
        view.resize(1280, 820);
        view.show();
        paintFrame();
        builds.append(timer.nsecsElapsed() / 1e6);
    }
    print(out, QStringLiteral("build the home, %1").arg(mode), median(builds));

    ContentView view(context, hub, defaults, ConnectionLauncher::create(service));
    view.resize(1280, 820);
    view.show();
    paintFrame();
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
            paintFrame();
            keystrokes.append(timer.nsecsElapsed() / 1e6);
        }
        view.home().setSearchText({});
        paintFrame();
    }
    print(out, QStringLiteral("one filter keystroke, %1").arg(mode), median(keystrokes));
    if (!grouped)
        return;
    QList<double> selections;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        view.home().selectAll();
        selections.append(timer.nsecsElapsed() / 1e6);
        view.home().clearSelection();
    }
    print(out, QStringLiteral("visible order for Select All, %1").arg(mode), median(selections));
}

void runAll(QTextStream &out, const QDir &dir, DatabaseService &service, int groups)
{
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults-%1.ini").arg(groups)));
    ModelContainer container(
        makeModelSchema(),
        ModelConfiguration::file(dir.filePath(QStringLiteral("T-%1.store").arg(groups))));
    ModelContext &context = container.mainContext();
    store(context, groups);
    // Warm, as the root view leaves it: the objects are loaded once.
    context.fetch<Connection>();
    context.fetch<ConnectionGroup>();
    WorkspaceHub hub(service);
    out << QStringLiteral("%1 stored connections in %2 groups\n").arg(kConnections).arg(groups);
    for (const QString &mode : {QStringLiteral("cards"), QStringLiteral("list")})
        run(out, mode, context, hub, defaults, service, groups > 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    DatabaseService service;
    QTextStream out(stdout);
    runAll(out, QDir(dir.path()), service, 0);
    runAll(out, QDir(dir.path()), service, kGroups);
    return 0;
}
