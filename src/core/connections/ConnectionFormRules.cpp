/*
 * Turns the state of a connection form into what is displayed: which block, placeholder, option
 * list or warning fits the current values. The functions keep no state; an engine comes in as an
 * optional, so a form without a bound engine takes the same paths as one with it. Apart from
 * taking over a chosen SQLite file, which writes through the setters and so raises their change
 * signals, nothing here alters a value.
 */
#include "ConnectionFormRules.h"

#include "core/drivers/sqlite/SQLiteConnection.h"
#include "core/platform/BlankText.h"
#include "core/store/ConnectionGroup.h"

#include <QFileInfo>

namespace vantorel::ConnectionFormRules {

std::optional<DatabaseEngine> shownEngine(const ConnectionFormValues &values,
                                          const ConnectionFormParts &parts)
{
    if (!parts.bindsEngine)
        return std::nullopt;
    return values.engine();
}

bool showsFileBlock(std::optional<DatabaseEngine> engine)
{
    // An empty optional compares unequal to sqlite, so a form with no bound engine gets false
    // here.
    return engine == DatabaseEngine::sqlite;
}

QString databasePlaceholder(std::optional<DatabaseEngine> engine)
{
    // Anything but mysql falls to the second text, including sqlite and an absent engine.
    return engine == DatabaseEngine::mysql ? QStringLiteral("mysql") : QStringLiteral("postgres");
}

QString userPlaceholder(std::optional<DatabaseEngine> engine)
{
    return engine == DatabaseEngine::mysql ? QStringLiteral("root") : QStringLiteral("postgres");
}

QList<KitOption> sslOptions()
{
    // List order is display order. The modes are stored as int, so a reader must cast the chosen
    // value back to SSLMode.
    return {
        {QStringLiteral("Disable"), int(SSLMode::disable)},
        {QStringLiteral("Prefer"), int(SSLMode::prefer)},
        {QStringLiteral("Require"), int(SSLMode::require)},
        {QStringLiteral("Verify-Full"), int(SSLMode::verifyFull)},
    };
}

QList<KitOption> groupOptions(const QList<ConnectionGroup *> &groups)
{
    QList<KitOption> options {{QStringLiteral("None"), QVariant()}};
    // Each pointer is dereferenced, so the list must not hold null.
    for (const ConnectionGroup *group : groups)
        options.append({group->name(), QVariant::fromValue(group->id())});
    return options;
}

namespace {

// Needs both parts, because a field with unreadable text keeps its last number: parses false with
// port 5432 is refused, as are 0 and 65536 when they parse.
bool usablePort(bool parses, qint64 port)
{
    return parses && port >= 1 && port <= 65535;
}

} // namespace

QString portReason(const ConnectionFormValues &values)
{
    return usablePort(values.portParses(), values.port())
        ? QString()
        : QStringLiteral("The port must be between 1 and 65535.");
}

QString sshPortReason(const ConnectionFormValues &values)
{
    return usablePort(values.sshPortParses(), values.sshPort())
        ? QString()
        : QStringLiteral("The SSH port must be between 1 and 65535.");
}

QString accessLine(bool readOnly)
{
    return readOnly ? QStringLiteral("Read-only — Vantorel and the AI can run SELECT queries only. "
                                     "No inserts, updates, or deletes.")
                    : QStringLiteral("Read & write — Vantorel and the AI can modify data: inserts, "
                                     "updates, deletes, and schema changes.");
}

QString nameFromFile(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    // Without a dot this is -1, and the whole file name is kept.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden file's name, not an extension.
    return dot > 0 ? fileName.left(dot) : fileName;
}

void applyChosenSQLiteFile(ConnectionFormValues &values, const ConnectionFormParts &parts,
                           const QString &path)
{
    if (parts.bindsFilePath)
        values.setFilePath(path);
    // A name of spaces or tabs counts as missing. Once filled, it stays when another file is
    // chosen: after "a.sqlite" then "b.sqlite" the name is still "a".
    if (trimmedOfSpacesAndTabs(values.name()).isEmpty())
        values.setName(nameFromFile(path));
    // The optional is tested first, so the file check does not run without an encryption form. The
    // flag is set through that form's own values pointer, not through the values argument.
    if (parts.encryption && SQLiteConnection::looksEncrypted(path))
        parts.encryption->values->setSqliteEncrypted(true);
}

} // namespace vantorel::ConnectionFormRules
