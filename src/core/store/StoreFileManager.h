#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace vantorel {

// The file operations the store locator performs, one virtual call each, so tests can make
// any one of them fail. Failures come back as false, with a description where the caller
// shows one.
class StoreFileManager
{
public:
    virtual ~StoreFileManager() = default;

    // The real file system.
    static std::shared_ptr<StoreFileManager> standard();

    virtual bool exists(const QString &path);
    // Creates the folder and missing parents, private to the user (0700); an existing folder
    // is fine and left as it is.
    virtual bool createDirectory(const QString &path, QString *description);
    // Creates (or replaces) a file holding contents, with default attributes.
    virtual bool createFile(const QString &path, const QByteArray &contents);
    // Opens the file for writing, flushes it to disk and closes it.
    virtual bool synchronizeFile(const QString &path, QString *description);
    virtual bool removeFile(const QString &path);
    // Copies into a new file private to the user (0600); an existing target is not replaced.
    virtual bool copyFile(const QString &source, const QString &target, QString *description);
    virtual bool moveFile(const QString &source, const QString &target);
};

} // namespace vantorel
