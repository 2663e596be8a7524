#pragma once

#include "SSHTunnelSpec.h"
#include "core/database/DatabaseTunnel.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace vantorel {

class SSHAuthMethod;

// The in-process tunnel: logs in to the bastion with libssh (trusting its host key on first
// use), listens on a free port of 127.0.0.1 and relays every connection accepted there to the
// database host and port through a direct-tcpip channel of the one session.
class SSHTunnel : public DatabaseTunnel
{
public:
    struct Limits
    {
        std::chrono::milliseconds connectTimeout {30000};
        int listenBacklog = 16;
        int relayChunkBytes = 64 * 1024;
    };

    explicit SSHTunnel(SSHTunnelSpec spec);
    SSHTunnel(SSHTunnelSpec spec, Limits limits);
    ~SSHTunnel() override;

    const SSHTunnelSpec &spec() const;

    // Returns the local port. Fails with SSHTunnelError(unsupportedKey) before any network
    // work, SSHHostKeyError when the bastion's key changed, SSHConnectionError for connection,
    // login, time-out and bind failures, CancelledError when token is tripped or the tunnel
    // is stopped meanwhile.
    QCoro::Task<int> start(CancellationToken token = {});
    QCoro::Task<> stop() override;

    // The login succeeded and the session is up (until stop).
    bool isConnected() const;
    std::optional<int> localPort() const;
    // Relayed connections now open.
    int connectionCount() const;

    // The login an SSHTunnelSpec asks for; throws SSHTunnelError(unsupportedKey) for a key
    // text that isn't an OpenSSH Ed25519 or RSA key the passphrase opens.
    static SSHAuthMethod authenticationMethod(const SSHTunnelSpec &spec);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace vantorel
