/*
 * Makes folders with mode 0700, replaces files in one step, and deletes files or trees without
 * following a link at the named path. Writing goes to a temporary file beside the target, which is
 * renamed over it only once the data is complete and synced. Tree removal works from open folder
 * descriptors rather than full paths, so each step stays in the folder it opened.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::PrivateFiles {

namespace {

bool isPrivateDirectory(const QByteArray &native)
{
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write() may take less than asked: of 10 bytes it may take 4, and the loop goes on with
        // the other 6.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool removeEntryAt(int dirFd, const char *name);

bool removeDirectoryContentsAt(int fd)
{
    // On success dir owns fd and closedir() closes it; only on failure is fd still ours to close.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        // The removal stands before && so that one failed entry doesn't keep the rest from being
        // tried.
        ok = removeEntryAt(::dirfd(dir), entry->d_name) && ok;
    }
    ::closedir(dir);
    return ok;
}

bool removeEntryAt(int dirFd, const char *name)
{
    struct stat st
    {
    };
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the check
        // above.
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Its result isn't needed: a folder with something left in it makes unlinkat() fail.
        removeDirectoryContentsAt(fd);
        return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
    }
    return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

} // namespace

bool ensurePrivateDirectory(const QString &path)
{
    // A trailing slash is dropped, as lstat() would follow a link named with one.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(clean);
    if (isPrivateDirectory(native))
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !QDir().mkpath(parent))
        return false;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // An existing folder of ours with wider bits is narrowed; anything else is refused.
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return isPrivateDirectory(native);
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *errorMessage)
{
    return writeFileAtomically(
        path, [&data](const FileChunkWriter &write) { return write(data); }, errorMessage);
}

// Hands produce a writer it may call many times, and leaves the target untouched unless produce
// returns true and the writes, the sync and the rename succeed.
bool writeFileAtomically(const QString &path,
                         const std::function<bool(const FileChunkWriter &write)> &produce,
                         QString *errorMessage)
{
    auto fail = [errorMessage](const QString &what) {
        if (errorMessage)
            *errorMessage
                = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const QFileInfo info(path);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file with mode 0600.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fail(QStringLiteral("Could not create a temporary file"));
    int writeErrno = 0;
    const FileChunkWriter write = [fd, &writeErrno](QByteArrayView piece) {
        if (writeErrno != 0)
            return false;
        if (!writeAll(fd, piece)) {
            // The first write error is kept, because later calls may change errno; further pieces
            // are then refused.
            writeErrno = errno ? errno : EIO;
            return false;
        }
        return true;
    };
    bool produced = false;
    try {
        produced = produce(write);
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.constData());
        throw;
    }
    // The data is synced before the rename, so that the new name doesn't reach the disk ahead of
    // its contents.
    const bool written = produced && writeErrno == 0 && ::fsync(fd) == 0;
    const int savedErrno = writeErrno ? writeErrno : errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmpl.constData());
        // produce gave up by itself, so errno holds no reason worth showing.
        if (!produced && writeErrno == 0) {
            if (errorMessage)
                *errorMessage = QStringLiteral("The file was not written completely");
            return false;
        }
        errno = savedErrno;
        return fail(QStringLiteral("Could not write the file"));
    }
    // Both names are in the same folder, where rename() replaces the target in one step.
    if (::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(tmpl.constData());
        errno = renameErrno;
        return fail(QStringLiteral("Could not replace the file"));
    }
    return true;
}

bool removeFileNoFollow(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // A missing file counts as removed, and a link is removed itself rather than its target.
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

bool removeTreeNoFollow(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    // Links in the parent path are followed; only from the last name down are they removed as
    // links.
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno == ENOENT;
    const bool ok = removeEntryAt(parentFd, QFile::encodeName(info.fileName()).constData());
    ::close(parentFd);
    return ok;
}

} // namespace vantorel::PrivateFiles
