/*
 * Runs one relay per tunnel and wraps its futures in coroutines. Both start and stop take a turn
 * on the shared Core, and stop trips its token before queuing, because otherwise it would wait for
 * a slow login to end. A Core is good for one start: a failed or cancelled attempt uses it up too.
 */
#include "SSHTunnel.h"

#include "OperationTurns.h"
#include "SSHAuthMethod.h"
#include "SSHRelay.h"
#include "SSHTunnelError.h"

#include <QCoroFuture>
#include <stdexcept>

namespace vantorel {

struct SSHTunnel::Core
{
    SSHTunnelSpec spec;
    Limits limits;
    OperationTurns turns;
    std::unique_ptr<SSHRelay> relay;
    std::optional<int> localPort;
    bool started = false;
    // Tripped by stop, so that a start still logging in gives up at once.
    CancellationToken stopping;
};

SSHTunnel::SSHTunnel(SSHTunnelSpec spec) : SSHTunnel(std::move(spec), Limits {}) { }

SSHTunnel::SSHTunnel(SSHTunnelSpec spec, Limits limits) : m_core(std::make_shared<Core>())
{
    m_core->spec = std::move(spec);
    m_core->limits = limits;
}

SSHTunnel::~SSHTunnel()
{
    // Only a tunnel nobody stopped gets here with a relay; its destructor ends the thread.
    m_core->stopping.cancel();
}

const SSHTunnelSpec &SSHTunnel::spec() const
{
    return m_core->spec;
}

SSHAuthMethod SSHTunnel::authenticationMethod(const SSHTunnelSpec &spec)
{
    return SSHAuthMethod::make(spec);
}

QCoro::Task<int> SSHTunnel::start(CancellationToken token)
{
    // Everything after a suspension goes through the shared core, never `this`.
    std::shared_ptr<Core> core = m_core;
    OperationTurns::Turn turn = co_await core->turns.next();
    if (core->started)
        throw std::logic_error("an SSH tunnel is started only once");
    core->started = true;
    token.throwIfCancelled();
    core->stopping.throwIfCancelled();

    SSHAuthMethod auth = SSHAuthMethod::make(core->spec);
    const SSHTunnelSpec &spec = core->spec;
    if (spec.dbPort < 0 || spec.dbPort > 65535)
        throw SSHConnectionError(
            QStringLiteral("The database port %1 is not between 0 and 65535.").arg(spec.dbPort));
    if (spec.bastionPort < 1 || spec.bastionPort > 65535)
        throw SSHConnectionError(
            QStringLiteral("The SSH port %1 is not between 1 and 65535.").arg(spec.bastionPort));

    SSHRelay::Settings settings;
    settings.bastionHost = spec.bastionHost;
    settings.bastionPort = spec.bastionPort;
    // The port is part of the identity, so port 22 and port 2222 on host b give b:22 and b:2222,
    // two different IDs.
    settings.hostID = spec.bastionHost + QLatin1Char(':') + QString::number(spec.bastionPort);
    settings.dbHost = spec.dbHost;
    settings.dbPort = spec.dbPort;
    settings.connectTimeout = core->limits.connectTimeout;
    settings.listenBacklog = core->limits.listenBacklog;
    settings.chunkBytes = core->limits.relayChunkBytes;
    core->relay = std::make_unique<SSHRelay>(settings, std::move(auth));
    SSHRelay *relay = core->relay.get();
    QFuture<int> port = relay->start();

    // The callbacks below hold a raw relay pointer, so the inner block ends both registrations
    // before the relay can be reset.
    std::exception_ptr failure;
    {
        CancellationRegistration byOwner(token, [relay] { relay->requestStop(); });
        CancellationRegistration byStop(core->stopping, [relay] { relay->requestStop(); });
        try {
            core->localPort = co_await port;
        } catch (...) {
            // A catch handler can't contain co_await, so the error is kept and rethrown after the
            // relay has wound down.
            failure = std::current_exception();
        }
    }
    if (failure) {
        // The relay's destructor waits for its thread; awaiting the end first keeps that wait from
        // blocking the caller's thread.
        co_await core->relay->finished();
        core->relay.reset();
        std::rethrow_exception(failure);
    }
    co_return *core->localPort;
}

QCoro::Task<> SSHTunnel::stop()
{
    std::shared_ptr<Core> core = m_core;
    core->stopping.cancel();
    OperationTurns::Turn turn = co_await core->turns.next();
    // Set even if nothing ever ran, so a start that comes after this stop throws instead of
    // opening a tunnel.
    core->started = true;
    if (core->relay) {
        core->relay->requestStop();
        co_await core->relay->finished();
        core->relay.reset();
    }
    core->localPort.reset();
}

bool SSHTunnel::isConnected() const
{
    // The relay exists while the login is still running, but the port is set only once the start
    // succeeds, so both are needed. During a stop this stays true until the relay is reset.
    return m_core->relay && m_core->localPort.has_value();
}

std::optional<int> SSHTunnel::localPort() const
{
    return m_core->localPort;
}

int SSHTunnel::connectionCount() const
{
    return m_core->relay ? m_core->relay->connectionCount() : 0;
}

} // namespace vantorel
