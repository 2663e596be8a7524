#pragma once

#include "CacheCipher.h"
#include "CellText.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <span>
#include <vector>

namespace vantorel {

class SpilledResultStore;

// Streams the rows of one large result into a new spill file in the row-spool folder and
// turns into the SpilledResultStore that reads them back. The file holds the encoded rows back
// to back, encrypted with the writer's CacheCipher; where rows begin is known only to the
// offsets kept here. Rows are encoded and encrypted into a buffer written out whenever it
// holds kWriteBytes or more, so a million small rows cost a few hundred writes, not a million.
// Used by one task at a time.
//
// An abandoned writer (a failed or cancelled statement, a failed write) leaves its file for the
// next start-up to clear.
class SpilledResultWriter
{
public:
    // Creates the folder and the file (0700 and 0600); throws UserFacingError.
    static std::unique_ptr<SpilledResultWriter> create();
    ~SpilledResultWriter();
    SpilledResultWriter(const SpilledResultWriter &) = delete;
    SpilledResultWriter &operator=(const SpilledResultWriter &) = delete;

    static constexpr qsizetype kWriteBytes = 256 * 1024;

    // Records the row's offset and adds its bytes; throws UserFacingError (a write of the
    // buffer failed, or a cell is too large), after which the writer must be abandoned.
    void append(std::span<const CellBytes> cells);
    void append(const Row &row);
    // Writes what is buffered, closes the file and opens the store over it; throws
    // UserFacingError.
    std::shared_ptr<SpilledResultStore> finish();

    QString url() const { return m_url; }
    const std::vector<quint64> &offsets() const { return m_offsets; }
    quint64 pos() const { return m_pos; }
    const CacheCipher &cipher() const { return m_cipher; }

    // A row's plain bytes: per cell 0x00 for absent, or 0x01, the UTF-8 length as 4 bytes
    // little-endian and the UTF-8 bytes. Throws UserFacingError for a cell of 4 GiB or more.
    static QByteArray encodeRow(std::span<const CellBytes> cells);
    static QByteArray encodeRow(const Row &row);
    // Appends the row's plain bytes to out.
    static void appendEncodedRow(std::span<const CellBytes> cells, QByteArray &out);

    // The row-spool folder ("Vantorel/RowSpool" under the caches folder), worked out once.
    static QString spoolDirectory();
    // Deletes the folder with everything in it; called once at start-up. Never fails.
    static void removeSpoolDirectory();

private:
    SpilledResultWriter(QString url, int fd);
    // Encrypts the buffer and writes it out; throws UserFacingError.
    void flush();

    QString m_url;
    int m_fd = -1;
    std::vector<quint64> m_offsets;
    quint64 m_pos = 0;
    CacheCipher m_cipher;
    // Follows the bytes written: every byte is encrypted once, in order.
    CacheCipher::Stream m_stream;
    // Plain bytes of the rows after the last write.
    QByteArray m_buffer;
    bool m_finished = false;
};

} // namespace vantorel
