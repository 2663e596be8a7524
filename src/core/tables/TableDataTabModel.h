#pragma once

#include "TableDataLoader.h"
#include "TableDataPageState.h"
#include "core/database/SQLDialect.h"
#include "core/platform/CancellationToken.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// The task side of a table-data tab: it owns the page and count tasks, fetches pages into the
// page state, counts rows, pages, reloads and cancels the running page query on the server.
// The tab's view owns one and only forwards to it. Main thread only. A superseded or cancelled
// task writes nothing: every body checks its token and the page state's generation after each
// await.
class TableDataTabModel : public QObject
{
    Q_OBJECT
public:
    // What the tasks need of the workspace, given by the tab so that this floor stays below it.
    struct Workspace
    {
        // The workspace's session now; null without one.
        std::function<DatabaseSessionPtr()> session;
        // Shows no row in the workspace's row inspector.
        std::function<void()> clearInspectedRow;
    };

    explicit TableDataTabModel(Workspace workspace, QObject *parent = nullptr);
    // Cancels the tasks, as the view's disappearance does.
    ~TableDataTabModel() override;

    const std::shared_ptr<TableDataPageState> &pageState() const { return m_pageState; }
    void setPageState(std::shared_ptr<TableDataPageState> state);
    const std::optional<TableDataLoader> &loader() const { return m_loader; }
    void setLoader(std::optional<TableDataLoader> loader);

    // The rows selected in the grid, by position in the page; emptied when a fetch starts.
    const QSet<qint64> &selectedOffsets() const { return m_selectedOffsets; }
    void setSelectedOffsets(const QSet<qint64> &offsets);

    // Fetches page into state, replacing the running fetch, and waits for it. Does nothing
    // without a loader; never throws.
    QCoro::Task<> loadPage(TableDataPageState *state, qint64 page, bool initial);
    // The first load of a new page state whose columns are set: counts with an estimate first
    // and loads page 0. Without columns it shows "Could not load columns." and sends nothing.
    QCoro::Task<> startInitialLoad();
    // Recounts exactly and reloads the current page.
    void refresh();
    // Clamps page to the pages there are and loads it unless it is the page already shown.
    void goToPage(qint64 page);
    // Stops the page and count tasks and asks the server to stop the page query.
    void cancelRunning();
    void discardPendingEdits();
    // Cancels and forgets the page and count tasks.
    void cancelAll();

    // The exact count's statement: whereText is empty or begins with "WHERE ".
    static QString countSQL(const SQLDialect &dialect, const QString &schema, const QString &table,
                            const QString &whereText);
    static QString countLabel(const QString &schema, const QString &table, bool filtered);

Q_SIGNALS:
    void selectedOffsetsChanged();

private:
    static QCoro::Task<> runLoadPage(QPointer<TableDataTabModel> self,
                                     QPointer<TableDataPageState> state, qint64 page, bool initial);
    static QCoro::Task<> fetchPage(QPointer<TableDataPageState> state, bool initial,
                                   QPointer<TableDataTabModel> tab, TableDataLoader loader,
                                   qint64 page, CancellationToken token);
    static BackendIDCallback recordBackendPID(QPointer<TableDataPageState> state,
                                              quint64 generation, CancellationToken token,
                                              std::shared_ptr<bool> running);
    static QCoro::Task<> countRows(QPointer<TableDataPageState> state, TableDataLoader loader,
                                   qint64 relationOID, CancellationToken token, quint64 generation);
    static QCoro::Task<> countExact(TableDataLoader loader, QPointer<TableDataPageState> state,
                                    CancellationToken token, quint64 generation);
    static QCoro::Task<> exactCount(QPointer<TableDataPageState> state, TableDataLoader loader,
                                    CancellationToken token, quint64 generation);
    static QCoro::Task<> cancelOnServer(Workspace workspace, qint32 backendPID);

    // Cancel the task the field held and store the token of the one about to start.
    CancellationToken replacePageTask();
    CancellationToken replaceCountTask();
    // The highest page a move may reach. Without a total, one page past a full page.
    qint64 lastReachablePage() const;

    Workspace m_workspace;
    std::shared_ptr<TableDataPageState> m_pageState;
    std::optional<TableDataLoader> m_loader;
    std::optional<CancellationToken> m_pageTask;
    std::optional<CancellationToken> m_countTask;
    QSet<qint64> m_selectedOffsets;
};

} // namespace vantorel
