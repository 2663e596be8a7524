/*
 * Declares the stored form of a database connection as numbered fields with typed accessors over
 * them. Each accessor passes its Field position to the base class, which keeps the values, so the
 * class has no data members of its own. Enum settings appear twice, as raw text that is stored and
 * as a typed getter that interprets it. Changes are announced per stored field, so code that shows
 * a derived value has to watch the fields behind it.
 */
#pragma once

#include "ConnectionEnums.h"
#include "PersistentModel.h"
#include "SQLiteCipher.h"
#include "SQLiteCipherParams.h"
#include "SQLiteKey.h"
#include "core/database/DatabaseEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// Enough for the pointers used here; the source file includes the full type, which its cast needs.
class ConnectionGroup;

// One saved database connection: where the server or file is, how to log in, the SSH tunnel,
// how an encrypted SQLite file is keyed, and how it is shown and offered to agents. It never
// holds a secret; those are in the keychain under the connection's id.
class Connection final : public PersistentModel
{
    Q_OBJECT
public:
    // Field positions, in declaration order (also the order of the store schema).
    enum class Field {
        // Position 0. Inserting or moving an entry shifts the positions after it, so the schema
        // list must change in the same way or accessors will reach the wrong field.
        id,
        name,
        host,
        port,
        database,
        username,
        // Names ending in Raw hold the text of an enum, and the typed getter of the same stem
        // parses it.
        sslModeRaw,
        readOnly,
        createdAt,
        lastUsedAt,
        engineRaw,
        // displayAddress reads this for SQLite only; for other engines it uses username, host and
        // port.
        filePath,
        fileBookmark,
        sqliteEncrypted,
        sqliteCipherRaw,
        sqliteKeyModeRaw,
        sqliteKeyFileBookmark,
        // JSON text, decoded by sqliteCipherParams() and replaced as a whole by its setter.
        sqliteCipherParamsJSON,
        sshEnabled,
        sshHost,
        sshPort,
        sshUsername,
        sshAuthModeRaw,
        sshKeyPath,
        sshKeyFileBookmark,
        sshSecretPersistenceRaw,
        // The one relation among the fields, reached through toOne and setToOne and not through
        // value and setValue.
        group,
        sortOrder,
        themeID,
        exposeToAgents
    };

    // The default arguments are evaluated anew for each call, so each connection made without them
    // gets its own fresh id and the current UTC time. To rebuild a known connection, pass its id
    // and times explicitly.
    Connection(const QString &name, DatabaseEngine engine, const QString &host, qint64 port,
               const QString &database, const QString &username, SSLMode sslMode, bool readOnly,
               const QString &filePath,
               const std::optional<QByteArray> &fileBookmark = std::nullopt,
               const QUuid &id = QUuid::createUuid(),
               const QDateTime &createdAt = QDateTime::currentDateTimeUtc(),
               const std::optional<QDateTime> &lastUsedAt = std::nullopt);

    // A function, not a static member, so the model class is built on first use and its address
    // can be passed to another schema.
    static const ModelClass &staticModelClass();

