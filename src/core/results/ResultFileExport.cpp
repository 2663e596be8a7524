/*
 * Streams an export into a file by joining an ExportWriter to PrivateFiles::writeFileAtomically.
 * The write and start overloads all end in writeFile, on the caller's thread or in the pool.
 * Encoded pieces flow from the writer through its sink to the file layer. A refused piece travels
 * back as PieceRefused, then as a false answer, and reaches the caller as a UserFacingError.
 */
#include "ResultFileExport.h"

#include "ExportWriter.h"

#include "core/platform/Background.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UserFacingError.h"

#include <QDir>

namespace vantorel {

namespace {

// Thrown through the writer when the file refused a piece; the file layer has the reason.
struct PieceRefused
{
};

template<typename Rows>
void writeRows(ExportWriter &writer, const Rows &rows, const CancellationToken &token)
{
    // A RowStore goes to the writer whole, along with the token, while a plain list is walked here
    // and the token checked before each row. The choice is made at compile time, so only the
    // matching branch has to compile for a given Rows.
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
QStringList writeFile(const QString &path, ExportFormat format, const QStringList &columnNames,
                      const Rows &rows, const CancellationToken &token)
{
    QString error;
    QStringList unsupported;
    const bool written = PrivateFiles::writeFileAtomically(
        path,
        [&](const PrivateFiles::FileChunkWriter &piece) {
            // The sink has no result to report with, so a refusal leaves by exception and ends the
            // encoding at once. Holding piece by reference is enough, because the writer lives
            // only as long as this callback runs.
            auto writer = ExportWriter::create(format, columnNames, [&piece](QByteArrayView b) {
                if (!piece(b))
                    throw PieceRefused();
            });
            try {
                writeRows(*writer, rows, token);
                writer->finish();
                unsupported = writer->unsupportedValueColumns();
            } catch (const PieceRefused &) {
                // Only a refused piece becomes false. Cancellation and other exceptions are not
                // caught here, so they keep their type.
                return false;
            }
            return true;
        },
        &error);
    // The text comes from the file layer, which was given error to fill in.
    if (!written)
        throw UserFacingError(error);
    return unsupported;
}

} // namespace

QStringList ResultFileExport::write(const QString &path, ExportFormat format,
                                    const QStringList &columnNames, const RowStore &rows,
                                    const CancellationToken &token)
{
    return writeFile(path, format, columnNames, rows, token);
}

QStringList ResultFileExport::write(const QString &path, ExportFormat format,
                                    const QStringList &columnNames, const QList<Row> &rows,
                                    const CancellationToken &token)
{
    return writeFile(path, format, columnNames, rows, token);
}

QFuture<QStringList> ResultFileExport::start(QThreadPool &pool, const QString &path,
                                             ExportFormat format, const QStringList &columnNames,
                                             const RowStore &rows, const CancellationToken &token)
{
    // Captures copies, because the call returns before the worker is done and the caller's
    // arguments may be gone by then.
    return runInBackground(pool, [=] { return writeFile(path, format, columnNames, rows, token); });
}

QFuture<QStringList> ResultFileExport::start(QThreadPool &pool, const QString &path,
                                             ExportFormat format, const QStringList &columnNames,
                                             const QList<Row> &rows, const CancellationToken &token)
{
    return runInBackground(pool, [=] { return writeFile(path, format, columnNames, rows, token); });
}

QString ResultFileExport::unsupportedValuesMessage(const QString &path, const QStringList &columns)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
    // Columns a and b give: the columns "a", "b" hold.
    const QString which = columns.size() == 1
        ? QStringLiteral("the column %1 holds").arg(quoted.first())
        : QStringLiteral("the columns %1 hold").arg(quoted.join(QStringLiteral(", ")));
    // Both values go into one arg call, so a "%2" inside the path is not taken for the second
    // placeholder.
    return QStringLiteral("%1 is not the whole data: %2 \"(unsupported: …)\" in place of "
                          "values of a type that cannot be read as text")
        .arg(QDir::toNativeSeparators(path), which);
}

} // namespace vantorel
