/*
 * Builds the card's texts as pure functions of the values passed in, with no state kept between
 * calls.
 */
#include "ConnectionPreviewText.h"

namespace vantorel::ConnectionPreviewText {

namespace {
bool blank(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}
} // namespace

QString title(const QString &name)
{
    return blank(name) ? QStringLiteral("My database") : name;
}

QString address(DatabaseEngine engine, const QString &host, qint64 port, const QString &filePath)
{
    if (engine == DatabaseEngine::sqlite) {
        if (filePath.isEmpty())
            return QStringLiteral("No file selected");
        // Section -1 is what follows the last slash: "/data/app.db" gives "app.db", and a path
        // without a slash comes back whole.
        return filePath.section(QLatin1Char('/'), -1);
    }
    return QStringLiteral("%1:%2")
        .arg(host.isEmpty() ? QStringLiteral("localhost") : host)
        .arg(port);
}

QString detail(DatabaseEngine engine, const QString &database)
{
    // A server's database name is passed on unchanged, even when empty.
    return engine == DatabaseEngine::sqlite ? QString() : database;
}

} // namespace vantorel::ConnectionPreviewText
