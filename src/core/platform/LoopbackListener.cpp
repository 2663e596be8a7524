/*
 * Finds out whether a given process holds the listening socket on a port of 127.0.0.1. The
 * socket's inode is read from the kernel's TCP table and then looked for among the process's open
 * descriptors. Without a matching row the answer is none, and a table that can't be opened gives
 * unknown.
 */
#include "LoopbackListener.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <unistd.h>

namespace vantorel {

namespace {

constexpr auto kListenState = "0A";

// The inode of the socket listening on 127.0.0.1:port, from /proc/net/tcp.
std::optional<QByteArray> listeningInode(QFile &table, int port)
{
    // The table prints the address as a raw integer in hex, so on a little-endian machine port
    // 5432 gives "0100007F:1538".
    const QByteArray local
        = QString::asprintf("%08X:%04X", htonl(INADDR_LOOPBACK), unsigned(port)).toLatin1();
    table.readLine(); // the column titles
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == kListenState)
            return fields.at(9);
    }
    return std::nullopt;
}

bool processHoldsSocket(qint64 pid, const QByteArray &inode)
{
    const QByteArray link = "socket:[" + inode + ']';
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Sockets are listed only because of QDir::System. A folder that can't be read gives no
    // entries, so the caller answers heldByAnother.
    const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(entry));
        const ssize_t size = ::readlink(path.constData(), target, sizeof target - 1);
        if (size > 0 && QByteArray(target, size) == link)
            return true;
    }
    return false;
}

} // namespace

LoopbackListener loopbackListener(int port, qint64 pid)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return LoopbackListener::unknown;
    const auto inode = listeningInode(table, port);
    if (!inode)
        return LoopbackListener::none;
    return processHoldsSocket(pid, *inode) ? LoopbackListener::heldByProcess
                                           : LoopbackListener::heldByAnother;
}

} // namespace vantorel
