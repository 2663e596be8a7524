#pragma once

#include "ExportFormat.h"

#include "core/database/CellText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vantorel {

class CancellationToken;
class RowStore;

// Streams rows as the text of one export format into a sink of UTF-8 bytes, so a large result
// never sits in memory as one text. Every row is first made exactly as long as the column
// list (padded with NULLs or cut). The sink gets the bytes in pieces of about kChunkBytes and
// may throw to stop the writer. Used by one thread at a time.
class ExportWriter
{
public:
    using ByteSink = std::function<void(QByteArrayView bytes)>;
    static constexpr qsizetype kChunkBytes = qsizetype(1) << 16;

    static std::unique_ptr<ExportWriter> create(ExportFormat format, const QStringList &columnNames,
                                                ByteSink sink);
    virtual ~ExportWriter();
    ExportWriter(const ExportWriter &) = delete;
    ExportWriter &operator=(const ExportWriter &) = delete;

    void writeRow(std::span<const CellBytes> cells);
    void writeRow(const Row &row);
    void writeRows(const QList<Row> &rows);
    // Reads the store row by row; throws CancelledError once token is cancelled.
    void writeRows(const RowStore &rows, const CancellationToken *token = nullptr);
    // Ends the text and hands the sink what is left; nothing may be written afterwards.
    void finish();
    // The columns, in order, in which a written cell held a driver's text for a value it
    // could not read, so the file holds that text in place of the value.
    QStringList unsupportedValueColumns() const;

protected:
    ExportWriter(const QStringList &columnNames, ByteSink sink);

    qsizetype columnCount() const { return qsizetype(m_columnNames.size()); }
    const std::vector<QByteArray> &columnNames() const { return m_columnNames; }
    QByteArray &out() { return m_buffer; }

    virtual void writeHeader() = 0;
    // cells has exactly columnCount() entries.
    virtual void writeShapedRow(std::span<const CellBytes> cells) = 0;
    virtual void writeTrailer() { }

private:
    void startIfNeeded();
    void flushIfFull();

    std::vector<QByteArray> m_columnNames;
    ByteSink m_sink;
    QByteArray m_buffer;
    std::vector<CellBytes> m_shaped;
    std::vector<bool> m_unsupported;
    bool m_started = false;
    bool m_finished = false;
};

// Shared by the writers: appends text with every byte for which special holds replaced by
// what escape appends; escape gets the position of that byte and moves past what it consumed.
// The runs in between go out in one piece.
namespace ExportWriterEscaping {

template<typename Special, typename Escape>
void appendEscaped(QByteArray &out, QByteArrayView text, Special special, Escape escape)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char *run = p;
        while (p < end && !special(*p))
            ++p;
        out.append(run, p - run);
        if (p < end)
            escape(out, p, end);
    }
}

} // namespace ExportWriterEscaping

} // namespace vantorel
