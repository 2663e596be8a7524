#include "ResultFileExport.h"

#include "ExportWriter.h"

#include "core/platform/Background.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"

namespace vantorel {

namespace {

// Thrown through the writer when the file refused a piece; the file layer has the reason.
struct PieceRefused
{
};

template<typename Rows>
void writeRows(ExportWriter &writer, const Rows &rows, const CancellationToken &token)
{
    if constexpr (std::is_same_v<Rows, RowStore>) {
        writer.writeRows(rows, &token);
    } else {
        for (const Row &row : rows) {
            token.throwIfCancelled();
            writer.writeRow(row);
        }
    }
}

template<typename Rows>
void writeFile(const QString &path, ExportFormat format, const QStringList &columnNames,
               const Rows &rows, const CancellationToken &token)
{
    QString error;
    const bool written = PrivateFiles::writeFileAtomically(
        path,
        [&](const PrivateFiles::FileChunkWriter &piece) {
            auto writer = ExportWriter::create(format, columnNames, [&piece](QByteArrayView b) {
                if (!piece(b))
                    throw PieceRefused();
            });
            try {
                writeRows(*writer, rows, token);
                writer->finish();
            } catch (const PieceRefused &) {
                return false;
            }
            return true;
        },
        &error);
    if (!written)
        throw UserFacingError(error);
}

} // namespace

void ResultFileExport::write(const QString &path, ExportFormat format,
                             const QStringList &columnNames, const RowStore &rows,
                             const CancellationToken &token)
{
    writeFile(path, format, columnNames, rows, token);
}

void ResultFileExport::write(const QString &path, ExportFormat format,
                             const QStringList &columnNames, const QList<Row> &rows,
                             const CancellationToken &token)
{
    writeFile(path, format, columnNames, rows, token);
}

QFuture<void> ResultFileExport::start(QThreadPool &pool, const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const RowStore &rows,
                                      const CancellationToken &token)
{
    return runInBackground(pool, [=] { writeFile(path, format, columnNames, rows, token); });
}

QFuture<void> ResultFileExport::start(QThreadPool &pool, const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const QList<Row> &rows,
                                      const CancellationToken &token)
{
    return runInBackground(pool, [=] { writeFile(path, format, columnNames, rows, token); });
}

} // namespace vantorel
