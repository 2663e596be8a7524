#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// What the daily report and the update feed say about this machine: an anonymous device
// identifier, the operating system's version and the application's version.
namespace DeviceIdentity {

inline const QString identifierPrefix = QStringLiteral("vantorelhw_");

// The machine's identity values that can be read, in a fixed order: /etc/machine-id, then
// the DMI product UUID, product serial and product name. Empty values are left out. The DMI
// UUID and serial are usually readable by root only.
QStringList identityInputs(const QString &systemRoot = QStringLiteral("/"));

// "vantorelhw_" + HMAC-SHA256 of the inputs joined with "|" as lower-case hex, so the raw
// machine id never leaves the machine; none when no input can be read.
std::optional<QString> deviceIdentifier(const QString &systemRoot = QStringLiteral("/"));
std::optional<QString> deviceIdentifier(const QString &systemRoot, const QByteArray &key);

// The key the identifier is derived under (a build setting).
QByteArray applicationKey();

// "linux <major>.<minor>" of the running kernel, or of the given kernel release text.
QString osVersionString();
QString osVersionString(const QString &kernelRelease);

// The application's version as the application object carries it, or "?" when it has none.
QString appVersionString();

// The version this build was made as.
QString builtVersion();

} // namespace DeviceIdentity

} // namespace vantorel
