/*
 * Tests whether the store's folder can be written by really creating a file there, and picks what
 * to show when the store is revealed. Both start from the optional store path, where absence means
 * a store in memory.
 */
#include "StorageProbe.h"

#include "StoreLocator.h"
#include "StoreStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vantorel::StorageProbe {

QString checkNow(const std::optional<QString> &storeURL)
{
    if (!storeURL)
        return QStringLiteral("✗ No file on disk — the app is running in memory and nothing is "
                              "saved.");
    const QString folder = QFileInfo(*storeURL).absolutePath();
    const QString probe = QDir(folder).filePath(probeFileName);
    QSaveFile file(probe);
    // No chmod dance: the probe holds nothing and is removed at once.
    const bool written
        = file.open(QIODevice::WriteOnly) && file.write("ok", 2) == 2 && file.commit();
    // Read before cancelWriting, which sets an error text of its own and would hide the real
    // reason.
    const QString reason = file.errorString();
    if (!written)
        file.cancelWriting();
    // Runs after a failure too, so a probe left by an earlier run goes as well.
    QFile::remove(probe);
    if (!written)
        return QStringLiteral("✗ Can't write to ") + folder + QStringLiteral(" — ") + reason;
    return QStringLiteral("✓ ") + folder + QStringLiteral(" is writable.");
}

RevealTarget revealTarget(const std::optional<QString> &storeURL, const QString &storeDirectory)
{
    if (storeURL && QFileInfo::exists(*storeURL))
        return {*storeURL, true};
    return {storeDirectory, false};
}

RevealTarget revealTarget(const StoreStatus &status)
{
    return revealTarget(status.url(), StoreLocator::defaultLocator().directory());
}

} // namespace vantorel::StorageProbe
