/*
 * Reads a query result back from a spill file, using the start offset of each row to find its
 * bytes. Single reads through row() load and keep a window of neighbouring rows when the caller
 * moves step by step, and fetch just one row when it jumps. rows() reuses a loaded window or reads
 * its range directly, while scanRows() streams pieces to a visitor and leaves the cache alone.
 * After opening, read failures show up as empty rows, not as exceptions.
 */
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

// The offsets hold the start of each row in ascending order, and fileSize closes the last one. If
// opening fails the constructor throws, so the destructor does not run and the file is not removed
// here.
SpilledResultStore::SpilledResultStore(const QString &url, std::vector<quint64> offsets,
                                       quint64 fileSize, const CacheCipher &cipher)
    : m_url(url), m_offsets(std::move(offsets)), m_fileSize(fileSize), m_cipher(cipher)
{
    m_fd = ::open(QFile::encodeName(url).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        throw UserFacingError(QStringLiteral("Couldn't open a spill file: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

// The store owns its file: destroying the store deletes it from disk.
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
    // Even a const read changes the windows, the single row and the last position, so the lock is
    // held to the end.
    QMutexLocker lock(&m_lock);
    // Must be asked before m_lastPosition is overwritten, or each read would look like a repeat of
    // itself.
    const bool inOrder = continuesLastRead(position);
    m_lastPosition = position;
    const qint64 window = position >> kWindowShift;
    auto it = m_windows.find(window);
    if (it == m_windows.end()) {
        if (!inOrder) {
            // Reading one row cell by cell asks for the same position repeatedly; keeping that row
            // saves reading and decoding it each time.
            if (position != m_singlePosition) {
                try {
                    m_singleRow = readSingleRow(position);
                    m_singlePosition = position;
                } catch (...) {
                    m_singlePosition = -1;
                    return {};
                }
            }
            return m_singleRow;
        }
        Window loaded;
        try {
            loaded = loadWindow(window);
        } catch (...) {
            // A window that cannot be read reads as empty rows until it is evicted.
            loaded = Window();
        }
        m_windows.insert(window, std::move(loaded));
        m_lru.push_back(window);
        // Windows leave in the order they were loaded; a later hit does not move one back in the
        // queue.
        while (m_lru.size() > size_t(kMaxWindows)) {
            const qint64 oldest = m_lru.front();
            m_lru.pop_front();
            m_windows.remove(oldest);
        }
        // The eviction never removes the window just loaded: it is the youngest.
        it = m_windows.find(window);
    }
    // The mask works because a window's row count is a power of two matching kWindowShift. With 8
    // rows and a shift of 3, position 21 is place 5 of window 2.
    const qint64 place = position & (kWindowRows - 1);
    return place < it->rows ? windowRow(*it, place) : Row();
}

// Decodes a row on first use and keeps it in the window, so the caller must hold m_lock.
Row SpilledResultStore::windowRow(Window &window, qint64 place) const
{
    std::optional<Row> &decoded = window.decoded[size_t(place)];
    if (!decoded) {
        // Never past the bytes obtained; a missing row reads as an empty row.
        const qint64 k = window.first + place;
        const quint64 got = quint64(window.bytes.size());
        const auto from = qsizetype(std::min<quint64>(m_offsets[size_t(k)] - window.begin, got));
        const auto to = qsizetype(std::min<quint64>(rowEnd(k) - window.begin, got));
        decoded = to > from ? decodeRow(window.bytes.constData() + from, to - from) : Row();
    }
    return *decoded;
}

// The very first read counts as in order. After position 7, positions 8 and 6 may load a window,
// while 7 and 40 do not.
bool SpilledResultStore::continuesLastRead(qint64 position) const
{
    // The same position again is a cell-by-cell read of one row, which needs no window.
    return m_lastPosition < 0 || position == m_lastPosition + 1 || position == m_lastPosition - 1;
}

quint64 SpilledResultStore::rowEnd(qint64 position) const
{
    return position + 1 < count() ? m_offsets[size_t(position + 1)] : m_fileSize;
}

// pread takes its own offset and leaves the descriptor's position alone, so scanRows can call this
// without the lock.
void SpilledResultStore::readBytes(quint64 begin, quint64 end, QByteArray &bytes) const
{
    if (end < begin)
        throw std::runtime_error("spill offsets out of order");
    bytes.resize(qsizetype(end - begin));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got),
                                  off_t(begin + quint64(got)));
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
    // The cipher is given the file offset of the first byte, because a read may begin at any row.
    m_cipher.apply(begin, bytes.data(), bytes.size());
}

Row SpilledResultStore::readSingleRow(qint64 position) const
{
    QByteArray bytes;
    readBytes(m_offsets[size_t(position)], rowEnd(position), bytes);
    return decodeRow(bytes.constData(), bytes.size());
}

// The window must contain at least one existing row. The last may be short: with 8 rows per window
// and 21 in total, window 2 has 5.
SpilledResultStore::Window SpilledResultStore::loadWindow(qint64 window) const
{
    ++m_windowLoads;
    Window loaded;
    loaded.first = window * kWindowRows;
    const qint64 end = std::min(count(), loaded.first + kWindowRows);
    loaded.begin = m_offsets[size_t(loaded.first)];
    readBytes(loaded.begin, rowEnd(end - 1), loaded.bytes);
    loaded.rows = end - loaded.first;
    loaded.decoded.resize(size_t(loaded.rows));
    return loaded;
}

// The end is exclusive and the range is clipped, so rows(-2, 4) on ten rows gives rows 0 to 3. No
// window is loaded for it.
QList<Row> SpilledResultStore::rows(qint64 first, qint64 end) const
{
    first = std::max<qint64>(0, first);
    end = std::min(count(), end);
    if (first >= end)
        return {};
    QMutexLocker lock(&m_lock);
    const qint64 window = first >> kWindowShift;
    if (window == (end - 1) >> kWindowShift) {
        const qint64 place = first & (kWindowRows - 1);
        // A window that could not be read holds no rows.
        if (const auto it = m_windows.find(window);
            it != m_windows.end() && it->rows >= place + (end - first)) {
            QList<Row> rows;
            rows.reserve(end - first);
            for (qint64 k = place; k < place + (end - first); ++k)
                rows.append(windowRow(*it, k));
            return rows;
        }
    }
    try {
        return readRows(first, end);
    } catch (...) {
        // The list keeps the requested length, so later rows do not shift.
        return QList<Row>(end - first);
    }
}

QList<Row> SpilledResultStore::readRows(qint64 first, qint64 end) const
{
    if (first >= end)
        return {};
    const quint64 begin = m_offsets[size_t(first)];
    QByteArray bytes;
    readBytes(begin, rowEnd(end - 1), bytes);
    const quint64 got = quint64(bytes.size());

    QList<Row> rows;
    rows.reserve(end - first);
    for (qint64 k = first; k < end; ++k) {
        // Never past the bytes obtained; a missing row reads as an empty row.
        const qsizetype from = qsizetype(std::min<quint64>(m_offsets[size_t(k)] - begin, got));
        const qsizetype to = qsizetype(std::min<quint64>(rowEnd(k) - begin, got));
        rows.append(to > from ? decodeRow(bytes.constData() + from, to - from) : Row());
    }
    return rows;
}

Row SpilledResultStore::decodeRow(const char *data, qsizetype size)
{
    std::vector<CellBytes> cells;
    decodeRowBytes(data, size, cells);
    Row row;
    row.reserve(qsizetype(cells.size()));
    for (const CellBytes &cell : cells)
        row.append(cell ? CellText(textFromUtf8(*cell)) : std::nullopt);
    return row;
}

// A cell is a zero byte for null, or a non-zero marker, a four-byte little-endian length and the
// text. The bytes 00 01 02 00 00 00 68 69 give a null and "hi". A cell cut short ends the row,
// keeping those before it. The cells are views into data and must not outlive it.
void SpilledResultStore::decodeRowBytes(const char *data, qsizetype size,
                                        std::vector<CellBytes> &cells)
{
    cells.clear();
    qsizetype p = 0;
    while (p < size) {
        const char marker = data[p];
        if (marker == '\0') {
            cells.emplace_back(std::nullopt);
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
        cells.emplace_back(QByteArrayView(data + p, qsizetype(length)));
        p += qsizetype(length);
    }
}

// Gives the first row starting beyond the limit, or end. With a limit of 100 and starts 0, 40, 90,
// 130, the piece is rows 0 to 2. It always holds at least one row, so the scan moves on even when
// a row exceeds kScanBytes.
qint64 SpilledResultStore::scanPieceEnd(qint64 first, qint64 end) const
{
    const quint64 limit = m_offsets[size_t(first)] + quint64(kScanBytes);
    const auto from = m_offsets.begin() + first + 1;
    const auto to = m_offsets.begin() + end;
    return qint64(std::upper_bound(from, to, limit) - m_offsets.begin());
}

// The visitor's cells point into a buffer reused for the next piece, so it must copy what it
// keeps. Returning false ends the scan.
void SpilledResultStore::scanRows(qint64 first, qint64 end, const RowBytesVisitor &visit) const
{
    first = std::max<qint64>(first, 0);
    end = std::min(end, count());
    QByteArray bytes;
    std::vector<CellBytes> cells;
    for (qint64 from = first; from < end;) {
        const qint64 to = scanPieceEnd(from, end);
        const quint64 begin = m_offsets[size_t(from)];
        try {
            readBytes(begin, rowEnd(to - 1), bytes);
        } catch (...) {
            bytes.clear(); // unreadable rows read as empty rows
        }
        const quint64 got = quint64(bytes.size());
        for (qint64 k = from; k < to; ++k) {
            const qsizetype a = qsizetype(std::min<quint64>(m_offsets[size_t(k)] - begin, got));
            const qsizetype b = qsizetype(std::min<quint64>(rowEnd(k) - begin, got));
            cells.clear();
            if (b > a)
                decodeRowBytes(bytes.constData() + a, b - a, cells);
            if (!visit(k, cells))
                return;
        }
        from = to;
    }
}

// Lists windows from oldest to newest load, including those that failed to read.
QList<qint64> SpilledResultStore::loadedWindows() const
{
    QMutexLocker lock(&m_lock);
    return QList<qint64>(m_lru.begin(), m_lru.end());
}

// Counts attempts, failed ones too, but not single-row or range reads.
qint64 SpilledResultStore::windowLoads() const
{
    QMutexLocker lock(&m_lock);
    return m_windowLoads;
}

} // namespace vantorel
