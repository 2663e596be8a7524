/*
 * Keeps query results in encrypted files and brings them back. Saving encodes the result to CBOR,
 * seals the bytes and writes the file; restoring runs the same steps backwards and stops at the
 * first that fails. The coroutines only move this blocking work to a background thread and wait
 * for it, while the removing methods work directly on the calling thread. The one state is the
 * root folder, from which file paths are derived.
 */
#include "ResultSpool.h"

#include "core/database/CacheCipher.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Background.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"

#include <QCborValue>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantorel {

ResultSpool::ResultSpool(QString root) : m_root(std::move(root)) { }

ResultSpool &ResultSpool::shared()
{
    static ResultSpool spool(
        QDir(AppPaths::cachesDirectory()).filePath(QStringLiteral("ResultSpool")));
    return spool;
}

QString ResultSpool::fileFor(const QUuid &group, const QUuid &tab) const
{
    return QDir(QDir(m_root).filePath(uuidText(group)))
        .filePath(uuidText(tab) + QStringLiteral(".plist"));
}

void ResultSpool::saveNow(const QueryResult &result, const QString &file)
{
    // The test looks through overlays and reorderings, so a sorted or edited view of rows on disk
    // is refused too.
    if (result.rows.isSpilled())
        throw SpoolError(QStringLiteral("A result whose rows are on disk is not spooled."));
    // Encoding and sealing come before any folder is made, so a failure here leaves the disk
    // untouched.
    const QByteArray sealed = CacheCipher::seal(QCborValue(result.toCbor()).toCbor());
    const QString folder = QFileInfo(file).absolutePath();
    // The spool root and the group folder are both ours alone.
    if (!PrivateFiles::ensurePrivateDirectory(QFileInfo(folder).absolutePath())
        || !PrivateFiles::ensurePrivateDirectory(folder))
        throw SpoolError(QStringLiteral("Couldn't create the folder %1.").arg(folder));
    QString error;
    if (!PrivateFiles::writeFileAtomically(file, sealed, &error))
        throw SpoolError(error);
}

QueryResult ResultSpool::restoreNow(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw SpoolError(
            QStringLiteral("Couldn't read the cached result: %1").arg(in.errorString()));
    const auto plain = CacheCipher::open(in.readAll());
    if (!plain)
        throw SpoolError(QStringLiteral("The cached result is damaged."));
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(*plain, &parseError);
    if (parseError.error != QCborError::NoError)
        throw SpoolError(QStringLiteral("The cached result is damaged."));
    // Well-formed CBOR of the wrong shape leaves here as a DecodingError, not a SpoolError, so
    // callers must expect both.
    return QueryResult::fromCbor(value);
}

QCoro::Task<> ResultSpool::save(QueryResult result, QString file) const
{
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    QFuture<void> done
        = runInBackground([result = std::move(result), file] { saveNow(result, file); });
    co_await done;
}

QCoro::Task<QueryResult> ResultSpool::restore(QString file) const
{
    // The lambda holds its own copy of the path and does not refer to this object.
    QFuture<QueryResult> read = runInBackground([file] { return restoreNow(file); });
    co_return co_await read;
}

void ResultSpool::remove(const QUuid &group, const QUuid &tab) const
{
    PrivateFiles::removeFileNoFollow(fileFor(group, tab));
}

void ResultSpool::removeGroup(const QUuid &group) const
{
    PrivateFiles::removeTreeNoFollow(QDir(m_root).filePath(uuidText(group)));
}

void ResultSpool::removeAll() const
{
    PrivateFiles::removeTreeNoFollow(m_root);
}

} // namespace vantorel
