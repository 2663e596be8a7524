#pragma once

#include <exception>

namespace vantorel {

// Thrown by the timer that a network driver races against its connect; connect turns it into
// its own message and never lets it reach the caller.
class ConnectTimeoutError : public std::exception
{
public:
    const char *what() const noexcept override { return "ConnectTimeoutError"; }
};

} // namespace vantorel
