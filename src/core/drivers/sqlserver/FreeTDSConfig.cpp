/*
 * Keeps a FreeTDS configuration file in step with the logins that are being opened. add checks the
 * host and port, stores a new section in memory and rewrites the whole file; the name it returns
 * is what the caller later hands to remove, which drops the section and rewrites or deletes the
 * file. Both hold the same mutex across the map change and the file write, so logins on different
 * threads cannot interleave. Files left by dead processes are found by the process id in their
 * names.
 */
#include "FreeTDSConfig.h"

#include "core/database/QueryRunError.h"
#include "core/platform/AppPaths.h"
#include "core/platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

namespace vantorel {

namespace {

// shared builds its file name from these two parts and removeStaleFiles cuts the process id out
// between them, so both depend on the same pattern.
const QString kFilePrefix = QStringLiteral("freetds-");
const QString kFileSuffix = QStringLiteral(".conf");

} // namespace

FreeTDSConfig::FreeTDSConfig(QString path) : m_path(std::move(path)) { }

FreeTDSConfig &FreeTDSConfig::shared()
{
    static FreeTDSConfig config(QDir(AppPaths::temporaryDirectory())
                                    .filePath(kFilePrefix
                                              + QString::number(QCoreApplication::applicationPid())
                                              + kFileSuffix));
    return config;
}

void FreeTDSConfig::removeStaleFiles(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names
        = dir.entryList({kFilePrefix + QLatin1Char('*') + kFileSuffix}, QDir::Files);
    for (const QString &name : names) {
        bool isNumber = false;
        // For freetds-4321.conf the prefix takes 8 of the 17 characters and the suffix 5, so
        // mid(8, 4) gives 4321. A middle part that is not a number leaves isNumber false and the
        // file stays. The id must be positive because kill gives zero and negative ids a
        // process-group meaning.
        const qint64 pid
            = QStringView(name)
                  .mid(kFilePrefix.size(), name.size() - kFilePrefix.size() - kFileSuffix.size())
                  .toLongLong(&isNumber);
        // Only files of processes that are gone; a running Vantorel may be mid-login.
        if (isNumber && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

bool FreeTDSConfig::isUsableHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    // Spaces, line breaks, brackets and equals signs are refused, so the host cannot leave its own
    // line in the section. Colon and percent are let through, which admits IPv6 addresses with a
    // zone.
    for (QChar c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_' || c == u':'
            || c == u'%';
        if (!ok)
            return false;
    }
    return true;
}

QString FreeTDSConfig::sectionText(const QString &name, const SQLServerLibrary::Server &server)
{
    QString text = QLatin1Char('[') + name + QStringLiteral("]\n");
    text += QStringLiteral("\thost = ") + server.host + QLatin1Char('\n');
    text += QStringLiteral("\tport = %1\n").arg(server.port);
    text += QStringLiteral("\ttds version = 7.4\n");
    text += QStringLiteral("\tclient charset = UTF-8\n");
    switch (server.sslMode) {
    case SSLMode::disable:
        text += QStringLiteral("\tencryption = off\n");
        break;
    case SSLMode::prefer:
        text += QStringLiteral("\tencryption = request\n");
        break;
    case SSLMode::require:
        // Encrypted, certificate not checked (no CA file).
        text += QStringLiteral("\tencryption = require\n");
        break;
    case SSLMode::verifyFull:
        text += QStringLiteral("\tencryption = require\n");
        text += QStringLiteral("\tca file = system\n");
        text += QStringLiteral("\tcheck certificate hostname = yes\n");
        break;
    }
    return text;
}

QString FreeTDSConfig::add(const SQLServerLibrary::Server &server)
{
    if (!isUsableHost(server.host))
        throw QueryRunError::withMessage(
            QStringLiteral("SQL Server: the host name \"%1\" is not valid.").arg(server.host));
    if (server.port <= 0 || server.port > 65535)
        throw QueryRunError::withMessage(
            QStringLiteral("SQL Server: the port %1 is not valid.").arg(server.port));
    QMutexLocker lock(&m_mutex);
    const QString name = QStringLiteral("vantorel-%1").arg(++m_next);
    m_sections.insert(name, sectionText(name, server));
    QString error;
    if (!write(&error)) {
        // Otherwise the section of this failed login would be written out with the next one.
        m_sections.remove(name);
        throw QueryRunError::withMessage(
            QStringLiteral("SQL Server: couldn't write the connection settings (%1).")
                .arg(error.isEmpty() ? QStringLiteral("private folder unavailable") : error));
    }
    return name;
}

void FreeTDSConfig::remove(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    if (m_sections.remove(name) == 0)
        return;
    // With no login in progress the file has nothing to say and goes.
    if (m_sections.isEmpty())
        QFile::remove(m_path);
    else
        write();
}

// Takes no lock: add and remove call it with m_mutex held. A folder failure returns before error
// is set, which add words as an unavailable private folder.
bool FreeTDSConfig::write(QString *error)
{
    if (!PrivateFiles::ensurePrivateDirectory(QFileInfo(m_path).absolutePath()))
        return false;
    QString all;
    for (const QString &section : std::as_const(m_sections))
        all += section;
    return PrivateFiles::writeFileAtomically(m_path, all.toUtf8(), error);
}

} // namespace vantorel
