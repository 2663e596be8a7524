#include "SpilledResultStore.h"

#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/Utf8Text.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace vantorel {

SpilledResultStore::SpilledResultStore(const QString &url, std::vector<quint64> offsets,
                                       quint64 fileSize, const CacheCipher &cipher)
    : m_url(url), m_offsets(std::move(offsets)), m_fileSize(fileSize), m_cipher(cipher)
{
    m_fd = ::open(QFile::encodeName(url).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        throw UserFacingError(QStringLiteral("Couldn't open a spill file: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

SpilledResultStore::~SpilledResultStore()
{
    if (m_fd >= 0)
        ::close(m_fd);
    PrivateFiles::removeFileNoFollow(m_url);
}

Row SpilledResultStore::row(qint64 position) const
{
    if (position < 0 || position >= count())
        return {};
    QMutexLocker lock(&m_lock);
    const qint64 window = position >> kWindowShift;
    auto it = m_windows.constFind(window);
    if (it == m_windows.constEnd()) {
        QList<Row> rows;
        try {
            rows = loadWindow(window);
        } catch (...) {
            // A window that cannot be read reads as empty rows until it is evicted.
            rows.clear();
        }
        m_windows.insert(window, std::move(rows));
        m_lru.push_back(window);
        while (m_lru.size() > size_t(kMaxWindows)) {
            const qint64 oldest = m_lru.front();
            m_lru.pop_front();
            m_windows.remove(oldest);
        }
        // The eviction never removes the window just loaded: it is the youngest.
        it = m_windows.constFind(window);
    }
    const qint64 place = position & (kWindowRows - 1);
    return place < it->size() ? it->at(place) : Row();
}

QList<Row> SpilledResultStore::loadWindow(qint64 window) const
{
    ++m_windowLoads;
    const qint64 first = window * kWindowRows;
    const qint64 end = std::min(count(), first + kWindowRows);
    if (first >= end)
        return {};
    const quint64 begin = m_offsets[size_t(first)];
    const quint64 stop = end < count() ? m_offsets[size_t(end)] : m_fileSize;
    if (stop < begin)
        throw std::runtime_error("spill offsets out of order");
    if (::lseek(m_fd, off_t(begin), SEEK_SET) < 0)
        throw std::runtime_error("spill seek failed");
    QByteArray bytes(qsizetype(stop - begin), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(m_fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("spill read failed");
        }
        if (n == 0)
            break; // the file is shorter than the offsets promise
        got += n;
    }
    bytes.truncate(got);
    m_cipher.apply(begin, bytes.data(), bytes.size());

    QList<Row> rows;
    rows.reserve(end - first);
    for (qint64 k = first; k < end; ++k) {
        const quint64 rowBegin = m_offsets[size_t(k)] - begin;
        const quint64 rowEnd = (k + 1 < count() ? m_offsets[size_t(k + 1)] : m_fileSize) - begin;
        // Never past the bytes obtained; a missing row reads as an empty row.
        const qsizetype from = qsizetype(std::min<quint64>(rowBegin, quint64(got)));
        const qsizetype to = qsizetype(std::min<quint64>(rowEnd, quint64(got)));
        rows.append(to > from ? decodeRow(bytes.constData() + from, to - from) : Row());
    }
    return rows;
}

Row SpilledResultStore::decodeRow(const char *data, qsizetype size)
{
    Row row;
    qsizetype p = 0;
    while (p < size) {
        const char marker = data[p];
        if (marker == '\0') {
            row.append(std::nullopt);
            ++p;
            continue;
        }
        if (size - p - 1 < 4)
            break;
        const auto *b = reinterpret_cast<const unsigned char *>(data + p + 1);
        const quint64 length
            = quint64(b[0]) | (quint64(b[1]) << 8) | (quint64(b[2]) << 16) | (quint64(b[3]) << 24);
        p += 5;
        if (quint64(size - p) < length)
            break;
        row.append(textFromUtf8(QByteArrayView(data + p, qsizetype(length))));
        p += qsizetype(length);
    }
    return row;
}

QList<qint64> SpilledResultStore::loadedWindows() const
{
    QMutexLocker lock(&m_lock);
    return QList<qint64>(m_lru.begin(), m_lru.end());
}

qint64 SpilledResultStore::windowLoads() const
{
    QMutexLocker lock(&m_lock);
    return m_windowLoads;
}

} // namespace vantorel
