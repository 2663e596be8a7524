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

} // namespace vantorel
