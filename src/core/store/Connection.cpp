/*
 * Describes a saved connection to the store and derives typed settings from its stored texts. Enum
 * settings are saved as text; the typed getters parse that text on each call and fall back to a
 * fixed case when it is unknown, without rewriting the field. The schema list, the Field enum and
 * the signal switch share one numbering, so they have to change together. The display address is
 * computed from several of these fields and is not stored.
 */
#include "Connection.h"

#include "ConnectionGroup.h"

namespace vantorel {

const ModelClass &Connection::staticModelClass()
{
    // Built once, on the first call. Order matters: entry 0 is id and entry 29 is exposeToAgents,
    // matching Field. The third value is true for the fields that may be absent, namely the ones
    // read through optionalValue, and group. From engineRaw on, each field that may not be absent
    // carries a default value, while the earlier ones have none.
    static const ModelClass modelClass(
        QStringLiteral("Connection"),
        {
            {QStringLiteral("id"), FieldKind::uuid, false, true, {}},
            {QStringLiteral("name"), FieldKind::text, false, false, {}},
            {QStringLiteral("host"), FieldKind::text, false, false, {}},
            {QStringLiteral("port"), FieldKind::int64, false, false, {}},
            {QStringLiteral("database"), FieldKind::text, false, false, {}},
            {QStringLiteral("username"), FieldKind::text, false, false, {}},
            {QStringLiteral("sslModeRaw"), FieldKind::text, false, false, {}},
            {QStringLiteral("readOnly"), FieldKind::boolean, false, false, {}},
            {QStringLiteral("createdAt"), FieldKind::dateTime, false, false, {}},
            {QStringLiteral("lastUsedAt"), FieldKind::dateTime, true, false, {}},
            {QStringLiteral("engineRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("postgres"))},
            {QStringLiteral("filePath"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("fileBookmark"), FieldKind::bytes, true, false, {}},
            {QStringLiteral("sqliteEncrypted"), FieldKind::boolean, false, false, QVariant(false)},
            {QStringLiteral("sqliteCipherRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("sqlcipher"))},
            {QStringLiteral("sqliteKeyModeRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("passphrase"))},
            {QStringLiteral("sqliteKeyFileBookmark"), FieldKind::bytes, true, false, {}},
            {QStringLiteral("sqliteCipherParamsJSON"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("sshEnabled"), FieldKind::boolean, false, false, QVariant(false)},
            {QStringLiteral("sshHost"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("sshPort"), FieldKind::int64, false, false, QVariant(qint64(22))},
            {QStringLiteral("sshUsername"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("sshAuthModeRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("password"))},
            {QStringLiteral("sshKeyPath"), FieldKind::text, false, false,
             QVariant(QStringLiteral(""))},
            {QStringLiteral("sshKeyFileBookmark"), FieldKind::bytes, true, false, {}},
            {QStringLiteral("sshSecretPersistenceRaw"), FieldKind::text, false, false,
             QVariant(QStringLiteral("keychain"))},
            {QStringLiteral("group"),
             FieldKind::toOne,
             true,
             false,
             {},
             &ConnectionGroup::staticModelClass,
             QStringLiteral("connections"),
             DeleteRule::nullify},
            {QStringLiteral("sortOrder"), FieldKind::int64, false, false, QVariant(qint64(0))},
            {QStringLiteral("themeID"), FieldKind::text, false, false,
             QVariant(QStringLiteral("default"))},
            {QStringLiteral("exposeToAgents"), FieldKind::boolean, false, false, QVariant(true)},
        },
        [] { return new Connection(); });
    return modelClass;
}

// Used by the factory at the end of the schema and, through delegation, by the public constructor.
// It sets no field itself.
Connection::Connection() : PersistentModel(staticModelClass()) { }

ConnectionGroup *Connection::group() const
{
    // The cast holds because the schema names ConnectionGroup as the target of this field.
    // Changing the target there means changing it here too.
    return static_cast<ConnectionGroup *>(toOne(int(Field::group)));
}

// Goes through setToOne, not setValue, because the schema declares this field as a relation,
// paired with "connections" and with the nullify delete rule.
void Connection::setGroup(ConnectionGroup *value)
{
    setToOne(int(Field::group), value);
}

// Translates a field position into the matching change signal. There is no default case, so a
// compiler with switch warnings can point out a Field entry that was forgotten here; an index
// outside the enum emits nothing.
void Connection::emitFieldSignal(int index)
{
    switch (Field(index)) {
    case Field::id:
        Q_EMIT idChanged();
        break;
    case Field::name:
        Q_EMIT nameChanged();
        break;
    case Field::host:
        Q_EMIT hostChanged();
        break;
    case Field::port:
        Q_EMIT portChanged();
        break;
    case Field::database:
        Q_EMIT databaseChanged();
        break;
    case Field::username:
        Q_EMIT usernameChanged();
        break;
    case Field::sslModeRaw:
        Q_EMIT sslModeRawChanged();
        break;
    case Field::readOnly:
        Q_EMIT readOnlyChanged();
        break;
    case Field::createdAt:
        Q_EMIT createdAtChanged();
        break;
    case Field::lastUsedAt:
        Q_EMIT lastUsedAtChanged();
        break;
    case Field::engineRaw:
        Q_EMIT engineRawChanged();
        break;
    case Field::filePath:
        Q_EMIT filePathChanged();
        break;
    case Field::fileBookmark:
        Q_EMIT fileBookmarkChanged();
        break;
    case Field::sqliteEncrypted:
        Q_EMIT sqliteEncryptedChanged();
        break;
    case Field::sqliteCipherRaw:
        Q_EMIT sqliteCipherRawChanged();
        break;
    case Field::sqliteKeyModeRaw:
        Q_EMIT sqliteKeyModeRawChanged();
        break;
    case Field::sqliteKeyFileBookmark:
        Q_EMIT sqliteKeyFileBookmarkChanged();
        break;
    case Field::sqliteCipherParamsJSON:
        Q_EMIT sqliteCipherParamsJSONChanged();
        break;
    case Field::sshEnabled:
        Q_EMIT sshEnabledChanged();
        break;
    case Field::sshHost:
        Q_EMIT sshHostChanged();
        break;
    case Field::sshPort:
        Q_EMIT sshPortChanged();
        break;
    case Field::sshUsername:
        Q_EMIT sshUsernameChanged();
        break;
    case Field::sshAuthModeRaw:
        Q_EMIT sshAuthModeRawChanged();
        break;
    case Field::sshKeyPath:
        Q_EMIT sshKeyPathChanged();
        break;
    case Field::sshKeyFileBookmark:
        Q_EMIT sshKeyFileBookmarkChanged();
        break;
    case Field::sshSecretPersistenceRaw:
        Q_EMIT sshSecretPersistenceRawChanged();
        break;
    case Field::group:
        Q_EMIT groupChanged();
        break;
    case Field::sortOrder:
        Q_EMIT sortOrderChanged();
        break;
    case Field::themeID:
        Q_EMIT themeIDChanged();
        break;
    case Field::exposeToAgents:
        Q_EMIT exposeToAgentsChanged();
        break;
    }
}

// Delegates first so that the base has its model class before any setter runs. Only the fields up
// to fileBookmark are written, 13 of the 30. The SQLite encryption, SSH, group, order, theme and
// agent settings are left alone and need their own setters afterwards.
Connection::Connection(const QString &name, DatabaseEngine engine, const QString &host, qint64 port,
                       const QString &database, const QString &username, SSLMode sslMode,
                       bool readOnly, const QString &filePath,
                       const std::optional<QByteArray> &fileBookmark, const QUuid &id,
                       const QDateTime &createdAt, const std::optional<QDateTime> &lastUsedAt)
    : Connection()
{
    setId(id);
    setName(name);
    setHost(host);
    setPort(port);
    setDatabase(database);
    setUsername(username);
    // Enums are stored as their raw text, the same form that sslMode() parses back.
    setSslModeRaw(rawValue(sslMode));
    setReadOnly(readOnly);
    setCreatedAt(createdAt);
    setLastUsedAt(lastUsedAt);
    setEngineRaw(rawValue(engine));
    setFilePath(filePath);
    setFileBookmark(fileBookmark);
}

// The fallback equals the schema default for engineRaw. An unknown text stays in the field, so
// engineRaw() can differ from rawValue(engine()) until setEngine is called.
DatabaseEngine Connection::engine() const
{
    return databaseEngineFromRawValue(engineRaw()).value_or(DatabaseEngine::postgres);
}

void Connection::setEngine(DatabaseEngine engine)
{
    setEngineRaw(rawValue(engine));
}

// Unlike the other enum texts, sslModeRaw has no default in the schema; the fallback here covers
// only texts that do not parse.
SSLMode Connection::sslMode() const
{
    return sslModeFromRaw(sslModeRaw()).value_or(SSLMode::require);
}

void Connection::setSSLMode(SSLMode mode)
{
    setSslModeRaw(rawValue(mode));
}

SQLiteCipher Connection::sqliteCipher() const
{
    return sqliteCipherFromRaw(sqliteCipherRaw()).value_or(SQLiteCipher::sqlcipher);
}

void Connection::setSQLiteCipher(SQLiteCipher cipher)
{
    setSqliteCipherRaw(rawValue(cipher));
}

SQLiteCipherParams Connection::sqliteCipherParams() const
{
    // A text that fails to decode gives a default-constructed value, and the stored text is left
    // as it is. The caller cannot tell that case from stored parameters that equal the default.
    return SQLiteCipherParams::fromJsonText(sqliteCipherParamsJSON().toUtf8())
        .value_or(SQLiteCipherParams {});
}

void Connection::setSQLiteCipherParams(const SQLiteCipherParams &params)
{
    // Replaces the whole stored text, so to change one parameter, read the current set, alter it
    // and write it all back.
    setSqliteCipherParamsJSON(QString::fromUtf8(params.toJsonText()));
}

// Has no typed setter, and neither do sshAuthMode and sshSecretPersistence. Those three are
// written through their raw setters, with a text the parser knows; otherwise the getter returns
// its fallback.
SQLiteKey::Mode Connection::sqliteKeyMode() const
{
    return sqliteKeyModeFromRaw(sqliteKeyModeRaw()).value_or(SQLiteKey::Mode::passphrase);
}

SSHAuthMode Connection::sshAuthMode() const
{
    return sshAuthModeFromRaw(sshAuthModeRaw()).value_or(SSHAuthMode::password);
}

SSHSecretPersistence Connection::sshSecretPersistence() const
{
    return sshSecretPersistenceFromRaw(sshSecretPersistenceRaw())
        .value_or(SSHSecretPersistence::keychain);
}

// Only an SQLite connection shows its file. As engine() falls back to postgres, an unknown engine
// text gives the user@host:port form even when a file path is set.
QString Connection::displayAddress() const
{
    if (engine() == DatabaseEngine::sqlite) {
        // The last path component, as a path's own trailing slashes do not count.
        QString path = filePath();
        // Stopping at one character keeps the root path: "///" shrinks to "/" and not to nothing.
        // "/data/app.db/" becomes "/data/app.db".
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        // Section -1 is the text after the last slash, so "/data/app.db" gives "app.db" and a bare
        // "app.db" gives itself. For "/" that section would be empty, so the path is used whole.
        const QString fileName
            = path == QLatin1String("/") ? path : path.section(QLatin1Char('/'), -1);
        // With trailing slashes gone and the root handled, the name is empty only when the path
        // itself is empty.
        return fileName.isEmpty() ? QStringLiteral("SQLite database") : fileName;
    }
    // The parts are joined without checks: user "ann", host "db" and port 5432 give "ann@db:5432",
    // and an empty user name still leaves the "@".
    return username() + QLatin1Char('@') + host() + QLatin1Char(':') + QString::number(port());
}

} // namespace vantorel
