#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace vantorel {

// Files and folders we write for caches, spills and exports are private to the user from the
// moment they exist (never chmod after writing) and are replaced atomically.
namespace PrivateFiles {

// Creates path (and missing parents) and makes sure path itself is a real folder, not a
// symlink, owned by this user, with mode 0700. Returns false when that cannot be had.
bool ensurePrivateDirectory(const QString &path);

// Writes data to path through a 0600 temporary file in the same folder, flushed and renamed
// over the target. On failure the target is untouched and errorMessage says why.
bool writeFileAtomically(const QString &path, const QByteArray &data,
                         QString *errorMessage = nullptr);

// Writes one piece of a streamed file; false when it could not be written, after which the
// producer should stop.
using FileChunkWriter = std::function<bool(QByteArrayView piece)>;

// The same for a file too large to build in memory: produce hands its bytes piece by piece to
// the writer it is given and returns true when it has written everything. When produce returns
// false, a piece fails or produce throws (the exception passes on), the temporary file is
// removed and the target is untouched.
bool writeFileAtomically(const QString &path,
                         const std::function<bool(const FileChunkWriter &write)> &produce,
                         QString *errorMessage = nullptr);

// Removes a regular file without following a symlink at path; a symlink itself is removed,
// never its target. Returns true when nothing is left at path.
bool removeFileNoFollow(const QString &path);

// Removes a folder's contents and the folder, never following symlinks.
bool removeTreeNoFollow(const QString &path);

} // namespace PrivateFiles

} // namespace vantorel
