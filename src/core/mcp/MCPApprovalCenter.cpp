/*
 * Turns an answer given elsewhere into the result of a suspended coroutine. A request stores what
 * is to be shown together with a promise, signals the change and waits on the promise's future; an
 * outside answer, the timer and the destructor all end it through the same resolve. Request and
 * promise are set together and cleared together, which keeps requests to one at a time.
 */
#include "MCPApprovalCenter.h"

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>

namespace vantorel {

MCPApprovalCenter &MCPApprovalCenter::shared()
{
    // Never deleted, so its destructor does not run at process exit.
    static MCPApprovalCenter *center = new MCPApprovalCenter;
    return *center;
}

MCPApprovalCenter::MCPApprovalCenter(std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_timeout(timeout)
{ }

MCPApprovalCenter::~MCPApprovalCenter()
{
    // A caller still waiting is answered no rather than left suspended for ever.
    resolve(false);
}

QCoro::Task<bool> MCPApprovalCenter::requestApproval(Kind kind, QString title, QString detail)
{
    if (m_pending || m_continuation)
        co_return false;
    if (m_bringForward)
        m_bringForward();
    const QUuid id = QUuid::createUuid();
    // The timer belongs to this centre and resolves only its own request: a later request has
    // another id and is left alone.
    QTimer::singleShot(m_timeout, this, [this, id] {
        if (m_pending && m_pending->id == id)
            resolve(false);
    });
    auto continuation = std::make_shared<QPromise<bool>>();
    continuation->start();
    QFuture<bool> answer = continuation->future();
    m_continuation = continuation;
    m_pending = Request {id, kind, std::move(title), std::move(detail)};
    // Sent only once both members are set, so a slot that answers at once finds a promise to
    // fulfil.
    Q_EMIT pendingChanged();
    const bool approved = co_await answer;
    co_return approved;
}

void MCPApprovalCenter::resolve(bool answer)
{
    // Taken out before the signal below, so a slot may start a new request there without
    // disturbing this answer.
    const std::shared_ptr<QPromise<bool>> continuation = std::exchange(m_continuation, nullptr);
    const bool hadPending = m_pending.has_value();
    m_pending.reset();
    if (hadPending)
        Q_EMIT pendingChanged();
    if (!continuation)
        return;
    continuation->addResult(answer);
    continuation->finish();
}

QString MCPApprovalCenter::verb(Kind kind)
{
    switch (kind) {
    case Kind::create:
        return QStringLiteral("create");
    case Kind::update:
        return QStringLiteral("modify");
    case Kind::remove:
        return QStringLiteral("delete");
    }
    return {};
}

QString MCPApprovalCenter::approveLabel(Kind kind)
{
    return kind == Kind::remove ? QStringLiteral("Delete") : QStringLiteral("Approve");
}

QString MCPApprovalCenter::headline(Kind kind)
{
    return QStringLiteral("An MCP client wants to %1 connections").arg(verb(kind));
}

} // namespace vantorel
