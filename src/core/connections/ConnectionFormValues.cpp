/*
 * Stores edits to a connection form and announces the ones that differ. Every setter hands its
 * field, the new value and the matching signal to the assign template in the header, which
 * compares, writes and then emits. The field and signal must belong together: a wrong pairing
 * still compiles, since all the signals share one signature, but leaves listeners of the changed
 * value uninformed. Nothing is validated and no setter touches a second field, so related values
 * have to be set by the caller one after the other.
 */
#include "ConnectionFormValues.h"

namespace vantorel {

// Starting values come from the member initializers and raise no signal, so a listener connected
// later has to read the getters once itself.
ConnectionFormValues::ConnectionFormValues(QObject *parent) : QObject(parent) { }

void ConnectionFormValues::setName(const QString &value)
{
    assign(m_name, value, &ConnectionFormValues::nameChanged);
}

void ConnectionFormValues::setHost(const QString &value)
{
    assign(m_host, value, &ConnectionFormValues::hostChanged);
}

void ConnectionFormValues::setPort(qint64 value)
{
    // Accepts out-of-range numbers such as 70000; ConnectionFormRules::portReason turns them into
    // a message.
    assign(m_port, value, &ConnectionFormValues::portChanged);
}

void ConnectionFormValues::setPortParses(bool value)
{
    // Leaves the port untouched, so the two setters are called separately and a slot on the first
    // signal still sees the other value as it was.
    assign(m_portParses, value, &ConnectionFormValues::portParsesChanged);
}

void ConnectionFormValues::setDatabase(const QString &value)
{
    assign(m_database, value, &ConnectionFormValues::databaseChanged);
}

void ConnectionFormValues::setUsername(const QString &value)
{
    assign(m_username, value, &ConnectionFormValues::usernameChanged);
}

void ConnectionFormValues::setPassword(const QString &value)
{
    // QString treats null and empty as equal, so clearing an already empty text raises no signal.
    assign(m_password, value, &ConnectionFormValues::passwordChanged);
}

void ConnectionFormValues::setSslMode(SSLMode value)
{
    assign(m_sslMode, value, &ConnectionFormValues::sslModeChanged);
}

void ConnectionFormValues::setReadOnly(bool value)
{
    assign(m_readOnly, value, &ConnectionFormValues::readOnlyChanged);
}

void ConnectionFormValues::setThemeID(const QString &value)
{
    assign(m_themeID, value, &ConnectionFormValues::themeIDChanged);
}

void ConnectionFormValues::setSelectedGroupID(const std::optional<QUuid> &value)
{
    // Two empty optionals are equal, so clearing twice signals once at most; going from empty to
    // an id, or between two ids, does signal.
    assign(m_selectedGroupID, value, &ConnectionFormValues::selectedGroupIDChanged);
}

void ConnectionFormValues::setEngine(DatabaseEngine value)
{
    // Changes the engine alone: a port of 5432 remains 5432 after a switch to mysql unless the
    // caller sets it too.
    assign(m_engine, value, &ConnectionFormValues::engineChanged);
}

void ConnectionFormValues::setFilePath(const QString &value)
{
    assign(m_filePath, value, &ConnectionFormValues::filePathChanged);
}

void ConnectionFormValues::setSqliteEncrypted(bool value)
{
    assign(m_sqliteEncrypted, value, &ConnectionFormValues::sqliteEncryptedChanged);
}

void ConnectionFormValues::setSqliteCipher(SQLiteCipher value)
{
    assign(m_sqliteCipher, value, &ConnectionFormValues::sqliteCipherChanged);
}

void ConnectionFormValues::setSqliteKeyMode(SQLiteKey::Mode value)
{
    assign(m_sqliteKeyMode, value, &ConnectionFormValues::sqliteKeyModeChanged);
}

void ConnectionFormValues::setSqliteSecret(const QString &value)
{
    assign(m_sqliteSecret, value, &ConnectionFormValues::sqliteSecretChanged);
}

void ConnectionFormValues::setSqliteKeyFilePath(const QString &value)
{
    assign(m_sqliteKeyFilePath, value, &ConnectionFormValues::sqliteKeyFilePathChanged);
}

void ConnectionFormValues::setSqliteParams(const SQLiteCipherParams &value)
{
    // The parameters are compared as a whole with their own equality operator, so one signal
    // covers a change to any part that operator compares.
    assign(m_sqliteParams, value, &ConnectionFormValues::sqliteParamsChanged);
}

void ConnectionFormValues::setSshEnabled(bool value)
{
    // Switching the tunnel off keeps host, user, secret and key path, so switching it on again
    // finds them unchanged.
    assign(m_sshEnabled, value, &ConnectionFormValues::sshEnabledChanged);
}

void ConnectionFormValues::setSshHost(const QString &value)
{
    assign(m_sshHost, value, &ConnectionFormValues::sshHostChanged);
}

void ConnectionFormValues::setSshPort(qint64 value)
{
    assign(m_sshPort, value, &ConnectionFormValues::sshPortChanged);
}

void ConnectionFormValues::setSshPortParses(bool value)
{
    assign(m_sshPortParses, value, &ConnectionFormValues::sshPortParsesChanged);
}

void ConnectionFormValues::setSshUsername(const QString &value)
{
    assign(m_sshUsername, value, &ConnectionFormValues::sshUsernameChanged);
}

void ConnectionFormValues::setSshAuthMode(SSHAuthMode value)
{
    assign(m_sshAuthMode, value, &ConnectionFormValues::sshAuthModeChanged);
}

void ConnectionFormValues::setSshSecret(const QString &value)
{
    assign(m_sshSecret, value, &ConnectionFormValues::sshSecretChanged);
}

void ConnectionFormValues::setSshKeyPath(const QString &value)
{
    assign(m_sshKeyPath, value, &ConnectionFormValues::sshKeyPathChanged);
}

void ConnectionFormValues::setSshPersistence(SSHSecretPersistence value)
{
    assign(m_sshPersistence, value, &ConnectionFormValues::sshPersistenceChanged);
}

} // namespace vantorel
