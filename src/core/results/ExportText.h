#pragma once

#include "ExportFormat.h"

#include "core/database/CellText.h"

#include <QByteArray>
#include <QStringList>

namespace vantorel {

class RowStore;

// The whole text of an export, for copies and small selections; both row forms give the same
// bytes as the streaming writers.
QByteArray renderExportBytes(ExportFormat format, const QStringList &columnNames,
                             const QList<Row> &rows);
QByteArray renderExportBytes(ExportFormat format, const QStringList &columnNames,
                             const RowStore &rows);
QString renderExport(ExportFormat format, const QStringList &columnNames, const QList<Row> &rows);
QString renderExport(ExportFormat format, const QStringList &columnNames, const RowStore &rows);

QString markdownText(const QStringList &columnNames, const QList<Row> &rows);
QString markdownText(const QStringList &columnNames, const RowStore &rows);
QString csvText(const QStringList &columnNames, const QList<Row> &rows);
QString csvText(const QStringList &columnNames, const RowStore &rows);
QString jsonText(const QStringList &columnNames, const QList<Row> &rows);
QString jsonText(const QStringList &columnNames, const RowStore &rows);

} // namespace vantorel
