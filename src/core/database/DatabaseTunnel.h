#pragma once

#include <QCoroTask>
#include <memory>

namespace vantorel {

// A running SSH tunnel. Each kind has its own start, which yields the local port the driver is
// pointed at; stopping is all the core needs. Implementations serialise their own calls.
class DatabaseTunnel
{
public:
    virtual ~DatabaseTunnel();

    // Afterwards the tunnel forwards nothing and its local port is gone. Never fails.
    virtual QCoro::Task<> stop() = 0;
};

using DatabaseTunnelPtr = std::shared_ptr<DatabaseTunnel>;

} // namespace vantorel