    // The type given to value must fit the kind that the schema lists for the field, here uuid.
    // The same holds for the accessors below.
    QUuid id() const { return value<QUuid>(int(Field::id)); }
    void setId(const QUuid &value) { setValue(int(Field::id), QVariant::fromValue(value)); }
    QString name() const { return value<QString>(int(Field::name)); }
    void setName(const QString &value) { setValue(int(Field::name), QVariant::fromValue(value)); }
    QString host() const { return value<QString>(int(Field::host)); }
    void setHost(const QString &value) { setValue(int(Field::host), QVariant::fromValue(value)); }
    qint64 port() const { return value<qint64>(int(Field::port)); }
    // Takes any 64-bit number and checks no port range. The same goes for setSshPort.
    void setPort(qint64 value) { setValue(int(Field::port), QVariant::fromValue(value)); }
    QString database() const { return value<QString>(int(Field::database)); }
    void setDatabase(const QString &value)
    {
        setValue(int(Field::database), QVariant::fromValue(value));
    }
    QString username() const { return value<QString>(int(Field::username)); }
    void setUsername(const QString &value)
    {
        setValue(int(Field::username), QVariant::fromValue(value));
    }
    QString sslModeRaw() const { return value<QString>(int(Field::sslModeRaw)); }
    // Accepts any text without checking it. One that does not parse is stored as it stands, and
    // sslMode() then answers require.
    void setSslModeRaw(const QString &value)
    {
        setValue(int(Field::sslModeRaw), QVariant::fromValue(value));
    }
    bool readOnly() const { return value<bool>(int(Field::readOnly)); }
    void setReadOnly(bool value) { setValue(int(Field::readOnly), QVariant::fromValue(value)); }
    QDateTime createdAt() const { return value<QDateTime>(int(Field::createdAt)); }
    void setCreatedAt(const QDateTime &value)
    {
        setValue(int(Field::createdAt), QVariant::fromValue(value));
    }
    // Empty when no time is stored. The public constructor leaves it so unless a time is passed.
    std::optional<QDateTime> lastUsedAt() const
    {
        return optionalValue<QDateTime>(int(Field::lastUsedAt));
    }
    void setLastUsedAt(const std::optional<QDateTime> &value)
    {
        setOptionalValue(int(Field::lastUsedAt), value);
    }
    QString engineRaw() const { return value<QString>(int(Field::engineRaw)); }
    void setEngineRaw(const QString &value)
    {
        setValue(int(Field::engineRaw), QVariant::fromValue(value));
    }
    QString filePath() const { return value<QString>(int(Field::filePath)); }
    void setFilePath(const QString &value)
    {
        setValue(int(Field::filePath), QVariant::fromValue(value));
    }
    std::optional<QByteArray> fileBookmark() const
    {
        return optionalValue<QByteArray>(int(Field::fileBookmark));
    }
    // Passing nullopt stores the absence of a bookmark, which is a different state from an empty
    // byte array.
    void setFileBookmark(const std::optional<QByteArray> &value)
    {
        setOptionalValue(int(Field::fileBookmark), value);
    }
    bool sqliteEncrypted() const { return value<bool>(int(Field::sqliteEncrypted)); }
    // Sets the flag alone; the cipher, key mode and parameters keep their values whichever way it
    // is switched.
    void setSqliteEncrypted(bool value)
    {
        setValue(int(Field::sqliteEncrypted), QVariant::fromValue(value));
    }
    QString sqliteCipherRaw() const { return value<QString>(int(Field::sqliteCipherRaw)); }
    void setSqliteCipherRaw(const QString &value)
    {
        setValue(int(Field::sqliteCipherRaw), QVariant::fromValue(value));
    }
    QString sqliteKeyModeRaw() const { return value<QString>(int(Field::sqliteKeyModeRaw)); }
    void setSqliteKeyModeRaw(const QString &value)
    {
        setValue(int(Field::sqliteKeyModeRaw), QVariant::fromValue(value));
    }
    std::optional<QByteArray> sqliteKeyFileBookmark() const
    {
        return optionalValue<QByteArray>(int(Field::sqliteKeyFileBookmark));
    }
    void setSqliteKeyFileBookmark(const std::optional<QByteArray> &value)
    {
        setOptionalValue(int(Field::sqliteKeyFileBookmark), value);
    }
    QString sqliteCipherParamsJSON() const
    {
        return value<QString>(int(Field::sqliteCipherParamsJSON));
    }
    void setSqliteCipherParamsJSON(const QString &value)
    {
        setValue(int(Field::sqliteCipherParamsJSON), QVariant::fromValue(value));
    }
    bool sshEnabled() const { return value<bool>(int(Field::sshEnabled)); }
    // Changes only this flag, so the other SSH fields survive turning it off and on again.
    void setSshEnabled(bool value) { setValue(int(Field::sshEnabled), QVariant::fromValue(value)); }
    QString sshHost() const { return value<QString>(int(Field::sshHost)); }
    void setSshHost(const QString &value)
    {
        setValue(int(Field::sshHost), QVariant::fromValue(value));
    }
    qint64 sshPort() const { return value<qint64>(int(Field::sshPort)); }
    void setSshPort(qint64 value) { setValue(int(Field::sshPort), QVariant::fromValue(value)); }
    QString sshUsername() const { return value<QString>(int(Field::sshUsername)); }
    void setSshUsername(const QString &value)
    {
        setValue(int(Field::sshUsername), QVariant::fromValue(value));
    }
    QString sshAuthModeRaw() const { return value<QString>(int(Field::sshAuthModeRaw)); }
    void setSshAuthModeRaw(const QString &value)
    {
        setValue(int(Field::sshAuthModeRaw), QVariant::fromValue(value));
    }
    QString sshKeyPath() const { return value<QString>(int(Field::sshKeyPath)); }
    void setSshKeyPath(const QString &value)
    {
        setValue(int(Field::sshKeyPath), QVariant::fromValue(value));
    }
    std::optional<QByteArray> sshKeyFileBookmark() const
    {
        return optionalValue<QByteArray>(int(Field::sshKeyFileBookmark));
    }
    void setSshKeyFileBookmark(const std::optional<QByteArray> &value)
    {
        setOptionalValue(int(Field::sshKeyFileBookmark), value);
    }
    QString sshSecretPersistenceRaw() const
    {
        return value<QString>(int(Field::sshSecretPersistenceRaw));
    }
    void setSshSecretPersistenceRaw(const QString &value)
    {
        setValue(int(Field::sshSecretPersistenceRaw), QVariant::fromValue(value));
    }
    // The schema lets this relation be absent, so be ready for a null result.
    ConnectionGroup *group() const;
    void setGroup(ConnectionGroup *value);
    qint64 sortOrder() const { return value<qint64>(int(Field::sortOrder)); }
    // Stores the number as given; neither uniqueness nor a gap-free sequence is enforced here.
    void setSortOrder(qint64 value) { setValue(int(Field::sortOrder), QVariant::fromValue(value)); }
    QString themeID() const { return value<QString>(int(Field::themeID)); }
    void setThemeID(const QString &value)
    {
        setValue(int(Field::themeID), QVariant::fromValue(value));
    }
    // The schema default is true and the public constructor does not set it, so a connection that
    // should be hidden needs an explicit setExposeToAgents(false).
    bool exposeToAgents() const { return value<bool>(int(Field::exposeToAgents)); }
    void setExposeToAgents(bool value)
    {
        setValue(int(Field::exposeToAgents), QVariant::fromValue(value));
    }

