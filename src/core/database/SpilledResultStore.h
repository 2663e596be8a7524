#pragma once

#include "CacheCipher.h"
#include "CellText.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

// The rows of one spill file, read back by position through the offsets its writer kept in
// memory. Reads in order are served from windows of 512 rows read and decrypted at once, each
// row decoded on its first read (a screen shows 40 of them); at most six windows stay, the
// oldest loaded going first. A read that jumps (a sorted view, a random
// pick) costs one positioned read and one decryption of that row's own bytes and loads no
// window. Any thread may read. When the last reference goes the file is deleted.
class SpilledResultStore
{
public:
    static constexpr qint64 kWindowShift = 9;
    static constexpr qint64 kWindowRows = qint64(1) << kWindowShift;
    static constexpr int kMaxWindows = 6;

    // Opens the file for reading; throws UserFacingError when it cannot.
    SpilledResultStore(const QString &url, std::vector<quint64> offsets, quint64 fileSize,
                       const CacheCipher &cipher);
    ~SpilledResultStore();
    SpilledResultStore(const SpilledResultStore &) = delete;
    SpilledResultStore &operator=(const SpilledResultStore &) = delete;

    qint64 count() const { return qint64(m_offsets.size()); }
    QString url() const { return m_url; }
    const std::vector<quint64> &offsets() const { return m_offsets; }
    quint64 fileSize() const { return m_fileSize; }
    const CacheCipher &cipher() const { return m_cipher; }

    // The row at position, or an empty row outside 0 ..< count(). Never fails: rows of a
    // window that cannot be read come back empty until it is evicted; a single row that
    // cannot be read comes back empty and is tried again on the next read.
    Row row(qint64 position) const;
    // Rows first ..< end (clamped to the store) with one positioned read of their own bytes,
    // or copied from a loaded window holding them all: a grid shows a page of rows anywhere,
    // and a window would decode 512 to show 30. Loads no window and leaves the read order
    // row() follows alone. Rows that cannot be read come back empty.
    QList<Row> rows(qint64 first, qint64 end) const;

    // Rows first ..< end (clamped to the store) in file order, read and decrypted about
    // kScanBytes at a time, each handed to visit as views of its cells' stored UTF-8, valid
    // during the call only. For readers that go through every row once (a sort, an export):
    // no texts are built and the window cache is left alone. Rows that cannot be read come as
    // empty rows, as row() gives them. Stops once visit answers false.
    using RowBytesVisitor = std::function<bool(qint64 position, std::span<const CellBytes> cells)>;
    static constexpr qint64 kScanBytes = qint64(1) << 20;
    void scanRows(qint64 first, qint64 end, const RowBytesVisitor &visit) const;

    // The decoded windows, oldest loaded first.
    QList<qint64> loadedWindows() const;
    // How many windows were loaded from the file so far.
    qint64 windowLoads() const;

    // One row's plain bytes, as the writer encoded them; a row cut short keeps the cells
    // decoded before the cut.
    static Row decodeRow(const char *data, qsizetype size);
    // The same as views into data, replacing what cells held.
    static void decodeRowBytes(const char *data, qsizetype size, std::vector<CellBytes> &cells);

private:
    // A miss loads the whole window only when the read follows on from the one before it
    // (or is the first), the pattern of a grid scrolling or a reader going through the rows.
    bool continuesLastRead(qint64 position) const;
    // A window's plain bytes, from the file offset of its first row on.
    struct Window
    {
        QByteArray bytes;
        quint64 begin = 0;
        qint64 first = 0;
        // None when the window could not be read.
        qint64 rows = 0;
        std::vector<std::optional<Row>> decoded;
    };
    Window loadWindow(qint64 window) const;
    // The row at place in a window holding it, decoded once.
    Row windowRow(Window &window, qint64 place) const;
    // Rows first ..< end read in one piece and decoded.
    QList<Row> readRows(qint64 first, qint64 end) const;
    Row readSingleRow(qint64 position) const;
    // Reads the plain bytes from begin ..< end into bytes; a file that ends early gives fewer.
    void readBytes(quint64 begin, quint64 end, QByteArray &bytes) const;
    quint64 rowEnd(qint64 position) const;
    // The end of a scan piece from first on: about kScanBytes of rows, at least one.
    qint64 scanPieceEnd(qint64 first, qint64 end) const;

    const QString m_url;
    const std::vector<quint64> m_offsets;
    const quint64 m_fileSize;
    const CacheCipher m_cipher;
    int m_fd = -1;

    mutable QMutex m_lock;
    mutable QHash<qint64, Window> m_windows;
    mutable std::deque<qint64> m_lru;
    mutable qint64 m_windowLoads = 0;
    mutable qint64 m_lastPosition = -1;
    // The last row read on its own, so reading it cell by cell reads the file once.
    mutable qint64 m_singlePosition = -1;
    mutable Row m_singleRow;
};

} // namespace vantorel
