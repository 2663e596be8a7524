#pragma once

#include "RunState.h"
#include "core/platform/CancellationToken.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace vantorel {

// One runnable statement shown as a card: proposed in an answer, run by the model through its
// tool, or typed by the user. Its identity is shared by the transcript, the cards and the tasks
// that run it, so it lives behind a shared pointer. Main thread only.
// sql and demo notify only on change; every assignment of run notifies; runTask, backendPID,
// observed, requiresUserRun and automaticRunDone never notify.
class SQLProposal : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString sql READ sql WRITE setSql NOTIFY sqlChanged)
    Q_PROPERTY(bool demo READ demo WRITE setDemo NOTIFY demoChanged)
public:
    explicit SQLProposal(QString sql, QObject *parent = nullptr);

    // A new idle proposal, not a demo, with a new identifier.
    static std::shared_ptr<SQLProposal> make(QString sql);

    QUuid id() const { return m_id; }

    QString sql() const { return m_sql; }
    void setSql(const QString &sql);

    const RunState &run() const { return m_run; }
    void setRun(RunState run);

    // The running statement's task, held so that its card can cancel it.
    const std::optional<CancellationToken> &runTask() const { return m_runTask; }
    void setRunTask(std::optional<CancellationToken> task) { m_runTask = std::move(task); }

    // The server process running the statement, for a cancel on the server.
    std::optional<qint32> backendPID() const { return m_backendPID; }
    void setBackendPID(std::optional<qint32> pid) { m_backendPID = pid; }

    // Set once the outcome was handed to the model, so that it is handed over at most once.
    bool observed() const { return m_observed; }
    void setObserved(bool observed) { m_observed = observed; }

    bool demo() const { return m_demo; }
    void setDemo(bool demo);

    // Set on a card that an outside agent posted: it runs only when the user asks, whatever
    // the workspace's auto-run switch says, so no agent can have SQL run without a click.
    bool requiresUserRun() const { return m_requiresUserRun; }
    void setRequiresUserRun(bool required) { m_requiresUserRun = required; }

    // Set once a card started the statement by itself: it starts by itself at most once, so a
    // cancelled statement never starts again when its card is shown anew.
    bool automaticRunDone() const { return m_automaticRunDone; }
    void setAutomaticRunDone(bool done) { m_automaticRunDone = done; }

Q_SIGNALS:
    void sqlChanged();
    void runChanged();
    void demoChanged();

private:
    QUuid m_id = QUuid::createUuid();
    QString m_sql;
    RunState m_run;
    std::optional<CancellationToken> m_runTask;
    std::optional<qint32> m_backendPID;
    bool m_observed = false;
    bool m_demo = false;
    bool m_requiresUserRun = false;
    bool m_automaticRunDone = false;
};

} // namespace vantorel