    // Derived from the raw-text fields on every call; an unknown text reads as the
    // fallback case (postgres, require, sqlcipher, passphrase, password, keychain).
    DatabaseEngine engine() const;
    // Writes engineRaw only. Host, port and file path keep their values, so update them as well
    // when switching between a server and a file.
    void setEngine(DatabaseEngine engine);
    SSLMode sslMode() const;
    // Writes through setSslModeRaw, so the change is seen under the raw field, as with the other
    // typed setters.
    void setSSLMode(SSLMode mode);
    SQLiteCipher sqliteCipher() const;
    void setSQLiteCipher(SQLiteCipher cipher);
    // Undecodable text reads as no parameters at all; writing stores the compact JSON.
    SQLiteCipherParams sqliteCipherParams() const;
    void setSQLiteCipherParams(const SQLiteCipherParams &params);
    // This getter and the two after it are read-only views; change them with setSqliteKeyModeRaw,
    // setSshAuthModeRaw and setSshSecretPersistenceRaw.
    SQLiteKey::Mode sqliteKeyMode() const;
    SSHAuthMode sshAuthMode() const;
    SSHSecretPersistence sshSecretPersistence() const;

    // The file name of an SQLite database, else user@host:port.
    QString displayAddress() const;

Q_SIGNALS:
    // One signal per Field entry and none for derived values. To follow engine(), connect to
    // engineRawChanged; to follow displayAddress(), connect to the signals of engineRaw, filePath,
    // username, host and port.
    void idChanged();
    void nameChanged();
    void hostChanged();
    void portChanged();
    void databaseChanged();
    void usernameChanged();
    void sslModeRawChanged();
    void readOnlyChanged();
    void createdAtChanged();
    void lastUsedAtChanged();
    void engineRawChanged();
    void filePathChanged();
    void fileBookmarkChanged();
    void sqliteEncryptedChanged();
    void sqliteCipherRawChanged();
    void sqliteKeyModeRawChanged();
    void sqliteKeyFileBookmarkChanged();
    void sqliteCipherParamsJSONChanged();
    void sshEnabledChanged();
    void sshHostChanged();
    void sshPortChanged();
    void sshUsernameChanged();
    void sshAuthModeRawChanged();
    void sshKeyPathChanged();
    void sshKeyFileBookmarkChanged();
    void sshSecretPersistenceRawChanged();
    void groupChanged();
    void sortOrderChanged();
    void themeIDChanged();
    void exposeToAgentsChanged();

private:
    // Private because it leaves the fields unfilled; the schema's factory can call it since the
    // lambda stands inside a member function.
    Connection();
    // Receives a Field position as a plain int. Being private does not stop the base class from
    // reaching it through the virtual call.
    void emitFieldSignal(int index) override;
};

} // namespace vantorel
