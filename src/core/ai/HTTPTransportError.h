#pragma once

#include "core/platform/UserFacingError.h"

#include <QNetworkReply>

namespace vantorel {

// An HTTP exchange that failed below HTTP: no connection, TLS, or the inactivity limit
// passing. The message is the network layer's own description.
class HTTPTransportError : public UserFacingError
{
public:
    HTTPTransportError(QNetworkReply::NetworkError code, const QString &description)
        : UserFacingError(description), m_code(code)
    { }

    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

// Qt flags 4xx and 5xx answers as errors too (in its content, protocol and server ranges);
// those still carry a status and a body. Its first range is the transport's own.
inline bool failedBelowHTTP(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return code >= 1 && code <= 99;
}

} // namespace vantorel
