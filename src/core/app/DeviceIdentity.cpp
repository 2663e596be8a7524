/*
 * Turns the machine's identity files into an anonymous device identifier and formats version texts
 * for the system and the application. File values are trimmed, joined into one message, hashed
 * under the build's key and returned as prefixed hex. The set and order of the inputs, the
 * separator and the key all enter the hash, so a change to one of them gives the same machine a
 * new identifier. Nothing is cached: each call reads the files again.
 */
#include "DeviceIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace vantorel::DeviceIdentity {

namespace {

// Identity files are a line or two; anything longer is not what we expect to hash.
constexpr qint64 kMaxInputBytes = 4096;

// A file that can't be opened and a blank one both give an empty string, which identityInputs
// leaves out. Trimming keeps the trailing newline out of the hash.
QString readValue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(kMaxInputBytes)).trimmed();
}

// Trailing slashes go first, so the root "/" shrinks to nothing and "etc/machine-id" becomes
// "/etc/machine-id", not "//etc/machine-id".
QString joinPath(const QString &root, const char *relative)
{
    QString base = root;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + QLatin1String(relative);
}

} // namespace

QStringList identityInputs(const QString &systemRoot)
{
    static const char *const paths[] = {
        "etc/machine-id",
        "sys/class/dmi/id/product_uuid",
        "sys/class/dmi/id/product_serial",
        "sys/class/dmi/id/product_name",
    };
    QStringList values;
    for (const char *path : paths) {
        const QString value = readValue(joinPath(systemRoot, path));
        if (!value.isEmpty())
            values.append(value);
    }
    return values;
}

QByteArray applicationKey()
{
    return QByteArrayLiteral(VANTOREL_DEVICE_ID_KEY);
}

std::optional<QString> deviceIdentifier(const QString &systemRoot)
{
    return deviceIdentifier(systemRoot, applicationKey());
}

std::optional<QString> deviceIdentifier(const QString &systemRoot, const QByteArray &key)
{
    const QStringList inputs = identityInputs(systemRoot);
    if (inputs.isEmpty())
        return std::nullopt;
    const QByteArray message = inputs.join(QLatin1Char('|')).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // HMAC returns null on failure, which is reported like having no inputs. On success SHA-256
    // fills 32 bytes, hence 64 hex digits after the prefix.
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
              digest, &digestLength))
        return std::nullopt;
    const QByteArray hex
        = QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)).toHex();
    return identifierPrefix + QString::fromLatin1(hex);
}

QString osVersionString()
{
    return osVersionString(QSysInfo::kernelVersion());
}

QString osVersionString(const QString &kernelRelease)
{
    // "6.1.0-13-amd64" → 6 and 1; missing parts read as 0.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(kernelRelease.trimmed());
    const int major = match.hasMatch() ? match.captured(1).toInt() : 0;
    // The second group is optional: "6" alone has no minor part and gives "linux 6.0".
    const int minor = match.hasCaptured(2) ? match.captured(2).toInt() : 0;
    return QStringLiteral("linux %1.%2").arg(major).arg(minor);
}

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

QString builtVersion()
{
    return QStringLiteral(VANTOREL_VERSION);
}

} // namespace vantorel::DeviceIdentity
