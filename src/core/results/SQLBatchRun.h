#pragma once

#include "SQLTabModel.h"
#include "core/database/ConsoleEntry.h"
#include "core/editor/SQLStatement.h"
#include "core/sessions/DatabaseSession.h"
#include "core/sessions/SessionReconnect.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace vantorel {

// What a batch runs on and reports to: the workspace's session, whether the workspace is
// read-only, and its console (a sink that drops entries once the workspace is gone). reconnect,
// when given, connects the session again before the first statement when it is not connected.
struct SQLRunContext
{
    DatabaseSessionPtr session;
    bool readOnly = false;
    ConsoleSink console;
    SessionReconnect reconnect;
};

// The one run loop of SQL tabs, for the tab's own runs and the workspace's saved-query runs
// alike: the statements run one after another on the session, each logged in the console,
// the batch stops at the first failure and the tab shows the last statement's outcome, with
// the batch's progress in its batch information.
// Pieces that hold only comments are skipped. A new run cancels and supersedes the tab's
// previous one, which then changes nothing in the model (a statement it already sent still
// ends on the server, and its console entry is still written).
class SQLBatchRun
{
public:
    // Returns at once; the work goes on in a main-thread task whose token is the model's
    // runTask. A batch without statements to run changes nothing; otherwise the statements
    // become the model's last batch. Without a session every statement fails as not connected.
    static void start(const std::shared_ptr<SQLTabModel> &model,
                      const QList<SQLStatement> &statements, SQLRunContext context);

    // What the tab shows when a read-only workspace refuses a statement.
    static QString readOnlyMessage();
    // The console's text of a statement: its secrets masked, line feeds as spaces, and from 61
    // user-perceived characters on its first 57 and "…".
    static QString statementSummary(const QString &sql);
    // The console's row count: rows affected for a statement without result columns, else
    // the rows it returned.
    static qint64 consoleRowCount(const QueryResult &result);

private:
    static QCoro::Task<> runLoop(std::shared_ptr<SQLTabModel> model, QList<SQLStatement> statements,
                                 SQLRunContext context, CancellationToken token,
                                 quint64 generation);
    // Refuses the batch on a read-only workspace when one statement would not pass the
    // read-only road; true when it did.
    static bool refuseWrites(SQLTabModel &model, const QList<SQLStatement> &statements,
                             const SQLRunContext &context);
    static QString failureMessage(const QString &description, qsizetype index, qsizetype count);
};

} // namespace vantorel
