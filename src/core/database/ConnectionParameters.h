#pragma once

#include "core/database/DatabaseDriver.h"
#include "core/database/DatabaseEngine.h"

#include <any>
#include <functional>

namespace vantorel {

// Everything one engine's driver needs to connect, already resolved from a saved connection,
// its secrets and a tunnel's local end. Holds the password in memory only; copied freely.
// The configuration is the engine driver's own type; makeDriver gives a new, unconnected
// driver for it every time.
class ConnectionParameters
{
public:
    template<typename Config>
    using DriverFactory = std::function<DatabaseDriverPtr(const Config &)>;

    template<typename Config>
    static ConnectionParameters make(DatabaseEngine engine, Config config,
                                     DriverFactory<Config> factory)
    {
        ConnectionParameters parameters;
        parameters.m_engine = engine;
        auto shared = std::make_shared<const Config>(std::move(config));
        parameters.m_config = shared;
        parameters.m_makeDriver = [shared, factory = std::move(factory)] {
            return factory(*shared);
        };
        return parameters;
    }

    DatabaseEngine engine() const { return m_engine; }
    DatabaseDriverPtr makeDriver() const { return m_makeDriver ? m_makeDriver() : nullptr; }

    // The configuration, when it is of type Config.
    template<typename Config>
    const Config *config() const
    {
        const auto *shared = std::any_cast<std::shared_ptr<const Config>>(&m_config);
        return shared ? shared->get() : nullptr;
    }

private:
    DatabaseEngine m_engine = DatabaseEngine::postgres;
    std::any m_config;
    std::function<DatabaseDriverPtr()> m_makeDriver;
};

} // namespace vantorel
