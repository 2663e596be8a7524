/*
 * Encodes result rows into a new encrypted file and ends by handing over a store that reads them
 * back. create opens the file and builds the writer; each append notes where its row starts,
 * encodes the row at the end of a shared buffer and calls flush once that buffer is full. The
 * cipher stream and the file advance together, so buffered bytes must pass through flush exactly
 * once and in order. finish flushes the remainder, closes the descriptor and passes path, offsets,
 * size and cipher to the store.
 */
#include "SpilledResultWriter.h"

#include "SpilledResultStore.h"
#include "core/platform/AppPaths.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantorel {

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// m_cipher is declared before m_stream in the class, so it is already built when the stream takes
// it, starting at position 0 like m_pos.
SpilledResultWriter::SpilledResultWriter(QString url, int fd)
    : m_url(std::move(url)), m_fd(fd), m_cipher(CacheCipher::forNewFile()), m_stream(m_cipher, 0)
{ }

SpilledResultWriter::~SpilledResultWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SpilledResultWriter::spoolDirectory()
{
    static const QString folder
        = QDir(AppPaths::cachesDirectory()).filePath(QStringLiteral("RowSpool"));
    return folder;
}

void SpilledResultWriter::removeSpoolDirectory()
{
    PrivateFiles::removeTreeNoFollow(spoolDirectory());
}

std::unique_ptr<SpilledResultWriter> SpilledResultWriter::create()
{
    const QString folder = spoolDirectory();
    if (!PrivateFiles::ensurePrivateDirectory(folder))
        throw UserFacingError(
            QStringLiteral("Couldn't create the folder for spilled rows (%1).").arg(folder));
    const QString url
        = QDir(folder).filePath(uuidText(QUuid::createUuid()) + QStringLiteral(".rows"));
    // O_EXCL makes an existing name an error instead of opening it, so a writer starts on an empty
    // file of its own.
    const int fd = ::open(QFile::encodeName(url).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw UserFacingError(
            QStringLiteral("Couldn't create a spill file: %1").arg(systemErrorText(errno)));
    return std::unique_ptr<SpilledResultWriter>(new SpilledResultWriter(url, fd));
}

QByteArray SpilledResultWriter::encodeRow(std::span<const CellBytes> cells)
{
    QByteArray out;
    appendEncodedRow(cells, out);
    return out;
}

void SpilledResultWriter::appendEncodedRow(std::span<const CellBytes> cells, QByteArray &out)
{
    qsizetype size = 0;
    for (const CellBytes &cell : cells) {
        // The length field has four bytes, so a larger size would be cut off and every later cell
        // misread.
        if (cell && quint64(cell->size()) > 0xffffffffull)
            throw UserFacingError(
                QStringLiteral("A cell of 4 GiB or more cannot be written to a spill file."));
        size += cell ? 5 + cell->size() : 1;
    }
    // The cells "ab" and absent need 7 + 1 bytes: 01 02 00 00 00 61 62, then 00. An empty cell
    // still takes five bytes, which keeps it distinct from an absent one.
    qsizetype at = out.size();
    out.resize(at + size); // grows geometrically, so appending rows stays linear
    char *bytes = out.data();
    for (const CellBytes &cell : cells) {
        if (!cell) {
            bytes[at++] = '\0';
            continue;
        }
        const auto length = quint32(cell->size());
        bytes[at] = '\1';
        bytes[at + 1] = char(length & 0xff);
        bytes[at + 2] = char((length >> 8) & 0xff);
        bytes[at + 3] = char((length >> 16) & 0xff);
        bytes[at + 4] = char((length >> 24) & 0xff);
        at += 5;
        if (length)
            std::memcpy(bytes + at, cell->data(), length);
        at += qsizetype(length);
    }
}

QByteArray SpilledResultWriter::encodeRow(const Row &row)
{
    return encodeRow(Utf8Row(row).cells());
}

void SpilledResultWriter::append(std::span<const CellBytes> cells)
{
    if (m_finished || m_fd < 0)
        throw UserFacingError(QStringLiteral("The spill file is already closed."));
    // m_pos counts buffered bytes too, so this is the row's final place in the file before
    // anything is written. Rows of 8 and 5 bytes get offsets 0 and 8 and leave m_pos at 13.
    m_offsets.push_back(m_pos);
    const qsizetype before = m_buffer.size();
    appendEncodedRow(cells, m_buffer);
    m_pos += quint64(m_buffer.size() - before);
    if (m_buffer.size() >= kWriteBytes)
        flush();
}

void SpilledResultWriter::append(const Row &row)
{
    append(Utf8Row(row).cells());
}

void SpilledResultWriter::flush()
{
    m_stream.apply(m_buffer.data(), m_buffer.size());
    const char *p = m_buffer.constData();
    qsizetype left = m_buffer.size();
    // write may take only part of the bytes; the loop carries on from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            m_buffer = QByteArray(); // already encrypted: never to be written twice
            throw UserFacingError(
                QStringLiteral("Couldn't write a spill file: %1").arg(systemErrorText(error)));
        }
        p += n;
        left -= n;
    }
    // A huge row leaves a huge buffer; give it back rather than keep it for small rows.
    if (m_buffer.capacity() > 4 * kWriteBytes)
        m_buffer = QByteArray();
    else
        m_buffer.resize(0);
}

std::shared_ptr<SpilledResultStore> SpilledResultWriter::finish()
{
    if (m_finished || m_fd < 0)
        throw UserFacingError(QStringLiteral("The spill file is already closed."));
    flush();
    m_finished = true;
    const int fd = m_fd;
    // Cleared before the close, so the destructor does not close the same descriptor again, even
    // when this close fails.
    m_fd = -1;
    if (::close(fd) != 0)
        throw UserFacingError(
            QStringLiteral("Couldn't close a spill file: %1").arg(systemErrorText(errno)));
    return std::make_shared<SpilledResultStore>(m_url, std::move(m_offsets), m_pos, m_cipher);
}

} // namespace vantorel
