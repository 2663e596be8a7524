/*
 * Writes the saved connections with their secrets to one JSON file and reports the outcome on
 * standard error. exportIfRequested takes the path from the environment and passes it to the run
 * that checks the store's health, which hands over to the plain run, which builds the document and
 * writes it. An optional status travels back: nothing means no export was asked for and the app
 * goes on, 0 means written, 1 means failed, and either number ends the process.
 */
#include "ConnectionExport.h"

#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreHealth.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace vantorel {

namespace {

// A secret that isn't there and one that can't be read both come back as empty text, but only the
// second, where the read throws, adds to the counter. One failing keychain item therefore doesn't
// stop the export. The counter must not be null.
QString readSecretOrEmpty(const QString &service, const QString &account, int *unreadable)
{
    try {
        return KeychainStore::readSecret(service, account).value_or(QString());
    } catch (const std::exception &) {
        ++*unreadable;
        return QString();
    }
}

// Reads the keychain twice for each connection, even when SSH is off. A connection without a group
// gets an empty group name.
QJsonObject exportedConnection(const Connection &c, int *unreadable)
{
    // The identifier text doubles as the keychain account, so both secrets are found under the
    // same account in two different services.
    const QString account = uuidText(c.id());
    return QJsonObject {
        {QStringLiteral("id"), account},
        {QStringLiteral("name"), c.name()},
        {QStringLiteral("engineRaw"), c.engineRaw()},
        {QStringLiteral("host"), c.host()},
        {QStringLiteral("port"), c.port()},
        {QStringLiteral("database"), c.database()},
        {QStringLiteral("username"), c.username()},
        {QStringLiteral("password"),
         readSecretOrEmpty(KeychainServices::connection, account, unreadable)},
        {QStringLiteral("sslModeRaw"), c.sslModeRaw()},
        {QStringLiteral("readOnly"), c.readOnly()},
        {QStringLiteral("filePath"), c.filePath()},
        {QStringLiteral("themeID"), c.themeID()},
        {QStringLiteral("sortOrder"), c.sortOrder()},
        {QStringLiteral("group"), c.group() ? c.group()->name() : QString()},
        {QStringLiteral("sshEnabled"), c.sshEnabled()},
        {QStringLiteral("sshHost"), c.sshHost()},
        {QStringLiteral("sshPort"), c.sshPort()},
        {QStringLiteral("sshUsername"), c.sshUsername()},
        {QStringLiteral("sshAuthModeRaw"), c.sshAuthModeRaw()},
        {QStringLiteral("sshKeyPath"), c.sshKeyPath()},
        {QStringLiteral("sshSecretPersistenceRaw"), c.sshSecretPersistenceRaw()},
        {QStringLiteral("sshSecret"),
         readSecretOrEmpty(KeychainServices::ssh, account, unreadable)},
        {QStringLiteral("sqliteEncrypted"), c.sqliteEncrypted()},
        {QStringLiteral("sqliteCipherRaw"), c.sqliteCipherRaw()},
        {QStringLiteral("sqliteKeyModeRaw"), c.sqliteKeyModeRaw()},
    };
}

void report(const QString &line)
{
    // The line goes out as UTF-8 bytes whatever the locale, so the arrow in the success line keeps
    // its encoding.
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QByteArray ConnectionExport::document(ModelContainer &container, int *unreadableSecrets, int *count)
{
    int unreadable = 0;
    ModelContext context(container);
    QJsonArray connections;
    for (const Connection *connection : context.fetch<Connection>())
        connections.append(exportedConnection(*connection, &unreadable));
    // QJsonObject keeps its keys sorted, which is the order the file promises.
    const QJsonObject root {
        {QStringLiteral("version"), 1},
        {QStringLiteral("exported"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("count"), connections.size()},
        {QStringLiteral("connections"), connections},
    };
    // Both outputs are optional, so the counting runs on a local and is copied out here. If the
    // fetch throws, the caller's numbers stay as they were.
    if (unreadableSecrets)
        *unreadableSecrets = unreadable;
    if (count)
        *count = int(connections.size());
    // Solidus appears only inside strings in JSON, so escaping every one is exact.
    return QJsonDocument(root).toJson(QJsonDocument::Indented).replace("/", "\\/");
}

std::optional<int> ConnectionExport::run(ModelContainer &container, const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    try {
        int unreadable = 0;
        int count = 0;
        const QByteArray json = document(container, &unreadable, &count);
        // A relative path is resolved against the working directory, while the success line shows
        // the path as it was given.
        const QString target = QDir::current().absoluteFilePath(path);
        QString error;
        if (!PrivateFiles::writeFileAtomically(target, json, &error))
            throw UserFacingError(error);
        // Unreadable secrets only add a warning: the file is already written and the status is
        // still 0, so a script has to look for this line to learn of them.
        if (unreadable > 0)
            report(QStringLiteral(
                       "VANTOREL EXPORT: %1 secrets could not be read and were written empty")
                       .arg(unreadable));
        report(
            QStringLiteral("VANTOREL EXPORT: wrote %1 connections \u2192 %2").arg(count).arg(path));
        return 0;
    } catch (const std::exception &e) {
        report(QStringLiteral("VANTOREL EXPORT FAILED: ") + QString::fromUtf8(e.what()));
        return 1;
    }
}

std::optional<int> ConnectionExport::run(ModelContainer &container, const StoreHealth &health,
                                         const QString &path)
{
    // The empty path has to let a damaged store through here, or an ordinary start without an
    // export would end with status 1.
    if (path.isEmpty() || !health.needsAttention())
        return run(container, path);
    if (health.runsInMemory())
        report(QStringLiteral("VANTOREL EXPORT FAILED: the store was not read, so nothing was "
                              "exported: ")
               + health.payload());
    else
        report(QStringLiteral("VANTOREL EXPORT FAILED: the store was not read whole, so nothing "
                              "was exported: ")
               + health.title() + QStringLiteral(" (") + health.payload() + QLatin1Char(')'));
    return 1;
}

void ConnectionExport::exportIfRequested(ModelContainer &container, const StoreHealth &health)
{
    // An unset variable reads as empty text, the same as one set to nothing. std::exit doesn't
    // unwind the stack, so local objects of the callers are not destroyed.
    if (const auto status = run(container, health, qEnvironmentVariable(kVariable)))
        std::exit(*status);
}

} // namespace vantorel
