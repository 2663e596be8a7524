#include "SQLBatchRun.h"

#include "core/ai/ReadOnlySQL.h"
#include "core/database/QueryRunError.h"
#include "core/editor/ConsoleSecrets.h"
#include "core/platform/GraphemeText.h"
#include "core/platform/UserFacingError.h"

#include <QMetaObject>
#include <QPointer>
#include <optional>

namespace vantorel {

namespace {

const QString consolePrefix = QStringLiteral("SQL · ");
// A summary of up to this many characters is shown whole; a longer one keeps summaryKept.
constexpr qsizetype summaryWhole = 60;
constexpr qsizetype summaryKept = 57;

void log(const SQLRunContext &context, ConsoleEntry::Kind kind, const QString &message,
         std::optional<qint64> durationMS = std::nullopt,
         std::optional<qint64> rowCount = std::nullopt)
{
    if (context.console)
        context.console(ConsoleEntry(kind, message, durationMS, rowCount));
}

// Drivers report the backend id from their own threads; it is stored on the main thread, and
// only while its statement still runs in the model's current run (executing is read and
// written on the main thread only). A run stopped before its id arrived (its tab closed at
// once) has nobody left to stop the statement on the server: that happens here.
BackendIDCallback backendIDHop(SQLTabModel *model, quint64 generation,
                               std::shared_ptr<bool> executing, std::weak_ptr<DatabaseSession> session,
                               CancellationToken token)
{
    return [guard = QPointer<SQLTabModel>(model), model, generation, executing, session,
            token](qint32 pid) {
        QMetaObject::invokeMethod(
            model,
            [guard, generation, executing, session, token, pid] {
                if (!guard || !*executing || !guard->isCurrentRun(generation))
                    return;
                if (!token.isCancelled())
                    guard->setCurrentBackendPID(pid);
                else if (const DatabaseSessionPtr stopping = session.lock())
                    stopping->cancel(pid);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

QString SQLBatchRun::readOnlyMessage()
{
    return QStringLiteral("This connection is read-only; the statement was not run.");
}

QString SQLBatchRun::statementSummary(const QString &sql)
{
    // Masked first: a literal cut in half is no longer recognisable as a secret.
    QString text = maskConsoleSecrets(sql).text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return elidedGraphemes(text, summaryWhole, summaryKept);
}

qint64 SQLBatchRun::consoleRowCount(const QueryResult &result)
{
    if (result.columns.isEmpty() && result.rowsAffected)
        return *result.rowsAffected;
    return result.rows.count();
}

QString SQLBatchRun::failureMessage(const QString &description, qsizetype index, qsizetype count)
{
    if (count == 1)
        return description;
    return QStringLiteral("[statement %1/%2] %3").arg(index + 1).arg(count).arg(description);
}

void SQLBatchRun::start(const std::shared_ptr<SQLTabModel> &model,
                        const QList<SQLStatement> &statements, SQLRunContext context)
{
    QList<SQLStatement> runnable;
    for (const SQLStatement &statement : statements) {
        // A MySQL "# note" is a comment only as its server reads it.
        if (context.session ? !isCommentOnly(statement, context.session->engine())
                            : !isCommentOnly(statement))
            runnable.append(statement);
    }
    if (runnable.isEmpty())
        return;

    model->setLastBatch(statements);
    model->setErrorRanges({});
    // Superseded: the old run stops before its next statement and changes nothing more.
    const quint64 generation = model->beginRun();
    if (model->runTask())
        model->runTask()->cancel();
    model->setRunTask(std::nullopt);
    model->setResultState(SQLResultPanelState::running());
    model->setBatchInfo(runnable.size() == 1
                            ? std::nullopt
                            : std::optional(SQLTabBatchInfo {0, runnable.size(), 0}));
    if (refuseWrites(*model, runnable, context))
        return;

    const CancellationToken token;
    model->setRunTask(token);
    runLoop(model, std::move(runnable), std::move(context), token, generation);
}

bool SQLBatchRun::refuseWrites(SQLTabModel &model, const QList<SQLStatement> &statements,
                               const SQLRunContext &context)
{
    if (!context.readOnly)
        return false;
    // Read as the workspace's server reads it; without a session nothing runs anyway.
    const DatabaseEngine engine
        = context.session ? context.session->engine() : DatabaseEngine::postgres;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const SQLStatement &statement = statements.at(i);
        if (passesReadOnlyRoad(statement.sql, engine))
            continue;
        log(context, ConsoleEntry::Kind::notice,
            consolePrefix + statementSummary(statement.sql) + QStringLiteral(": ")
                + readOnlyMessage());
        model.setErrorRanges({statement.range});
        model.setResultState(
            SQLResultPanelState::failed(failureMessage(readOnlyMessage(), i, statements.size())));
        return true;
    }
    return false;
}

QCoro::Task<> SQLBatchRun::runLoop(std::shared_ptr<SQLTabModel> model,
                                   QList<SQLStatement> statements, SQLRunContext context,
                                   CancellationToken token, quint64 generation)
{
    const qsizetype count = statements.size();
    qint64 totalMS = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const SQLStatement &statement = statements.at(i);
        if (token.isCancelled()) {
            if (model->isCurrentRun(generation)) {
                model->setResultState(SQLResultPanelState::idle());
                model->setRunTask(std::nullopt);
            }
            co_return;
        }

        // The token stops the wait for a statement already sent; whoever trips it for a tab
        // that goes away also stops the statement on the server with its backend id.
        QueryResult result;
        std::exception_ptr error;
        bool cancelled = false;
        const auto executing = std::make_shared<bool>(true);
        try {
            // Another window's Disconnect leaves the session idle: the batch connects it first.
            if (i == 0)
                co_await connectBeforeRun(context.reconnect);
            if (!context.session)
                throw QueryRunError::notConnected();
            BackendIDCallback onBackendID
                = backendIDHop(model.get(), generation, executing, context.session, token);
            // A read-only workspace runs what the user typed as the statements nobody
            // clicked: on the read-only road, the session's read-only setting behind it.
            QCoro::Task<QueryResult> execution = context.readOnly
                ? context.session->runReadOnly(statement.sql, std::move(onBackendID), token)
                : context.session->run(statement.sql, {}, std::move(onBackendID), token);
            result = co_await std::move(execution);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
            error = std::current_exception();
        }
        *executing = false;
        const bool current = model->isCurrentRun(generation);

        // A statement stopped on the server may fail with the server's text: it was cancelled.
        if (cancelled || (error && token.isCancelled())) {
            if (current) {
                model->setResultState(SQLResultPanelState::idle());
                model->setRunTask(std::nullopt);
                model->setCurrentBackendPID(std::nullopt);
            }
            co_return;
        }
        if (error) {
            const QString description = errorDescription(error);
            // Servers echo the statement in their errors, secrets included.
            log(context, ConsoleEntry::Kind::error,
                consolePrefix + statementSummary(statement.sql) + QStringLiteral(": ")
                    + maskSecretValues(description, maskConsoleSecrets(statement.sql).secrets));
            if (current) {
                model->setErrorRanges({statement.range});
                model->setResultState(
                    SQLResultPanelState::failed(failureMessage(description, i, count)));
                model->setRunTask(std::nullopt);
            }
            co_return;
        }

        totalMS += result.durationMS;
        log(context, ConsoleEntry::Kind::query, consolePrefix + statementSummary(statement.sql),
            result.durationMS, consoleRowCount(result));
        if (current) {
            model->setCurrentBackendPID(std::nullopt);
            if (model->batchInfo())
                model->setBatchInfo(SQLTabBatchInfo {i + 1, count, totalMS});
        }
        if (i + 1 < count)
            continue;
        if (!current)
            co_return;
        if (result.columns.isEmpty() && result.rows.isEmpty()) {
            model->setResultState(SQLResultPanelState::okNoRows(std::move(result)));
        } else {
            // A new result: the spool's copy, if any, is of an older one.
            model->setResultState(SQLResultPanelState::success(std::move(result)));
            model->setDirty(true);
            model->setSpillURL(std::nullopt);
        }
        model->setRunTask(std::nullopt);
    }
}

} // namespace vantorel
