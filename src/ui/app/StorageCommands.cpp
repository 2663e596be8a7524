/*
 * Shows the store in the desktop's file manager and copies storage diagnostics to the clipboard.
 * revealStore() works out the target from the shared store status and hands it to the installed
 * revealer or, if none is set, to revealWithDesktop().
 */
#include "StorageCommands.h"

#include "core/store/StoreDiagnostics.h"
#include "core/store/StoreStatus.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace vantorel::StorageCommands {

namespace {

Revealer &installedRevealer()
{
    static Revealer revealer;
    return revealer;
}

void openFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

void setRevealer(Revealer revealer)
{
    installedRevealer() = std::move(revealer);
}

void revealWithDesktop(const StorageProbe::RevealTarget &target)
{
    if (!target.selectFile) {
        openFolder(target.path);
        return;
    }
    // The freedesktop file-manager service selects the file; without one, open its folder.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(target.path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Worked out now and copied into the lambda below, because the target is only a reference and
    // may be gone when the reply arrives.
    const QString folder = QFileInfo(target.path).absolutePath();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    // The call does not block the window. An error reply or no answer within 3000 ms counts as an
    // error and opens the folder instead. The watcher has no parent, so its handler must delete
    // it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             openFolder(folder);
                         finished->deleteLater();
                     });
}

void revealStore()
{
    const StorageProbe::RevealTarget target = StorageProbe::revealTarget(StoreStatus::shared());
    if (const Revealer &revealer = installedRevealer())
        revealer(target);
    else
        revealWithDesktop(target);
}

void copyStorageDiagnostics()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(storageDiagnosticsText());
}

} // namespace vantorel::StorageCommands
