/*
 * Carries out the store's file operations on the real file system, mixing POSIX calls with QFile.
 * The POSIX calls are used where links, file modes or flushing to disk matter. Failures are
 * returned as false, and failWithErrno turns errno into the text some callers show.
 */
#include "StoreFileManager.h"

#include "core/platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

namespace {

// Has to be called straight after the failing call, before anything else can change errno. It
// returns false so that callers can return its result directly.
bool failWithErrno(QString *description)
{
    if (description)
        *description = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

std::shared_ptr<StoreFileManager> StoreFileManager::standard()
{
    static const auto manager = std::make_shared<StoreFileManager>();
    return manager;
}

bool StoreFileManager::exists(const QString &path)
{
    struct stat st
    {
    };
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool StoreFileManager::createDirectory(const QString &path, QString *description)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    // For /a/b/c this checks /a, then /a/b, then /a/b/c, creating what is missing. Losing a race
    // to another creator (EEXIST) is no failure.
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st
        {
        };
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            // stat succeeded, so errno has to be set by hand to describe a file standing in the
            // folder's way.
            errno = ENOTDIR;
            return failWithErrno(description);
        }
        // Private from the start: the store holds hosts, users and saved SQL.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return failWithErrno(description);
    }
    return true;
}

bool StoreFileManager::createFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write may only fill QFile's buffer; flush makes a full disk show up here.
    return file.write(contents) == contents.size() && file.flush();
}

bool StoreFileManager::synchronizeFile(const QString &path, QString *description)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failWithErrno(description);
    const bool synced = ::fsync(fd) == 0;
    // close can overwrite errno, so the error from fsync is kept and put back.
    const int syncErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        errno = syncErrno;
    if (!synced || !closed)
        return failWithErrno(description);
    return true;
}

bool StoreFileManager::removeFile(const QString &path)
{
    return PrivateFiles::removeFileNoFollow(path);
}

bool StoreFileManager::copyFile(const QString &source, const QString &target, QString *description)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) {
        if (description)
            *description = from.errorString();
        return false;
    }
    // Made 0600 by open itself, never opened up and narrowed after.
    const int fd = ::open(QFile::encodeName(target).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failWithErrno(description);
    QFile to;
    // Once opened, the QFile owns the descriptor; if that fails, it has to be closed here.
    if (!to.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    bool copied = to.isOpen();
    while (copied && !from.atEnd()) {
        const QByteArray piece = from.read(1 << 20);
        // An empty piece before the end means a read error. An empty source skips the loop and
        // gives an empty copy.
        copied = !piece.isEmpty() && to.write(piece) == piece.size();
    }
    copied = copied && to.flush();
    if (!copied && description)
        *description = to.error() != QFileDevice::NoError ? to.errorString() : from.errorString();
    to.close();
    // O_EXCL ensured that the target is our own new file, so a partial copy can be deleted.
    if (!copied)
        ::unlink(QFile::encodeName(target).constData());
    return copied;
}

bool StoreFileManager::moveFile(const QString &source, const QString &target)
{
    // Never over an existing file: a set-aside store is not replaced by another.
    if (exists(target))
        return false;
    return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
        == 0;
}

} // namespace vantorel
