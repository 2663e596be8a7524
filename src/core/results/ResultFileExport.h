#pragma once

#include "ExportFormat.h"

#include "core/database/CellText.h"
#include "core/database/RowStore.h"
#include "core/platform/CancellationToken.h"

#include <QFuture>
#include <QStringList>

class QThreadPool;

namespace vantorel {

// Writes an export straight into a file: the rows are encoded piece by piece into a private
// (0600) temporary file beside the target, which replaces the target once complete, so even a
// result of millions of rows never sits in memory as one text. The bytes are exactly the text
// of renderExport. On failure or cancellation nothing is left at the target (a file already
// there stays as it was). A write answers the columns that hold a driver's text for values it
// could not read (ExportWriter::unsupportedValueColumns), for the caller to tell the user.
class ResultFileExport
{
public:
    // Blocking. Throws UserFacingError with the reason when the file cannot be written, and
    // CancelledError once token is cancelled.
    static QStringList write(const QString &path, ExportFormat format,
                             const QStringList &columnNames, const RowStore &rows,
                             const CancellationToken &token = {});
    static QStringList write(const QString &path, ExportFormat format,
                             const QStringList &columnNames, const QList<Row> &rows,
                             const CancellationToken &token = {});

    // The same on a thread of pool (a long write keeps off the global one); the future
    // carries the error.
    static QFuture<QStringList> start(QThreadPool &pool, const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const RowStore &rows,
                                      const CancellationToken &token);
    static QFuture<QStringList> start(QThreadPool &pool, const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const QList<Row> &rows,
                                      const CancellationToken &token);

    // What a console or log says after a write whose file holds a driver's text in place of
    // the values of columns.
    static QString unsupportedValuesMessage(const QString &path, const QStringList &columns);
};

} // namespace vantorel
