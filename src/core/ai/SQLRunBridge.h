#pragma once

#include "SQLProposal.h"
#include "core/database/QueryResult.h"
#include "core/platform/CancellationToken.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/sessions/DatabaseSession.h"
#include "core/sessions/SessionReconnect.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

namespace vantorel {

// The one road by which SQL a model writes on its own reaches the database: it spends a
// budget of runs, refuses what does not read, shows each accepted statement as a card and
// runs it on the session. Main thread only; shared by the tools of one turn. Never throws.
class SQLRunBridge
{
public:
    using Sink = std::function<void(std::shared_ptr<SQLProposal>)>;
    using ResultCallback = std::function<void(const QUuid &proposalID)>;

    struct Outcome
    {
        enum class Kind { ran, failed, refusedWrite, limitReached, cancelled };
        Kind kind = Kind::limitReached;
        QueryResult result; // ran
        QString message; // failed

        static Outcome ran(QueryResult result) { return {Kind::ran, std::move(result), {}}; }
        static Outcome failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
        static Outcome refusedWrite() { return {Kind::refusedWrite, {}, {}}; }
        static Outcome limitReached() { return {Kind::limitReached, {}, {}}; }
        static Outcome cancelled() { return {Kind::cancelled, {}, {}}; }
    };

    static constexpr qint64 defaultCardRowCap = 50;

    // remaining: the runs left; refused statements spend one too. cardRowCap bounds the rows a
    // card says it shows. Tripping turn stops every run of the bridge, on the server too.
    // reconnect, when given, connects the session again before a run when it is not connected.
    SQLRunBridge(DatabaseSessionPtr session, bool readResults, Sink sink, ResultCallback onResult,
                 int remaining = 5, qint64 cardRowCap = defaultCardRowCap,
                 CancellationToken turn = {}, SessionReconnect reconnect = {});

    DatabaseSessionPtr session() const { return m_session; }
    bool readResults() const { return m_readResults; }
    int remaining() const { return m_remaining; }
    // The database's own routines, which a statement here may not call, are read from it.
    void setSchemaStore(QPointer<SchemaIndexStore> store) { m_schemaStore = std::move(store); }

    // The statement as received (not trimmed). A cancelled token (this one, the turn's or the
    // card's run task, which its Cancel trips) ends the run as cancelled: the card goes back to
    // idle, and whatever the server answered is dropped.
    QCoro::Task<Outcome> run(QString sql, CancellationToken token = {});

    // The session's backend-identifier callback of one run: may be called on any thread and
    // stores the identifier in the card from the main thread.
    static void reportBackendPID(const std::weak_ptr<SQLProposal> &card, qint32 pid);

private:
    DatabaseSessionPtr m_session;
    bool m_readResults;
    Sink m_sink;
    ResultCallback m_onResult;
    int m_remaining;
    qint64 m_cardRowCap;
    CancellationToken m_turn;
    SessionReconnect m_reconnect;
    QPointer<SchemaIndexStore> m_schemaStore;
};

using SQLRunBridgePtr = std::shared_ptr<SQLRunBridge>;

} // namespace vantorel
