#pragma once

#include <QString>
#include <stdexcept>

namespace vantorel {

// A stored form (CBOR, JSON) that does not have the required shape. Not a user-facing message:
// callers that read caches treat it as "no usable value".
class DecodingError : public std::runtime_error
{
public:
    explicit DecodingError(const QString &what) : std::runtime_error(what.toStdString()) { }
};

} // namespace vantorel
