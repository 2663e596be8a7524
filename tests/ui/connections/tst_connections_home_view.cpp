#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionsHome.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UuidText.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "core/sessions/DatabaseSession.h"
#include "ui/chat/RunningGradientBorder.h"
#include "ui/connections/ConnectingOverlay.h"
#include "ui/connections/ConnectionFailedView.h"
#include "ui/connections/ConnectionGridView.h"
#include "ui/connections/ContentView.h"
#include "ui/connections/NewConnectionSheet.h"
#include "ui/kit/StyledButton.h"
#include "ui/tables/SegmentedPicker.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using test::ScriptedPrepare;

namespace {

// Which actions of the items were called, by name and connection.
struct Calls
{
    QStringList log;
    QList<QUuid> dropped;

    std::function<void(Connection &)> record(const QString &name)
    {
        return [this, name](Connection &connection) {
            log.append(name + u':' + connection.name());
        };
    }

    // Clicks and drops, logged.
    ConnectionCardActions actions()
    {
        ConnectionCardActions actions;
        actions.open = record(QStringLiteral("open"));
        actions.shiftSelect = record(QStringLiteral("shift"));
        actions.cmdSelect = record(QStringLiteral("cmd"));
        actions.toggleSelect = record(QStringLiteral("toggle"));
        actions.dropBefore = [this](Connection &, const QUuid &id) {
            dropped.append(id);
        };
        return actions;
    }
};

ConnectionCardItem itemFor(Connection *connection, Calls &calls, bool connecting = false)
{
    ConnectionCardItem item;
    item.connection = connection;
    item.isConnecting = connecting;
    item.actions = std::make_shared<const ConnectionCardActions>(calls.actions());
    return item;
}

QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

QMenu *submenu(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// The home view of one window, shown offscreen.
struct ViewFixture : test::ConnectionsHomeFixture
{
    std::unique_ptr<ContentView> view;

    void show()
    {
        view = std::make_unique<ContentView>(context, hub, defaults, launcher());
        view->resize(1100, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    ~ViewFixture() { view.reset(); }

    ConnectionsHome &home() const { return view->home(); }
    bool settled() const
    {
        return !home().launcher().connectingID() && !home().launcher().connectTask();
    }
    QPoint centreOf(const Connection *connection) const
    {
        return view->grid()->itemRect(connection->id()).center();
    }
};

} // namespace

class ConnectionsHomeViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStateAndPicker()
    {
        ViewFixture f;
        f.show();
        QCOMPARE(f.view->pages()->currentWidget(), f.view->emptyState());
        QVERIFY(f.view->viewPicker()->isHidden());
        QVERIFY(f.view->newGroupButton()->isVisible());
        QVERIFY(f.view->newConnectionButton()->isVisible());
        f.home().setSearchText(QStringLiteral("typed before"));
        QCOMPARE(f.view->pages()->currentWidget(), f.view->emptyState());

        // Return in the empty state opens the create sheet.
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(f.home().showingNewConnection());
        QTRY_VERIFY(f.view->newConnectionSheet());
        QVERIFY(!f.view->newConnectionSheet()->form()->mode().isEdit());
        QTest::keyClick(f.view->newConnectionSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!f.home().showingNewConnection());
        QTRY_VERIFY(!f.view->newConnectionSheet());

        f.add(QStringLiteral("first"));
        QCOMPARE(f.view->pages()->currentWidget(), f.view->listing());
        QVERIFY(f.view->viewPicker()->isVisible());
        // The filter typed before the list came back is still applied.
        QCOMPARE(f.view->filterEdit()->text(), QStringLiteral("typed before"));
        QCOMPARE(f.view->noMatchLabel()->text(),
                 QStringLiteral("No connections match “typed before”"));
    }

    void ctrlNOpensTheSheet()
    {
        ViewFixture f;
        f.add(QStringLiteral("a"));
        f.show();
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTest::keyClick(f.view->filterEdit(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(f.home().showingNewConnection());
        // Return with connections listed is no command of the home.
        f.home().setShowingNewConnection(false);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(!f.home().showingNewConnection());
    }

    void filterFieldDrivesTheList()
    {
        ViewFixture f;
        f.add(QStringLiteral("production"));
        f.add(QStringLiteral("other"), QStringLiteral("PROD-DB"));
        f.add(QStringLiteral("reports"));
        f.show();
        QVERIFY(f.view->clearFilterButton()->isHidden());
        QTest::keyClicks(f.view->filterEdit(), QStringLiteral("  "));
        QVERIFY(f.view->clearFilterButton()->isVisible());
        QCOMPARE(f.view->grid()->items().size(), 3);
        f.view->filterEdit()->clear();
        QTest::keyClicks(f.view->filterEdit(), QStringLiteral(" Prod "));
        QCOMPARE(f.view->grid()->items().size(), 2);
        f.view->filterEdit()->clear();
        QTest::keyClicks(f.view->filterEdit(), QStringLiteral(" <b>zz</b> "));
        QVERIFY(f.view->noMatchNotice()->isVisible());
        QCOMPARE(f.view->noMatchLabel()->text(),
                 QStringLiteral("No connections match “ <b>zz</b> ”"));
        QCOMPARE(f.view->noMatchLabel()->textFormat(), Qt::PlainText);
        QTest::mouseClick(f.view->clearFilterButton(), Qt::LeftButton);
        QCOMPARE(f.home().searchText(), QString());
        QVERIFY(f.view->grid()->isVisible());
        QCOMPARE(f.view->grid()->items().size(), 3);
    }

    void viewPickerStoresTheMode()
    {
        ViewFixture f;
        f.add(QStringLiteral("a"));
        f.show();
        QCOMPARE(f.view->grid()->layoutMode(), ConnectionsViewMode::list);
        QTest::mouseClick(f.view->viewPicker()->button(0), Qt::LeftButton);
        QCOMPARE(f.defaults.stringValue(ConnectionsHome::kViewModeKey),
                 std::optional<QString>(QStringLiteral("cards")));
        QCOMPARE(f.view->grid()->layoutMode(), ConnectionsViewMode::cards);
    }

    void cardGridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 300 << 1;
        QTest::newRow("two") << 600 << 2;
        QTest::newRow("wide") << 1400 << 5;
    }

    void cardGridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        ViewFixture f;
        QList<Connection *> stored;
        for (int at = 0; at < 12; ++at)
            stored.append(f.add(QStringLiteral("c%1").arg(at)));
        f.defaults.setValue(ConnectionsHome::kViewModeKey, QStringLiteral("cards"));
        f.show();
        f.view->resize(width + 48, 700);
        QTRY_COMPARE(f.view->grid()->columnCount(), columns);
        ConnectionGridView *grid = f.view->grid();
        QVERIFY(grid->columnWidth() <= ConnectionGridView::kMaxColumn);
        QVERIFY(columns == 1 || grid->columnWidth() >= ConnectionGridView::kMinColumn);
        // The cards of one row share a top and stand 14 apart; each is found by its id.
        QTRY_VERIFY(grid->itemRect(stored.last()->id()).isValid());
        const QList<ConnectionCardItem> &items = grid->items();
        const QRect first = grid->itemRect(items[0].connection->id());
        if (columns > 1) {
            QTRY_COMPARE(grid->itemRect(items[1].connection->id()).top(), first.top());
            const QRect second = grid->itemRect(items[1].connection->id());
            QCOMPARE(second.left() - first.right() - 1, ConnectionGridView::kSpacing);
        }
        QCOMPARE(grid->rowAt(first.center()), std::optional<int>(0));
        const QModelIndex index = grid->model()->index(0, 0);
        QCOMPARE(index.data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("connectionCard"));
    }

    void clicksCallOnlyTheirOwnCallback_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QString>("called");
        for (const ConnectionsViewMode layout :
             {ConnectionsViewMode::cards, ConnectionsViewMode::list}) {
            const QString name = rawValue(layout);
            QTest::addRow("%s plain", qPrintable(name))
                << int(layout) << int(Qt::NoModifier) << false << "open:a";
            QTest::addRow("%s shift", qPrintable(name))
                << int(layout) << int(Qt::ShiftModifier) << false << "shift:a";
            QTest::addRow("%s ctrl", qPrintable(name))
                << int(layout) << int(Qt::ControlModifier) << false << "cmd:a";
            QTest::addRow("%s shift+ctrl", qPrintable(name))
                << int(layout) << int(Qt::ShiftModifier | Qt::ControlModifier) << false
                << "shift:a";
            QTest::addRow("%s plain, connecting", qPrintable(name))
                << int(layout) << int(Qt::NoModifier) << true << "";
            QTest::addRow("%s shift, connecting", qPrintable(name))
                << int(layout) << int(Qt::ShiftModifier) << true << "";
            QTest::addRow("%s ctrl, connecting", qPrintable(name))
                << int(layout) << int(Qt::ControlModifier) << true << "";
        }
    }

    void clicksCallOnlyTheirOwnCallback()
    {
        QFETCH(int, layout);
        QFETCH(int, modifiers);
        QFETCH(bool, connecting);
        QFETCH(QString, called);
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        Connection *b = f.add(QStringLiteral("b"));
        Calls calls;
        ConnectionGridView grid;
        grid.resize(800, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setItems({itemFor(a, calls, connecting), itemFor(b, calls)},
                      ConnectionsViewMode(layout));
        QTRY_VERIFY(grid.itemRect(a->id()).isValid());
        // Away from the trailing corner, where a hovered card shows its selection dot.
        const QRect rect = grid.itemRect(a->id());
        const QPoint point(rect.center().x(), rect.center().y());
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), point);
        QCOMPARE(calls.log, called.isEmpty() ? QStringList() : QStringList {called});
        // A double click counts as the one click of its first press.
        calls.log.clear();
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers),
                           point);
        QVERIFY(calls.log.size() <= 1);
    }

    void selectionDotTogglesWhenShown()
    {
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        Calls calls;
        ConnectionGridView grid;
        grid.resize(800, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        ConnectionCardItem item = itemFor(a, calls);
        item.selectionActive = true;
        grid.setItems({item}, ConnectionsViewMode::list);
        QTRY_VERIFY(grid.itemRect(a->id()).isValid());
        const QRect rect = grid.itemRect(a->id());
        // The row's dot sits in its leading slot, 14 in.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 14 + 9, rect.center().y()));
        QCOMPARE(calls.log, QStringList {"toggle:a"});
        // Hidden (nothing selected, pointer elsewhere): the slot opens the connection.
        calls.log.clear();
        item.selectionActive = false;
        grid.setItems({item}, ConnectionsViewMode::list);
        QTest::mouseMove(grid.viewport(), QPoint(2, rect.bottom() + 40));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 14 + 9, rect.center().y()));
        QCOMPARE(calls.log, QStringList {"open:a"});
    }

    void dropsTakeOnlyOtherConnections_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("taken");
        QTest::newRow("its own id") << "own" << false;
        QTest::newRow("not a UUID") << "no uuid here" << false;
        QTest::newRow("nothing") << "-" << false;
        QTest::newRow("a group") << "group" << false;
        QTest::newRow("another connection") << "other" << true;
    }

    void dropsTakeOnlyOtherConnections()
    {
        QFETCH(QString, payload);
        QFETCH(bool, taken);
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        Connection *b = f.add(QStringLiteral("b"));
        Calls calls;
        ConnectionGridView grid;
        grid.resize(800, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setItems({itemFor(a, calls), itemFor(b, calls)}, ConnectionsViewMode::list);
        QTRY_VERIFY(grid.itemRect(a->id()).isValid());

        QMimeData mime;
        if (payload == u"own")
            mime.setText(uuidText(a->id()));
        else if (payload == u"other")
            mime.setText(uuidText(b->id()));
        else if (payload == u"group")
            mime.setText(QStringLiteral("group:") + uuidText(QUuid::createUuid()));
        else if (payload != u"-")
            mime.setText(payload);
        const QPointF point = grid.itemRect(a->id()).center();
        // As a drag arrives: it enters, hovers (the item is targeted), then drops.
        QDragEnterEvent enter(point.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &enter);
        QDragMoveEvent move(point.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &move);
        QCOMPARE(grid.targetedRow(), std::optional<int>(0));
        QDropEvent drop(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &drop);
        QVERIFY(!grid.targetedRow());
        QCOMPARE(drop.isAccepted(), taken);
        QCOMPARE(calls.dropped, taken ? QList<QUuid> {b->id()} : QList<QUuid>());
        QVERIFY(calls.log.isEmpty());
    }

    void contextMenuEntries_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("grouped");
        QTest::newRow("idle, no group") << false << false;
        QTest::newRow("connected, in a group") << true << true;
    }

    void contextMenuEntries()
    {
        QFETCH(bool, connected);
        QFETCH(bool, grouped);
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        auto *work = new ConnectionGroup(QStringLiteral("Work"), 0);
        auto *home = new ConnectionGroup(QStringLiteral("Home"), 1);
        f.context.insert(work);
        f.context.insert(home);
        if (grouped)
            home->addConnection(a);
        f.context.save();

        Calls calls;
        QList<ConnectionGroup *> moved;
        ConnectionCardItem item = itemFor(a, calls);
        item.groups = {work, home};
        ConnectionCardActions actions = calls.actions();
        actions.sessionConnected = [connected](Connection &) {
            return connected;
        };
        actions.disconnect = calls.record(QStringLiteral("disconnect"));
        actions.edit = calls.record(QStringLiteral("edit"));
        actions.newGroup = calls.record(QStringLiteral("newGroup"));
        actions.move = [&moved](Connection &, ConnectionGroup *group) {
            moved.append(group);
        };
        item.actions = std::make_shared<const ConnectionCardActions>(std::move(actions));
        ConnectionGridView grid;
        grid.setItems({item}, ConnectionsViewMode::cards);
        std::unique_ptr<QMenu> menu(grid.buildMenu(0));
        QVERIFY(menu);

        QStringList expected {QStringLiteral("Open Workspace")};
        if (connected)
            expected << QStringLiteral("Disconnect");
        expected << "-" << QStringLiteral("Edit…") << QStringLiteral("Duplicate")
                 << QStringLiteral("Move to Group") << QStringLiteral("Copy as URL") << "-"
                 << QStringLiteral("Delete");
        QCOMPARE(menuTitles(menu.get()), expected);

        QMenu *move = submenu(menu.get(), QStringLiteral("Move to Group"));
        QVERIFY(move);
        QStringList groupEntries {QStringLiteral("Work"), QStringLiteral("Home"), "-",
                                  QStringLiteral("New Group…")};
        if (grouped)
            groupEntries << QStringLiteral("Remove from Group");
        QCOMPARE(menuTitles(move), groupEntries);
        // The checkmark marks the current group only.
        QVERIFY(move->actions()[0]->icon().isNull());
        QCOMPARE(!move->actions()[1]->icon().isNull(), grouped);

        menu->actions()[0]->trigger();
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Edit…")
                || action->text() == QStringLiteral("Disconnect"))
                action->trigger();
        }
        move->actions()[0]->trigger();
        move->actions()[3]->trigger();
        if (grouped)
            move->actions()[4]->trigger();
        QStringList log {QStringLiteral("open:a")};
        if (connected)
            log << QStringLiteral("disconnect:a");
        log << QStringLiteral("edit:a") << QStringLiteral("newGroup:a");
        QCOMPARE(calls.log, log);
        QList<ConnectionGroup *> moves {work};
        if (grouped)
            moves << nullptr;
        QCOMPARE(moved, moves);
    }

    void actionsOfADeletedConnectionCallNothing()
    {
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        Connection *b = f.add(QStringLiteral("b"));
        Calls calls;
        ConnectionGridView grid;
        grid.resize(800, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setItems({itemFor(a, calls), itemFor(b, calls)}, ConnectionsViewMode::list);
        QTRY_VERIFY(grid.itemRect(a->id()).isValid());
        const QPoint onA = grid.itemRect(a->id()).center();
        std::unique_ptr<QMenu> menu(grid.buildMenu(0));
        QVERIFY(menu);
        // Deleted while its item is still shown and its menu open.
        f.context.remove(a);
        f.context.save();
        menu->actions().first()->trigger();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, onA);
        grid.dropOn(0, uuidText(b->id()));
        QCOMPARE(calls.log, QStringList());
        QVERIFY(calls.dropped.isEmpty());
        // The other item's actions still run, on their own connection.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.itemRect(b->id()).center());
        QCOMPARE(calls.log, QStringList {"open:b"});
    }

    void menuAsksForTheSessionWithoutRegisteringOne()
    {
        ViewFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        f.show();
        std::unique_ptr<QMenu> menu(f.view->grid()->buildMenu(0));
        QVERIFY(!menuTitles(menu.get()).contains(QStringLiteral("Disconnect")));
        QVERIFY(!f.service.existingSession(a->id()));
        f.home().open(*a);
        QTRY_VERIFY(f.settled());
        menu.reset(f.view->grid()->buildMenu(0));
        QVERIFY(menuTitles(menu.get()).contains(QStringLiteral("Disconnect")));
    }

    void menuEntriesRunTheHomeActions()
    {
        ViewFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        KeychainStore::saveSecret(QStringLiteral("p@ss"), QStringLiteral("com.vantorel.connection"),
                                  uuidText(a->id()));
        f.show();
        const auto trigger = [&f](const QString &title) {
            std::unique_ptr<QMenu> menu(f.view->grid()->buildMenu(0));
            for (QAction *action : menu->actions()) {
                if (action->text() == title) {
                    action->trigger();
                    return true;
                }
            }
            return false;
        };

        f.home().open(*a);
        QTRY_VERIFY(f.settled());
        QVERIFY(trigger(QStringLiteral("Disconnect")));
        QTRY_COMPARE(f.service.existingSession(a->id())->state().kind,
                     DatabaseSession::State::Kind::idle);
        std::unique_ptr<QMenu> menu(f.view->grid()->buildMenu(0));
        QVERIFY(!menuTitles(menu.get()).contains(QStringLiteral("Disconnect")));

        QVERIFY(trigger(QStringLiteral("Copy as URL")));
        QTRY_VERIFY(f.view->copyToast()->isVisible());
        QCOMPARE(f.view->copyToast()->text(), QStringLiteral("URL copied to clipboard"));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(),
                 QStringLiteral("postgres://me:p%40ss@db.example.com:5432/app?sslmode=prefer"));
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.home().copyConfirmation(), 4000);
        QTRY_VERIFY(f.view->copyToast()->isHidden());

        // The item menu reads the listed connection, which is itself.
        QVERIFY(trigger(QStringLiteral("Duplicate")));
        QTRY_COMPARE(f.home().connections().size(), 2);
        const Connection *copy = f.home().listedConnections().first();
        QCOMPARE(copy->name(), QStringLiteral("a copy"));
        const QString copyAccount = uuidText(copy->id());
        QVERIFY(KeychainStore::hasSecret(QStringLiteral("com.vantorel.connection"), copyAccount));
        // The first item is the copy: it sorts ahead of its source.
        QVERIFY(trigger(QStringLiteral("Delete")));
        QTRY_COMPARE(f.home().connections().size(), 1);
        QCOMPARE(f.home().connections().first()->id(), a->id());
        // The store goes first; its keychain items follow.
        QTRY_VERIFY(!KeychainStore::hasSecret(QStringLiteral("com.vantorel.connection"), copyAccount));
    }

    void overlayShowsWhileConnectingAndEscapeCancelsOnce()
    {
        ViewFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        f.show();
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        QTest::mouseClick(f.view->grid()->viewport(), Qt::LeftButton, {}, f.centreOf(a));
        QVERIFY(f.view->connectingOverlay());
        ConnectingOverlay *overlay = f.view->connectingOverlay();
        QCOMPARE(overlay->geometry(), f.view->rect());
        QCOMPARE(overlay->titleLabel()->text(), QStringLiteral("Connecting…"));
        QCOMPARE(overlay->nameLabel()->text(), QStringLiteral("a"));
        QVERIFY(overlay->border()->isRunning());
        QCOMPARE(RunningGradientBorder::turnSeconds(70), 360.0 / 70);
        QCOMPARE(RunningGradientBorder::turnSeconds(0.2), 360.0);
        // Clicks on the overlay reach nothing behind it; neither does the card.
        QTest::mouseClick(f.view->grid()->viewport(), Qt::LeftButton, {}, f.centreOf(a));
        QCOMPARE(f.prepare.calls().size() <= 1, true);

        QSignalSpy connecting(&f.home().launcher(), &ConnectionLauncher::connectingIDChanged);
        QTest::keyClick(overlay, Qt::Key_Escape);
        QCOMPARE(connecting.count(), 1);
        QVERIFY(!f.home().launcher().connectingID());
        QVERIFY(!f.view->connectingOverlay());
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QCOMPARE(connecting.count(), 1);
        QTRY_VERIFY(f.settled());
        QVERIFY(!f.home().launcher().failure());
        QVERIFY(!f.view->failureView());
    }

    void failureScreenActions()
    {
        ViewFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        f.show();
        ScriptedPrepare::Step failing;
        failing.error = QStringLiteral("could not connect to server: Connection refused");
        f.prepare.enqueue(failing);
        f.prepare.enqueue(failing);
        f.home().open(*a);
        QTRY_VERIFY(f.view->failureView());
        ConnectionFailedView *failed = f.view->failureView();
        QCOMPARE(failed->message(), failing.error);
        QCOMPARE(failed->titleLabel()->text(), QStringLiteral("Couldn't connect"));
        QCOMPARE(failed->nameLabel()->text(), QStringLiteral("a"));

        // Return retries: the failure goes and the attempt runs again.
        QTest::keyClick(failed, Qt::Key_Return);
        QTRY_COMPARE(f.prepare.calls().size(), 2);
        QTRY_VERIFY(f.view->failureView() && f.view->failureView() != failed);

        // Edit closes the failure screen and opens the edit sheet in the same step.
        QTest::mouseClick(f.view->failureView()->editButton(), Qt::LeftButton);
        QVERIFY(!f.view->failureView());
        QVERIFY(!f.home().launcher().failure());
        QVERIFY(f.view->editSheet());
        QVERIFY(f.view->editSheet()->form()->mode().isEdit());
        QTest::keyClick(f.view->editSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!f.home().editingConnection());
    }

    void longMessageWrapsInFull()
    {
        test::ConnectionsHomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        QString message = QStringLiteral("<b>FATAL</b>: ");
        while (message.size() < 560)
            message += QStringLiteral("password authentication failed for user ");
        message += QString(60, u'x');
        message.truncate(600);
        ConnectionFailedView view(*a, message, {}, {}, {});
        view.resize(1000, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.messageView()->width() <= ConnectionFailedView::kMessageWidth);
        const QStringList lines = view.messageLines();
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines.join(QString()), message);
        const QFontMetrics metrics(view.messageView()->font());
        for (const QString &line : lines)
            QVERIFY(metrics.horizontalAdvance(line.trimmed())
                    <= ConnectionFailedView::kMessageWidth);
        QVERIFY(view.messageView()->height()
                >= view.messageView()->heightForWidth(view.messageView()->width()));
    }

    void newConnectionRequestOpensTheSheetInEveryHome()
    {
        ViewFixture f;
        f.show();
        ContentView second(f.context, f.hub, f.defaults, f.launcher());
        AppNotifications::instance().post(ConnectionsHome::kNewConnectionRequested);
        QVERIFY(f.view->newConnectionSheet());
        QVERIFY(second.newConnectionSheet());
    }

    void gallery_data() { test::addSchemeRows(); }

    // The screens of the home, for looking at.
    void gallery()
    {
        const bool dark = test::applySchemeRow();
        const QString dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
        {
            ViewFixture f;
            f.show();
            QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-empty"), dark));
        }
        ViewFixture f;
        const QStringList themes {"default", "emerald", "gold", "violet", "rose"};
        QList<Connection *> stored;
        for (int at = 0; at < 9; ++at) {
            Connection *c = f.add(
                QStringLiteral("%1 database")
                    .arg(QStringList {"Production", "Staging", "Analytics", "Reports", "Billing",
                                      "Local", "Search", "Archive", "Metrics"}[at]),
                QStringLiteral("db-%1.internal").arg(at));
            c->setEngineRaw(
                QStringList {"postgres", "mysql", "sqlite", "sqlserver", "clickhouse"}[at % 5]);
            c->setThemeID(themes[at % themes.size()]);
            c->setReadOnly(at % 4 == 1);
            stored.append(c);
        }
        f.context.save();
        f.defaults.setValue(ConnectionsHome::kViewModeKey, QStringLiteral("cards"));
        f.show();
        QTest::mouseMove(f.view->grid()->viewport(), f.centreOf(stored[2]));
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-cards"), dark));
        f.defaults.setValue(ConnectionsHome::kViewModeKey, QStringLiteral("list"));
        QTest::mouseMove(f.view->grid()->viewport(), f.centreOf(stored[2]));
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-list"), dark));
        f.home().copyURL(*stored[0]);
        QTRY_VERIFY(f.view->copyToast()->isVisible());
        QTest::qWait(ContentView::kStripFadeMs + 100);
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-copied"), dark));

        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.home().open(*stored[0]);
        QTest::qWait(ContentView::kFadeMs + 100);
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-connecting"), dark));
        f.home().cancelConnecting();
        QTRY_VERIFY(f.settled());

        ScriptedPrepare::Step failing;
        failing.error = QStringLiteral("connection to server at \"db-0.internal\" (10.0.0.4), port "
                                       "5432 failed: FATAL:  password authentication failed for "
                                       "user \"me\"");
        f.prepare.enqueue(failing);
        f.home().open(*stored[0]);
        QTRY_VERIFY(f.view->failureView());
        QTest::qWait(ContentView::kFadeMs + 100);
        QVERIFY(test::saveShot(*f.view, dir, QStringLiteral("home-failure"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(ConnectionsHomeViewTest)
#include "tst_connections_home_view.moc"
