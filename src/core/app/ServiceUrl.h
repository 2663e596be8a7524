#pragma once

#include <QString>
#include <QUrl>

namespace vantorel {

// Addresses of the maker's services (update feed, usage report) come from the build. They
// are used only over HTTPS, except plain HTTP to this machine's loopback interface.
namespace ServiceUrl {

bool isLoopbackHost(const QString &host);
bool isPermitted(const QUrl &url);

} // namespace ServiceUrl

} // namespace vantorel
