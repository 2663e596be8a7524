// Drags on the connections home with the platform's own drag loop: a private Xvfb, the xcb
// platform and the pointer moved by xdotool, so QDrag::exec runs (and delivers the drop) as
// it does for a user.
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionOrdering.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/ConnectionGroup.h"
#include "ui/connections/ConnectionGridView.h"
#include "ui/connections/ConnectionSection.h"
#include "ui/connections/ContentView.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace vantorel;

namespace {

// The X server of this test run, stopped at exit.
QProcess *xServer = nullptr;

// Starts Xvfb on a display it picks and points DISPLAY at it; false without Xvfb.
bool startXServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return false;
    xServer = new QProcess;
    xServer->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd writes the display number once the server accepts clients.
    xServer->start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
    if (!xServer->waitForStarted(30000))
        return false;
    QByteArray display;
    while (!display.contains('\n') && xServer->waitForReadyRead(30000))
        display += xServer->readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + display);
    return true;
}

void stopXServer()
{
    if (!xServer)
        return;
    xServer->terminate();
    xServer->waitForFinished(10000);
    delete xServer;
    xServer = nullptr;
}

QString pointText(const QPoint &point)
{
    return QString::number(point.x()) + u' ' + QString::number(point.y());
}

// Alpha (a1) and Ungrouped (u1), as a list at the top left of the screen.
struct DragFixture : test::ConnectionsHomeFixture
{
    std::unique_ptr<ContentView> view;
    ConnectionGroup *alpha = nullptr;
    Connection *a1 = nullptr;
    Connection *u1 = nullptr;

    DragFixture()
    {
        alpha = new ConnectionGroup(QStringLiteral("Alpha"), 0);
        context.insert(alpha);
        a1 = add(QStringLiteral("a1"));
        a1->setGroup(alpha);
        u1 = add(QStringLiteral("u1"));
        context.save();
        defaults.setValue(ConnectionsHome::kViewModeKey, rawValue(ConnectionsViewMode::list));
        view = std::make_unique<ContentView>(context, hub, defaults, launcher());
        view->setWindowFlag(Qt::FramelessWindowHint);
        view->setGeometry(0, 0, 1000, 800);
    }
    ~DragFixture() { view.reset(); }

    ConnectionSection *section(const ConnectionGroup *group) const
    {
        return view->section(ConnectionOrdering::sectionKey(group));
    }
    QPoint cardCentre(const Connection *connection) const
    {
        ConnectionGridView *grid = section(connection->group())->grid();
        return grid->viewport()->mapToGlobal(grid->itemRect(connection->id()).center());
    }
};

} // namespace

class ConnectionsDragTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            if (test::servicesRequired())
                QFAIL("Xvfb and xdotool are needed for the platform's drag loop");
            QSKIP("no Xvfb or xdotool: the platform's drag loop cannot run");
        }
    }

    // The dragged card is the last of its section: the drop empties the section (and its grid,
    // the drag's source) while QDrag::exec still runs. The section goes once exec has
    // returned; the address sanitizer sees any touch of a widget already deleted.
    void aDropThatEmptiesTheSourceSection()
    {
        DragFixture f;
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.view->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(f.section(nullptr) && f.section(f.alpha), 10000);
        QTRY_VERIFY(f.section(nullptr)->grid()->itemRect(f.u1->id()).isValid());
        const QPointer<ConnectionSection> ungrouped = f.section(nullptr);
        // xcb ends its loop right after the drop; a platform whose loop runs on (waiting for
        // the target's answer) deletes what was deleted later meanwhile. Do so here, in the
        // drop's own handling, after the view has redrawn its sections.
        QObject::connect(&f.view->home(), &ConnectionsHome::connectionsChanged, f.view.get(),
                         [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
        const QPoint from = f.cardCentre(f.u1);
        const QPoint to = f.cardCentre(f.a1);

        QProcess pointer;
        pointer.start(QStringLiteral("xdotool"),
                      (QStringLiteral("mousemove %1 sleep 0.3 mousedown 1 sleep 0.2 "
                                      "mousemove %2 sleep 0.2 mousemove %3 sleep 0.3 "
                                      "mousemove %4 sleep 0.5 mouseup 1")
                           .arg(pointText(from), pointText(from + QPoint(12, 12)),
                                pointText(to + QPoint(0, 6)), pointText(to)))
                          .split(u' '));
        QVERIFY(pointer.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(pointer.state() == QProcess::NotRunning, 30000);
        QCOMPARE(pointer.exitCode(), 0);

        // Dropped before a1: both in Alpha now, Ungrouped gone and deleted.
        QTRY_COMPARE_WITH_TIMEOUT(f.u1->group(), f.alpha, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.section(nullptr), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ungrouped.isNull(), 10000);
        QCOMPARE(f.view->sections(), QList<ConnectionSection *> {f.section(f.alpha)});
        QTRY_COMPARE_WITH_TIMEOUT(f.section(f.alpha)->grid()->items().size(), 2, 10000);
        QVERIFY(!f.view->home().dragKind());
    }
};

int main(int argc, char *argv[])
{
    test::isolateHome();
    // The platform's drag loop needs a display: its own, never the user's.
    if (startXServer())
        qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        app.setOrganizationName(QStringLiteral("Vantorel"));
        app.setApplicationName(QStringLiteral("Vantorel"));
        ConnectionsDragTest tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    stopXServer();
    return result;
}

#include "tst_connections_drag_x11.moc"
