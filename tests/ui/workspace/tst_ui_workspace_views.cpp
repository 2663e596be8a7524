/*
 * Checks the factory functions that build a workspace's content widgets, in two states. With
 * nothing registered, each call must still return a widget parented to the host, and its object
 * name tells whether a real view or a placeholder was made. With a table data factory registered,
 * the call must go through it and hand over its arguments. That registration outlives the call
 * that sets it, so the second test clears it before checking anything.
 */
#include "fixtures/TestSupport.h"

#include "core/sessions/DatabaseSession.h"
#include "ui/workspace/WorkspaceContentViews.h"

#include <QApplication>
#include <QLabel>

using namespace vantorel;

class UiWorkspaceViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unregisteredViewsArePlaceholdersButTheBuiltIns()
    {
        const WorkspaceStatePtr workspace = newWorkspace();
        QWidget host;
        // The widgets are children of the stack-allocated host, which deletes them when the test
        // ends.
        const QList<QPair<QWidget *, QString>> made {
            {WorkspaceContentViews::makeSQLTab(workspace, WorkspaceTab(), &host),
             QStringLiteral("SQLTabView")},
            {WorkspaceContentViews::makeTableDataTab(workspace, WorkspaceTab(), QString(),
                                                     QString(), {}, &host),
             QStringLiteral("TableDataTab")},
            {WorkspaceContentViews::makeBoardCanvasView(workspace, QUuid(), QUuid(), &host),
             QStringLiteral("BoardCanvasViewPlaceholder")},
            {WorkspaceContentViews::makeBoardsSheet(workspace, nullptr, {}, &host),
             QStringLiteral("BoardsSheetPlaceholder")},
            {WorkspaceContentViews::makeRowInspectorPane(workspace, &host),
             QStringLiteral("RowInspectorPane")},
            {WorkspaceContentViews::makeRowInsertPane(workspace, NewRowDraft(), &host),
             QStringLiteral("RowInsertPane")},
            {WorkspaceContentViews::makeWorkspaceChatView(workspace, &host),
             QStringLiteral("WorkspaceChatViewPlaceholder")},
        };
        // QVERIFY and QCOMPARE return from the slot on failure, so the null check protects the
        // dereferences below and the first mismatch ends the loop.
        for (const auto &[widget, name] : made) {
            QVERIFY(widget);
            QCOMPARE(widget->objectName(), name);
            QCOMPARE(widget->parentWidget(), &host);
        }
    }

    void aRegisteredViewGetsItsArguments()
    {
        const WorkspaceStatePtr workspace = newWorkspace();
        FilterClause paid;
        paid.column = QStringLiteral("status");
        paid.value = QStringLiteral("paid");
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::tableData(QStringLiteral("public"), QStringLiteral("orders"),
                                                 {{paid}});
        WorkspaceStatePtr seenWorkspace;
        QList<FilterClause> seenFilter;
        QUuid seenTab;
        // The lambda captures locals by reference, so it must not stay registered after this slot
        // returns.
        WorkspaceContentViews::setTableDataTabFactory(
            [&](WorkspaceStatePtr w, const WorkspaceTab &t, const QString &schema,
                const QString &table, const QList<FilterClause> &filter, QWidget *parent) {
                seenWorkspace = std::move(w);
                seenTab = t.id;
                seenFilter = filter;
                // Joining the two names into the label text lets one comparison check both values
                // and their order: "public" and "orders" give "public.orders".
                return new QLabel(schema + QLatin1Char('.') + table, parent);
            });
        QWidget host;
        QWidget *view = WorkspaceContentViews::makeTableDataTab(
            workspace, tab, QStringLiteral("public"), QStringLiteral("orders"), {paid}, &host);
        // Reset comes before the comparisons because a failing QCOMPARE returns at once and would
        // leave the factory holding dangling references.
        WorkspaceContentViews::setTableDataTabFactory({});

        QCOMPARE(qobject_cast<QLabel *>(view)->text(), QStringLiteral("public.orders"));
        QCOMPARE(seenWorkspace, workspace);
        QCOMPARE(seenTab, tab.id);
        QCOMPARE(seenFilter, QList<FilterClause> {paid});
    }

private:
    static WorkspaceStatePtr newWorkspace()
    {
        // The state is created with the session's own connection ID, so the two agree.
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        return WorkspaceState::create(session->connectionID(), session, false);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceViewsTest)
#include "tst_ui_workspace_views.moc"
