/*
 * Works out the app's data, cache and temporary folders from two roots, which a test may replace
 * and which otherwise come from QStandardPaths. The roots sit behind one mutex, and each lookup
 * copies its root out under the lock. Caches fall back to the temporary folder when their own
 * can't be made private.
 */
#include "AppPaths.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace vantorel {

namespace {

const QString kFolderName = QStringLiteral("Vantorel");

struct Roots
{
    QMutex mutex;
    QString dataRoot;
    QString cacheRoot;
};

Roots &roots()
{
    static Roots instance;
    return instance;
}

QString dataRoot()
{
    QMutexLocker lock(&roots().mutex);
    if (!roots().dataRoot.isEmpty())
        return roots().dataRoot;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString cacheRoot()
{
    QMutexLocker lock(&roots().mutex);
    if (!roots().cacheRoot.isEmpty())
        return roots().cacheRoot;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

} // namespace

QString AppPaths::applicationSupportDirectory()
{
    // The path is only put together here, not created. Without a data root it lies in the home
    // folder.
    const QString root = dataRoot();
    return QDir(root.isEmpty() ? QDir::homePath() : root).filePath(kFolderName);
}

QString AppPaths::cachesDirectory()
{
    const QString root = cacheRoot();
    if (!root.isEmpty()) {
        const QString path = QDir(root).filePath(kFolderName);
        // A folder that exists but can't be made private counts as missing, and the temporary one
        // is used.
        if (PrivateFiles::ensurePrivateDirectory(path))
            return path;
    }
    const QString fallback = QDir(temporaryDirectory()).filePath(kFolderName);
    PrivateFiles::ensurePrivateDirectory(fallback);
    return fallback;
}

QString AppPaths::temporaryDirectory()
{
    // A fixed name under /tmp could be made first by another user; ours must be a private
    // folder that we own, else we take a fresh one for the life of the process.
    const QString named
        = QDir(QDir::tempPath()).filePath(QStringLiteral("vantorel-%1").arg(::geteuid()));
    if (PrivateFiles::ensurePrivateDirectory(named))
        return named;
    // Created the first time the named folder is refused, then shared by later calls that need it;
    // QTemporaryDir removes it when the process ends normally.
    static QTemporaryDir fallback(
        QDir(QDir::tempPath()).filePath(QStringLiteral("vantorel-XXXXXX")));
    return fallback.path();
}

void AppPaths::setRootsForTesting(const QString &dataRootPath, const QString &cacheRootPath)
{
    QMutexLocker lock(&roots().mutex);
    roots().dataRoot = dataRootPath;
    roots().cacheRoot = cacheRootPath;
}

} // namespace vantorel
