/*
 * Holds the editable state of a connection form in one QObject, so that several views and rules
 * can work on the same values. Data enters through a setter, passes the equality check in assign,
 * is stored, and is then announced by an argument-free signal, upon which listeners read the
 * getter. That check also ends loops between a view and this object. Fields are independent: a
 * combination such as port and portParses can be briefly inconsistent between two setter calls,
 * and listeners must tolerate that.
 */
#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/store/ConnectionEnums.h"
#include "core/store/SQLiteCipher.h"
#include "core/store/SQLiteCipherParams.h"
#include "core/store/SQLiteKey.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// Every value a connection form edits, owned by the form's host. Views read and write it; each
// setter signals only when the value really changes, so views never echo their own writes.
class ConnectionFormValues : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionFormValues(QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &value);
    QString host() const { return m_host; }
    void setHost(const QString &value);
    // A 64-bit number can hold entries beyond 65535 as typed, so they can be reported as out of
    // range instead of wrapping into a valid port.
    qint64 port() const { return m_port; }
    void setPort(qint64 value);
    // False while the port field shows text that is not a number (port keeps the last one).
    bool portParses() const { return m_portParses; }
    // Whoever parses the field's text must set this back to true once it is a number again, or the
    // port stays refused even when its value is in range.
    void setPortParses(bool value);
    QString database() const { return m_database; }
    void setDatabase(const QString &value);
    QString username() const { return m_username; }
    void setUsername(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    SSLMode sslMode() const { return m_sslMode; }
    void setSslMode(SSLMode value);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool value);
    QString themeID() const { return m_themeID; }
    void setThemeID(const QString &value);
    // No value means that no group is selected.
    std::optional<QUuid> selectedGroupID() const { return m_selectedGroupID; }
    void setSelectedGroupID(const std::optional<QUuid> &value);

    DatabaseEngine engine() const { return m_engine; }
    void setEngine(DatabaseEngine value);
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &value);

    bool sqliteEncrypted() const { return m_sqliteEncrypted; }
    void setSqliteEncrypted(bool value);
    SQLiteCipher sqliteCipher() const { return m_sqliteCipher; }
    void setSqliteCipher(SQLiteCipher value);
    SQLiteKey::Mode sqliteKeyMode() const { return m_sqliteKeyMode; }
    void setSqliteKeyMode(SQLiteKey::Mode value);
    QString sqliteSecret() const { return m_sqliteSecret; }
    void setSqliteSecret(const QString &value);
    QString sqliteKeyFilePath() const { return m_sqliteKeyFilePath; }
    void setSqliteKeyFilePath(const QString &value);
    // Returns a copy: to change one parameter, take the copy, edit it and pass it to
    // setSqliteParams, which then signals.
    SQLiteCipherParams sqliteParams() const { return m_sqliteParams; }
    void setSqliteParams(const SQLiteCipherParams &value);

    bool sshEnabled() const { return m_sshEnabled; }
    void setSshEnabled(bool value);
    QString sshHost() const { return m_sshHost; }
    void setSshHost(const QString &value);
    qint64 sshPort() const { return m_sshPort; }
    void setSshPort(qint64 value);
    bool sshPortParses() const { return m_sshPortParses; }
    void setSshPortParses(bool value);
    QString sshUsername() const { return m_sshUsername; }
    void setSshUsername(const QString &value);
    SSHAuthMode sshAuthMode() const { return m_sshAuthMode; }
    void setSshAuthMode(SSHAuthMode value);
    QString sshSecret() const { return m_sshSecret; }
    void setSshSecret(const QString &value);
    QString sshKeyPath() const { return m_sshKeyPath; }
    void setSshKeyPath(const QString &value);
    SSHSecretPersistence sshPersistence() const { return m_sshPersistence; }
    void setSshPersistence(SSHSecretPersistence value);

signals:
    // The signals carry no value; a slot reads the getter, which already returns the new one
    // because assign stores before it emits.
    void nameChanged();
    void hostChanged();
    void portChanged();
    void portParsesChanged();
    void databaseChanged();
    void usernameChanged();
    void passwordChanged();
    void sslModeChanged();
    void readOnlyChanged();
    void themeIDChanged();
    void selectedGroupIDChanged();
    void engineChanged();
    void filePathChanged();
    void sqliteEncryptedChanged();
    void sqliteCipherChanged();
    void sqliteKeyModeChanged();
    void sqliteSecretChanged();
    void sqliteKeyFilePathChanged();
    void sqliteParamsChanged();
    void sshEnabledChanged();
    void sshHostChanged();
    void sshPortChanged();
    void sshPortParsesChanged();
    void sshUsernameChanged();
    void sshAuthModeChanged();
    void sshSecretChanged();
    void sshKeyPathChanged();
    void sshPersistenceChanged();

private:
    // T is deduced from both the field and the value, so the two must have exactly the same type,
    // and that type needs equality and assignment.
    template<typename T>
    void assign(T &field, const T &value, void (ConnectionFormValues::*changed)())
    {
        // Stops feedback: with the port at 5432, setPort(3306) stores and signals; a view that
        // answers with setPort(3306) ends here.
        if (field == value)
            return;
        // Must come before the signal, since directly connected slots run inside the emit and
        // would otherwise read the old value.
        field = value;
        emit(this->*changed)();
    }

    QString m_name;
    QString m_host = QStringLiteral("localhost");
    // Fits the default engine below, as 5432 is the standard PostgreSQL port; change the two
    // together.
    qint64 m_port = 5432;
    // Starts true because the initial port is a real number; false would make an untouched form
    // report a port error.
    bool m_portParses = true;
    QString m_database;
    QString m_username;
    QString m_password;
    SSLMode m_sslMode = SSLMode::prefer;
    bool m_readOnly = false;
    QString m_themeID = QStringLiteral("default");
    std::optional<QUuid> m_selectedGroupID;
    DatabaseEngine m_engine = DatabaseEngine::postgres;
    QString m_filePath;
    bool m_sqliteEncrypted = false;
    SQLiteCipher m_sqliteCipher = SQLiteCipher::sqlcipher;
    SQLiteKey::Mode m_sqliteKeyMode = SQLiteKey::Mode::passphrase;
    QString m_sqliteSecret;
    QString m_sqliteKeyFilePath;
    SQLiteCipherParams m_sqliteParams;
    bool m_sshEnabled = false;
    QString m_sshHost;
    // The standard SSH port, so a tunnel on the usual port needs no entry.
    qint64 m_sshPort = 22;
    bool m_sshPortParses = true;
    QString m_sshUsername;
    SSHAuthMode m_sshAuthMode = SSHAuthMode::password;
    QString m_sshSecret;
    QString m_sshKeyPath;
    SSHSecretPersistence m_sshPersistence = SSHSecretPersistence::keychain;
};

} // namespace vantorel
