#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// What the connection editor asks about the TablePlus app on this machine. Both questions only
// read, and are cheap enough to ask when a view is shown.
class TablePlusBulkImporter
{
public:
    // A "tableplus" program on PATH, or its desktop entry in the XDG application folders.
    static bool isTablePlusInstalled();
    // The number of connections of the supported drivers in the app's own connection list
    // under HOME; absent when there is no list or it is not an XML property list holding an
    // array of dictionaries or a dictionary of dictionaries.
    static std::optional<qint64> localConnectionCount();

    // The count of one list's bytes, by the same rules.
    static std::optional<qint64> connectionCountOf(const QByteArray &propertyList);
    // The lists looked for under HOME, first found first.
    static QStringList connectionListPaths();
};

} // namespace vantorel
