#pragma once

#include <exception>

namespace vantorel {

// Thrown by the timer that the network drivers race against their connect when the limit
// passes first. A connect never lets it reach its caller: it becomes a readable message.
class ConnectTimeoutError : public std::exception
{
public:
    const char *what() const noexcept override { return "ConnectTimeoutError"; }
};

} // namespace vantorel
