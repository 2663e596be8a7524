#include "WriteAheadLogCheck.h"

#include <QFile>
#include <QtEndian>
#include <array>

namespace vantorel {

namespace {

constexpr int kHeaderSize = 32;
constexpr int kFrameHeaderSize = 24;
constexpr quint32 kMagicLittleEndianSums = 0x377f0682;
constexpr quint32 kMagicBigEndianSums = 0x377f0683;

quint32 bigEndianWord(const char *bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// SQLite's running checksum over 8-byte steps, words read in the log's byte order.
struct Checksum
{
    bool bigEndian = true;
    quint32 s0 = 0;
    quint32 s1 = 0;

    void add(const char *bytes, qsizetype size)
    {
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(bytes + i)
                                         : qFromLittleEndian<quint32>(bytes + i);
            const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(bytes + i + 4)
                                         : qFromLittleEndian<quint32>(bytes + i + 4);
            s0 += x0 + s1;
            s1 += x1 + s0;
        }
    }

    bool matches(const char *stored) const
    {
        return bigEndianWord(stored) == s0 && bigEndianWord(stored + 4) == s1;
    }
};

bool validPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

} // namespace

bool writeAheadLogIsDamaged(const QString &walPath)
{
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kHeaderSize)
        return false; // nothing SQLite would apply either way
    const QByteArray header = file.read(kHeaderSize);
    const quint32 magic = bigEndianWord(header.constData());
    const quint32 pageSize = bigEndianWord(header.constData() + 8);
    const qint64 frameSize = kFrameHeaderSize + qint64(pageSize);
    const bool framesFollow = validPageSize(pageSize) && file.size() >= kHeaderSize + frameSize;
    if (magic != kMagicLittleEndianSums && magic != kMagicBigEndianSums)
        return framesFollow;
    Checksum sum {magic == kMagicBigEndianSums};
    sum.add(header.constData(), 24);
    if (!sum.matches(header.constData() + 24) || !validPageSize(pageSize))
        return framesFollow;

    const QByteArray salts = header.mid(16, 8);
    bool broken = false;
    QByteArray frame;
    while ((frame = file.read(frameSize)).size() == frameSize) {
        const char *bytes = frame.constData();
        if (frame.mid(8, 8) != salts)
            break; // frames of an earlier cycle of the log: never applied
        const bool commit = bigEndianWord(bytes + 4) != 0;
        if (!broken) {
            Checksum next = sum;
            next.add(bytes, 8);
            next.add(bytes + kFrameHeaderSize, pageSize);
            if (next.matches(bytes + 16)) {
                sum = next;
                continue;
            }
            // A torn last frame looks the same; only a later commit tells damage apart.
            broken = true;
            continue;
        }
        // A commit of this cycle after a bad frame: committed work SQLite will not apply.
        if (commit)
            return true;
    }
    return false;
}

} // namespace vantorel
