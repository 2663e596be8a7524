#pragma once

#include "TablePlusBulkImporter.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// What the TablePlus import view says about a summary, and which dropped file it takes.
namespace TablePlusImportTexts {

// "Imported 3 connections into 1 new group".
QString headline(const TablePlusBulkImporter::Summary &summary);
// One line per kind of skipped connection with a count of at least 1.
QStringList skippedLines(const TablePlusBulkImporter::Summary &summary);
// The message of an import that created no connection; none when it created one.
std::optional<QString> nothingImportedMessage(const TablePlusBulkImporter::Summary &summary);

// The first path, in drop order, whose extension is "tableplusconnection" in any letter case.
std::optional<QString> firstExportFile(const QStringList &paths);
QString dropRefusedMessage();
// The export steps of the help card, in order.
QStringList exportSteps();

} // namespace TablePlusImportTexts

} // namespace vantorel
