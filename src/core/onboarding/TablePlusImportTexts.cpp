/*
 * Turns the counts of a finished import into English sentences and picks the export file out of
 * dropped paths. The functions keep no state and read only what is passed in. headline() and
 * skippedLines() format their numbers by the default locale and share one plural rule, while
 * nothingImportedMessage() decides whether a sentence for an empty import is needed at all.
 */
#include "TablePlusImportTexts.h"

#include <QFileInfo>
#include <QLocale>

namespace vantorel::TablePlusImportTexts {

namespace {
// Only 1 is singular, so a count of 0 reads "0 connections".
QString plural(int n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}
} // namespace

QString headline(const TablePlusBulkImporter::Summary &summary)
{
    QString text = QStringLiteral("Imported %1 connection%2")
                       .arg(QLocale().toString(summary.imported), plural(summary.imported));
    // The group part is left out at 0: 3 imported and 0 groups give just "Imported 3 connections".
    if (summary.groupsCreated >= 1)
        text += QStringLiteral(" into %1 new group%2")
                    .arg(QLocale().toString(summary.groupsCreated), plural(summary.groupsCreated));
    return text;
}

QStringList skippedLines(const TablePlusBulkImporter::Summary &summary)
{
    QStringList lines;
    if (summary.skippedUnsupported >= 1)
        lines << QStringLiteral("%1 connection%2 skipped — Vantorel imports PostgreSQL, MySQL, "
                                "SQL Server, and SQLite for now.")
                     .arg(QLocale().toString(summary.skippedUnsupported),
                          plural(summary.skippedUnsupported));
    if (summary.skippedSSH >= 1)
        lines << QStringLiteral("%1 SSH-tunnel connection%2 skipped — SSH support is coming soon.")
                     .arg(QLocale().toString(summary.skippedSSH), plural(summary.skippedSSH));
    if (summary.skippedInvalid >= 1)
        lines << QStringLiteral("%1 connection%2 skipped — missing required details (host/user "
                                "or file path).")
                     .arg(QLocale().toString(summary.skippedInvalid),
                          plural(summary.skippedInvalid));
    return lines;
}

std::optional<QString> nothingImportedMessage(const TablePlusBulkImporter::Summary &summary)
{
    if (summary.imported != 0)
        return std::nullopt;
    // The list of supported databases helps only when unsupported ones are the sole reason. 4
    // unsupported give it, but 4 unsupported and 1 SSH give the general sentence, as does a
    // summary with its counts all at 0.
    if (summary.skippedUnsupported > 0 && summary.skippedSSH == 0 && summary.skippedInvalid == 0)
        return QStringLiteral("No PostgreSQL, MySQL, SQL Server or SQLite connections found — "
                              "those are what Vantorel imports for now.");
    return QStringLiteral("No connections could be imported from this file.");
}

std::optional<QString> firstExportFile(const QStringList &paths)
{
    for (const QString &path : paths) {
        // suffix() is the part after the last dot, so "work.v2.TablePlusConnection" matches; the
        // file itself isn't opened.
        if (QFileInfo(path).suffix().toLower() == u"tableplusconnection")
            return path;
    }
    return std::nullopt;
}

QString dropRefusedMessage()
{
    return QStringLiteral("Drop a TablePlus export (.tableplusconnection) file.");
}

QStringList exportSteps()
{
    return {QStringLiteral("In TablePlus, select the connections to export"),
            QStringLiteral("Right-click → Export connections → Export All"),
            QStringLiteral("Tick “Include Database password”"),
            QStringLiteral("Set a password and save the file"),
            QStringLiteral("Pick that file here and enter the password")};
}

} // namespace vantorel::TablePlusImportTexts
