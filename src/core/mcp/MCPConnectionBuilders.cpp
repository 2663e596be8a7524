/*
 * Turns validated agent requests to create or change connections into edits on store objects, and
 * into the approval text describing those edits. Creating goes through makeConnection, which
 * builds the object, joins it to a group, applies the SQLite and SSH parts and derives the secrets
 * last. Changing goes through applyPatch, which takes the same steps in the same order on an
 * existing connection. The summaries work out defaults and conditions on their own instead of
 * sharing the applying code, so a default or condition changed on one side has to be changed on
 * the other too. A summary of a patch compares it with the connection's current values, so it must
 * be made before the patch is applied.
 */
#include "MCPConnectionBuilders.h"

#include "AgentText.h"
#include "core/platform/BlankText.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainServices.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreError.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace vantorel::MCPConnectionBuilders {

namespace {

const QString kIndent = QStringLiteral("    ");
const QString kArrow = QStringLiteral(" \u2192 ");
// Secrets appear in the texts only through this suffix and the next, never by value.
const QString kWillBeStored = QStringLiteral(": will be stored in Keychain");
// The dots are fixed text, so they give away neither the secret nor its length.
const QString kChanged = QStringLiteral(": \u2022\u2022\u2022\u2022 changed");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Only a value not given becomes "?"; one given as an empty string stays empty.
QString givenOrQuestionMark(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("?"));
}

// Not given and empty count alike here, but a text of blanks alone still counts as text, because
// nothing is trimmed.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Not given stays not given, which is how appendChangeLine knows to skip the field; a fallback
// text here would show up as a change.
template<typename Enum>
std::optional<QString> rawText(const std::optional<Enum> &value)
{
    return value ? std::optional<QString>(rawValue(*value)) : std::nullopt;
}

std::optional<QString> boolTextOf(const std::optional<bool> &value)
{
    return value ? std::optional<QString>(boolText(*value)) : std::nullopt;
}

std::optional<QString> numberTextOf(const std::optional<qint64> &value)
{
    return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
}

// A plain bookmark: the key file's absolute path as bytes. A relative path or a missing file
// gives none.
std::optional<QByteArray> bookmarkOf(const QString &path)
{
    // isFile follows symbolic links and is false for a directory, so a link to a key file passes
    // and a folder does not.
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile())
        return std::nullopt;
    // The path is kept as given, with no links resolved. bookmarkedPath reverses this encoding, so
    // the two have to change together.
    return QFile::encodeName(path);
}

// No bookmark gives an empty text, which appendChangeLine shows as a dash.
QString bookmarkedPath(const std::optional<QByteArray> &bookmark)
{
    return bookmark ? QFile::decodeName(*bookmark) : QString();
}

// The key of an encrypted SQLite file a new connection keeps in the keychain.
std::optional<QString> sqliteKeyToStore(bool encrypted, const std::optional<MCPSQLiteSpec> &sqlite)
{
    // An unset key mode passes this test, so a passphrase given without a mode is stored. In key
    // file mode a passphrase is ignored.
    if (!encrypted || !sqlite || sqlite->keyMode == SQLiteKey::Mode::keyFile
        || !hasText(sqlite->passphrase))
        return std::nullopt;
    return sqlite->passphrase;
}

// The SSH password for password auth, else the key's passphrase; none when empty.
std::optional<QString> sshSecretOf(const MCPSSHSpec &ssh, SSHAuthMode mode)
{
    // Only the field that fits the mode is looked at: under key auth a given password is passed
    // over, and the result is none unless a key passphrase was given too.
    const std::optional<QString> &secret
        = mode == SSHAuthMode::password ? ssh.password : ssh.keyPassphrase;
    return hasText(secret) ? secret : std::nullopt;
}

// The entry is tied to the connection's id and not to its name, so a rename does not lose it.
SecretChangeSet::Change saving(const QString &service, const Connection &connection,
                               const QString &value)
{
    return {service, uuidText(connection.id()), value};
}

// A change without a value stands for a delete.
SecretChangeSet::Change deleting(const QString &service, const Connection &connection)
{
    return {service, uuidText(connection.id()), std::nullopt};
}

// Both the create summary and makeConnection take the port from here, so the port the user
// approves is the one stored.
qint64 defaultPort(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return 5432;
    case DatabaseEngine::mysql:
        return 3306;
    case DatabaseEngine::sqlite:
        return 0;
    case DatabaseEngine::clickhouse:
        return 8123;
    case DatabaseEngine::sqlserver:
        return 1433;
    }
    // Reached only for a value no case names. With no default label in the switch, compilers can
    // warn when an engine is added without a port.
    return 0;
}

// Adds a line only for a value that was given and differs from the old one, compared exactly and
// before any trimming. With an old host of "" and a new one of "db1" the line reads "host: — →
// db1"; with "db1" on both sides there is none.
void appendChangeLine(const QString &field, const QString &oldValue,
                      const std::optional<QString> &newValue, QStringList &lines)
{
    if (!newValue || *newValue == oldValue)
        return;
    lines.append(kIndent + field + QStringLiteral(": ")
                 + (oldValue.isEmpty() ? QStringLiteral("\u2014") : oldValue) + kArrow + *newValue);
}

void appendSQLiteCreateLines(const MCPConnectionSpec &spec, QStringList &lines)
{
    lines.append(kIndent + QStringLiteral("file: ") + givenOrQuestionMark(spec.filePath));
    // The comparison with true covers a flag not given as well as one given as false; neither
    // prints encryption lines.
    if (!spec.sqlite || spec.sqlite->encrypted != true)
        return;
    const MCPSQLiteSpec &sqlite = *spec.sqlite;
    lines.append(kIndent + QStringLiteral("encrypted (")
                 + rawValue(sqlite.cipher.value_or(SQLiteCipher::sqlcipher)) + u')');
    // The passphrase default agrees with sqliteKeyToStore, where an unset mode also lets the
    // passphrase be stored.
    const SQLiteKey::Mode mode = sqlite.keyMode.value_or(SQLiteKey::Mode::passphrase);
    lines.append(kIndent + QStringLiteral("key mode: ") + rawValue(mode));
    if (mode == SQLiteKey::Mode::keyFile && hasText(sqlite.keyPath))
        lines.append(kIndent + QStringLiteral("key file: ") + *sqlite.keyPath);
    // Encryption is known to be on at this point, hence the plain true. This is the test
    // storeSecrets applies, so the line announces exactly what will be returned for the keychain.
    if (sqliteKeyToStore(true, spec.sqlite))
        lines.append(kIndent + QStringLiteral("passphrase") + kWillBeStored);
}

void appendSSHCreateLines(const MCPSSHSpec &ssh, QStringList &lines)
{
    if (ssh.enabled != true)
        return;
    // A missing user name leaves nothing before the "@", while a missing host or auth mode shows
    // as "?".
    lines.append(kIndent + QStringLiteral("ssh: ") + ssh.username.value_or(QString()) + u'@'
                 + givenOrQuestionMark(ssh.host) + QStringLiteral(" (")
                 + rawText(ssh.authMode).value_or(QStringLiteral("?")) + u')');
    if (ssh.port)
        lines.append(kIndent + QStringLiteral("ssh port: ") + QString::number(*ssh.port));
    // storeSecrets asks the same questions of the finished connection. Here unset fields are
    // filled in by hand, as keychain and password, so these fallbacks need to match what a new
    // Connection starts with.
    if (ssh.secretPersistence.value_or(SSHSecretPersistence::keychain)
            == SSHSecretPersistence::keychain
        && sshSecretOf(ssh, ssh.authMode.value_or(SSHAuthMode::password)))
        lines.append(kIndent + QStringLiteral("ssh secret") + kWillBeStored);
}

void appendNetworkCreateLines(const MCPConnectionSpec &spec, QStringList &lines)
{
    // A spec for "app" on "db1", database "sales", engine postgres and no port reads
    // "app@db1:5432/sales".
    const qint64 port = spec.port.value_or(defaultPort(spec.engine));
    lines.append(kIndent + givenOrQuestionMark(spec.username) + u'@'
                 + givenOrQuestionMark(spec.host) + u':' + QString::number(port) + u'/'
                 + givenOrQuestionMark(spec.database));
    // The fallbacks, prefer and read-only, are those makeConnection passes to the constructor.
    lines.append(kIndent + QStringLiteral("ssl: ")
                 + rawValue(spec.sslMode.value_or(SSLMode::prefer))
                 + QStringLiteral(" \u00B7 read-only: ") + boolText(spec.readOnly.value_or(true)));
    if (hasText(spec.password))
        lines.append(kIndent + QStringLiteral("password") + kWillBeStored);
    if (spec.ssh)
        appendSSHCreateLines(*spec.ssh, lines);
}

// What a patch's SQLite object changes, when it changes anything (only for an SQLite result
// with the encryption flag given).
void appendSQLiteChangeLines(const MCPConnectionPatch &patch, DatabaseEngine engine,
                             const Connection &connection, QStringList &lines)
{
    // The engine is the one the connection will have after the patch, not necessarily its present
    // one. applySQLite turns back on the same three conditions.
    if (engine != DatabaseEngine::sqlite || !patch.sqlite || !patch.sqlite->encrypted)
        return;
    const MCPSQLiteSpec &sqlite = *patch.sqlite;
    appendChangeLine(QStringLiteral("sqlite.encrypted"), boolText(connection.sqliteEncrypted()),
                     boolTextOf(sqlite.encrypted), lines);
    // Switching encryption off ends the list, because applySQLite then leaves the cipher and key
    // settings alone.
    if (!*sqlite.encrypted)
        return;
    appendChangeLine(QStringLiteral("sqlite.cipher"), connection.sqliteCipherRaw(),
                     rawText(sqlite.cipher), lines);
    appendChangeLine(QStringLiteral("sqlite.key_mode"), connection.sqliteKeyModeRaw(),
                     rawText(sqlite.keyMode), lines);
    // The path counts only when this same patch names key file mode; a connection already in that
    // mode is not enough. applySQLite has the same rule.
    if (sqlite.keyMode == SQLiteKey::Mode::keyFile && hasText(sqlite.keyPath))
        appendChangeLine(QStringLiteral("sqlite.key_file"),
                         bookmarkedPath(connection.sqliteKeyFileBookmark()), sqlite.keyPath, lines);
}

// What a patch's SSH object changes, field by field.
QStringList sshChangeLines(const MCPSSHSpec &ssh, DatabaseEngine engine,
                           const Connection &connection)
{
    // Covers the settings only. A new SSH password or key passphrase is reported by
    // appendSecretChangeLines, without its value.
    QStringList lines;
    const auto append = [&lines](const QString &field, const QString &oldValue,
                                 const std::optional<QString> &newValue) {
        appendChangeLine(field, oldValue, newValue, lines);
    };
    if (engine == DatabaseEngine::sqlite) {
        // An SQLite connection takes no tunnel: the object only switches it off.
        append(QStringLiteral("ssh.enabled"), boolText(connection.sshEnabled()), boolText(false));
        return lines;
    }
    append(QStringLiteral("ssh.enabled"), boolText(connection.sshEnabled()),
           boolTextOf(ssh.enabled));
    append(QStringLiteral("ssh.host"), connection.sshHost(), ssh.host);
    // Comparing ports as text is exact, since equal numbers always give equal digits.
    append(QStringLiteral("ssh.port"), QString::number(connection.sshPort()),
           numberTextOf(ssh.port));
    append(QStringLiteral("ssh.username"), connection.sshUsername(), ssh.username);
    append(QStringLiteral("ssh.auth_mode"), connection.sshAuthModeRaw(), rawText(ssh.authMode));
    // An empty key path is ignored when applied.
    append(QStringLiteral("ssh.key_path"), connection.sshKeyPath(),
           hasText(ssh.keyPath) ? ssh.keyPath : std::nullopt);
    append(QStringLiteral("ssh.secret_persistence"), connection.sshSecretPersistenceRaw(),
           rawText(ssh.secretPersistence));
    return lines;
}

void appendSecretChangeLines(const MCPConnectionPatch &patch, DatabaseEngine engine,
                             QStringList &lines)
{
    // Clearing wins over a password or passphrase in the same patch, as it does in patchSecrets.
    if (patch.clearPassword == true) {
        lines.append(kIndent + QStringLiteral("password: cleared"));
    } else {
        if (hasText(patch.password))
            lines.append(kIndent + QStringLiteral("password") + kChanged);
        // The key of an SQLite file is what replaces the stored secret there.
        if (engine == DatabaseEngine::sqlite && patch.sqlite && hasText(patch.sqlite->passphrase))
            lines.append(kIndent + QStringLiteral("passphrase") + kChanged);
    }
    // The SSH secret follows the same precedence: when it is cleared, a new one in the patch is
    // not mentioned.
    if (patch.clearSshSecret == true)
        lines.append(kIndent + QStringLiteral("ssh secret: cleared"));
    else if (patch.ssh && (hasText(patch.ssh->password) || hasText(patch.ssh->keyPassphrase)))
        lines.append(kIndent + QStringLiteral("ssh secret") + kChanged);
}

// Sets just the fields given and does not check them: blank texts and ports out of range must have
// been refused by the patch's validate.
void applyFields(const MCPConnectionPatch &patch, Connection &connection)
{
    if (patch.name)
        connection.setName(trimmedOfBlanks(*patch.name));
    // Has to happen before the SQLite, SSH and secret steps of applyPatch, which all go by the
    // connection's engine and so must see the new one.
    if (patch.engine)
        connection.setEngine(*patch.engine);
    if (patch.readOnly)
        connection.setReadOnly(*patch.readOnly);
    if (patch.exposeToAgents)
        connection.setExposeToAgents(*patch.exposeToAgents);
    if (patch.host)
        connection.setHost(trimmedOfBlanks(*patch.host));
    if (patch.port)
        connection.setPort(*patch.port);
    if (patch.database)
        connection.setDatabase(trimmedOfBlanks(*patch.database));
    if (patch.username)
        connection.setUsername(trimmedOfBlanks(*patch.username));
    if (patch.sslMode)
        connection.setSSLMode(*patch.sslMode);
    if (patch.filePath)
        connection.setFilePath(trimmedOfBlanks(*patch.filePath));
}

// Reads the engine, tunnel state, persistence and auth mode from the connection as already
// patched, so it must run after the other steps of applyPatch.
QList<SecretChangeSet::Change> patchSecrets(const MCPConnectionPatch &patch,
                                            const Connection &connection)
{
    QList<SecretChangeSet::Change> changes;
    if (patch.clearPassword == true) {
        changes.append(deleting(KeychainServices::connection, connection));
    } else if (connection.engine() == DatabaseEngine::sqlite) {
        // The file's passphrase goes under the same service and id a password would use, so a
        // connection has one such entry whatever its engine.
        if (patch.sqlite && hasText(patch.sqlite->passphrase))
            changes.append(
                saving(KeychainServices::connection, connection, *patch.sqlite->passphrase));
    } else if (hasText(patch.password)) {
        changes.append(saving(KeychainServices::connection, connection, *patch.password));
    }
    // A delete depends on neither the tunnel being on nor the persistence mode, so a secret can
    // still be removed once the tunnel is off.
    if (patch.clearSshSecret == true) {
        changes.append(deleting(KeychainServices::ssh, connection));
    } else if (patch.ssh && connection.sshEnabled()
               && connection.sshSecretPersistence() == SSHSecretPersistence::keychain) {
        // The auth mode comes from the connection because a patch may give a new secret and no
        // mode: for a connection in key auth, the key passphrase is then the one taken.
        if (const auto secret = sshSecretOf(*patch.ssh, connection.sshAuthMode()))
            changes.append(saving(KeychainServices::ssh, connection, *secret));
    }
    return changes;
}

void applySQLite(const std::optional<MCPSQLiteSpec> &sqlite, DatabaseEngine engine,
                 Connection &connection)
{
    // Without the encryption flag the whole object has no effect, even when it gives a cipher or
    // key mode.
    if (engine != DatabaseEngine::sqlite || !sqlite || !sqlite->encrypted)
        return;
    // The cipher, key mode and bookmark stay as they were, ready if encryption is switched on
    // again.
    if (!*sqlite->encrypted) {
        connection.setSqliteEncrypted(false);
        return;
    }
    connection.setSqliteEncrypted(true);
    if (sqlite->cipher)
        connection.setSQLiteCipher(*sqlite->cipher);
    // A key path given without a key mode is ignored from here on.
    if (!sqlite->keyMode)
        return;
    connection.setSqliteKeyModeRaw(rawValue(*sqlite->keyMode));
    if (*sqlite->keyMode == SQLiteKey::Mode::keyFile && hasText(sqlite->keyPath))
        connection.setSqliteKeyFileBookmark(bookmarkOf(*sqlite->keyPath));
}

void applySSH(const std::optional<MCPSSHSpec> &ssh, DatabaseEngine engine, Connection &connection)
{
    // Comes before the test for a missing object, so creating an SQLite connection switches the
    // tunnel off even when the spec has no SSH part.
    if (engine == DatabaseEngine::sqlite) {
        connection.setSshEnabled(false);
        return;
    }
    if (!ssh)
        return;
    if (ssh->enabled)
        connection.setSshEnabled(*ssh->enabled);
    if (ssh->host)
        connection.setSshHost(trimmedOfBlanks(*ssh->host));
    if (ssh->port)
        connection.setSshPort(*ssh->port);
    if (ssh->username)
        connection.setSshUsername(trimmedOfBlanks(*ssh->username));
    // Must be set before the key path is handled below, where the connection's mode decides
    // whether the bookmark is renewed.
    if (ssh->authMode)
        connection.setSshAuthModeRaw(rawValue(*ssh->authMode));
    if (ssh->secretPersistence)
        connection.setSshSecretPersistenceRaw(rawValue(*ssh->secretPersistence));
    // Leaves both the stored key path and its bookmark untouched when no new path is given.
    if (!hasText(ssh->keyPath))
        return;
    connection.setSshKeyPath(*ssh->keyPath);
    // A new key path renews the bookmark whenever the tunnel ends up in key auth, so the
    // tunnel never goes on opening the old key.
    if (connection.sshAuthMode() == SSHAuthMode::key)
        connection.setSshKeyFileBookmark(bookmarkOf(*ssh->keyPath));
}

// Works from the finished connection and takes only the secret texts from the spec, so it needs
// applySQLite and applySSH to have run.
QList<SecretChangeSet::Change> storeSecrets(const MCPConnectionSpec &spec,
                                            const Connection &connection)
{
    QList<SecretChangeSet::Change> changes;
    if (connection.engine() == DatabaseEngine::sqlite) {
        if (const auto key = sqliteKeyToStore(connection.sqliteEncrypted(), spec.sqlite))
            changes.append(saving(KeychainServices::connection, connection, *key));
    } else if (hasText(spec.password)) {
        changes.append(saving(KeychainServices::connection, connection, *spec.password));
    }
    // For SQLite this adds nothing, because applySSH has switched the tunnel off.
    if (connection.sshEnabled()
        && connection.sshSecretPersistence() == SSHSecretPersistence::keychain && spec.ssh) {
        if (const auto secret = sshSecretOf(*spec.ssh, connection.sshAuthMode()))
            changes.append(saving(KeychainServices::ssh, connection, *secret));
    }
    return changes;
}

} // namespace

// Works from the spec alone, so it can be shown without a Connection or a context having been
// touched.
QString createSummary(const MCPConnectionSpec &spec)
{
    QStringList lines {QStringLiteral("\u2022 ") + spec.name + QStringLiteral("  [")
                       + rawValue(spec.engine) + u']'};
    if (spec.engine == DatabaseEngine::sqlite)
        appendSQLiteCreateLines(spec, lines);
    else
        appendNetworkCreateLines(spec, lines);
    // Only the departure from the default is mentioned; not given means exposed, as in
    // makeConnection.
    if (spec.exposeToAgents == false)
        lines.append(kIndent + QStringLiteral("expose_to_agents: false"));
    if (hasText(spec.group))
        lines.append(kIndent + QStringLiteral("group: ") + *spec.group);
    return lines.join(u'\n');
}

BuiltConnection makeConnection(const MCPConnectionSpec &spec, ModelContext &context)
{
    // Texts not given become empty, and all are trimmed here, which the summary does not do. The
    // new object is handed to the caller in the result.
    auto *connection = new Connection(
        trimmedOfBlanks(spec.name), spec.engine, trimmedOfBlanks(spec.host.value_or(QString())),
        spec.port.value_or(defaultPort(spec.engine)),
        trimmedOfBlanks(spec.database.value_or(QString())),
        trimmedOfBlanks(spec.username.value_or(QString())), spec.sslMode.value_or(SSLMode::prefer),
        spec.readOnly.value_or(true), trimmedOfBlanks(spec.filePath.value_or(QString())));
    connection->setExposeToAgents(spec.exposeToAgents.value_or(true));
    // The blank check matters: findOrCreateGroup does not refuse an empty name and would create a
    // group called "".
    if (spec.group && !trimmedOfBlanks(*spec.group).isEmpty())
        findOrCreateGroup(*spec.group, context)->addConnection(connection);
    applySQLite(spec.sqlite, spec.engine, *connection);
    applySSH(spec.ssh, spec.engine, *connection);
    // Comes last because the choice of secrets depends on the encryption flag, tunnel state and
    // auth mode the two calls above have set.
    return {connection, storeSecrets(spec, *connection)};
}

ConnectionGroup *findOrCreateGroup(const QString &name, ModelContext &context)
{
    const QString wanted = trimmedOfBlanks(name);
    QList<ConnectionGroup *> groups;
    // With nothing read, the search below finds no match and a new group with sort order 0 is
    // made; the error does not reach the caller.
    try {
        groups = context.fetch<ConnectionGroup>();
    } catch (const StoreError &) {
        // An unreadable store counts as one without groups.
    }
    // A default QCollator compares by the current locale's rules, so which names count as equal
    // beyond letter case can depend on the locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (ConnectionGroup *group : std::as_const(groups)) {
        if (collator.compare(group->name(), wanted) == 0)
            return group;
    }
    // Puts the new group after the existing ones: sort orders 0, 1 and 4 give 5, and no groups at
    // all give 0.
    qint64 sortOrder = 0;
    for (const ConnectionGroup *group : std::as_const(groups))
        sortOrder = std::max(sortOrder, group->sortOrder() + 1);
    auto *group = new ConnectionGroup(wanted, sortOrder);
    context.insert(group);
    return group;
}

QString changeSummary(const MCPConnectionPatch &patch, const Connection &connection)
{
    // The engine after the patch decides which SQLite, SSH and secret lines apply, just as
    // applyPatch reads the engine only after setting it.
    const DatabaseEngine engine = patch.engine.value_or(connection.engine());
    QStringList lines;
    appendChangeLine(QStringLiteral("name"), connection.name(), patch.name, lines);
    appendChangeLine(QStringLiteral("engine"), connection.engineRaw(), rawText(patch.engine),
                     lines);
    appendChangeLine(QStringLiteral("host"), connection.host(), patch.host, lines);
    if (patch.port && *patch.port != connection.port())
        lines.append(kIndent + QStringLiteral("port: ") + QString::number(connection.port())
                     + kArrow + QString::number(*patch.port));
    appendChangeLine(QStringLiteral("database"), connection.database(), patch.database, lines);
    appendChangeLine(QStringLiteral("username"), connection.username(), patch.username, lines);
    appendChangeLine(QStringLiteral("ssl_mode"), connection.sslModeRaw(), rawText(patch.sslMode),
                     lines);
    appendChangeLine(QStringLiteral("file_path"), connection.filePath(), patch.filePath, lines);
    if (patch.readOnly && *patch.readOnly != connection.readOnly())
        lines.append(kIndent + QStringLiteral("read_only: ") + boolText(connection.readOnly())
                     + kArrow + boolText(*patch.readOnly));
    if (patch.exposeToAgents && *patch.exposeToAgents != connection.exposeToAgents())
        lines.append(kIndent + QStringLiteral("expose_to_agents: ")
                     + boolText(connection.exposeToAgents()) + kArrow
                     + boolText(*patch.exposeToAgents));
    // Printed whenever a group is given, without the old name and without checking that it
    // differs.
    if (patch.group)
        // A blank name ungroups the connection, and the line says so.
        lines.append(
            kIndent + QStringLiteral("group") + kArrow
            + (AgentText::isBlank(patch.group) ? QStringLiteral("Ungrouped") : *patch.group));
    appendSQLiteChangeLines(patch, engine, connection, lines);
    appendSecretChangeLines(patch, engine, lines);
    // The "ssh: updated" line appears once a host, flag or auth mode is given, even if it equals
    // the current value; then it may stand with no detail lines under it.
    if (patch.ssh) {
        const QStringList sshLines = sshChangeLines(*patch.ssh, engine, connection);
        if (patch.ssh->host || patch.ssh->enabled || patch.ssh->authMode || !sshLines.isEmpty())
            lines.append(kIndent + QStringLiteral("ssh: updated"));
        lines.append(sshLines);
    }
    // Reached, for example, by a patch that only repeats the connection's present name and port.
    if (lines.isEmpty())
        lines.append(kIndent + QStringLiteral("(no field changes)"));
    // The name is the one before the patch, and the first eight characters of the id tell apart
    // connections that share it.
    return QStringLiteral("\u2022 ") + connection.name() + QStringLiteral("  [")
        + uuidText(connection.id()).left(8) + QStringLiteral("]\n") + lines.join(u'\n');
}

// The fields go first because they may change the engine, and the secrets last because they depend
// on everything set before them. The caller gets the keychain changes back and has to carry them
// out.
QList<SecretChangeSet::Change> applyPatch(const MCPConnectionPatch &patch, Connection &connection,
                                          ModelContext &context)
{
    applyFields(patch, connection);
    // A group not given keeps the membership as it is; a blank one takes the connection out of its
    // group.
    if (patch.group) {
        if (AgentText::isBlank(patch.group))
            connection.setGroup(nullptr);
        else
            findOrCreateGroup(*patch.group, context)->addConnection(&connection);
    }
    if (patch.sqlite)
        applySQLite(patch.sqlite, connection.engine(), connection);
    // The guard is needed, as applySSH acts for SQLite even without an object: a patch with no SSH
    // part must leave the tunnel settings alone.
    if (patch.ssh)
        applySSH(patch.ssh, connection.engine(), connection);
    return patchSecrets(patch, connection);
}

QString approvalTitle(MCPApprovalCenter::Kind kind, qsizetype count)
{
    QString verb;
    switch (kind) {
    case MCPApprovalCenter::Kind::create:
        verb = QStringLiteral("Create");
        break;
    case MCPApprovalCenter::Kind::update:
        verb = QStringLiteral("Modify");
        break;
    case MCPApprovalCenter::Kind::remove:
        verb = QStringLiteral("Delete");
        break;
    }
    // Only a count of exactly 1 takes the singular, so 0 reads "0 connections".
    return verb + u' ' + QString::number(count) + QStringLiteral(" connection")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

// Must be made while the connection still exists, since it reads the name, engine and address from
// it.
QString deletionLine(const Connection &connection)
{
    return QStringLiteral("\u2022 ") + connection.name() + QStringLiteral("  (")
        + connection.engineRaw() + QStringLiteral(", ") + connection.displayAddress() + u')';
}

} // namespace vantorel::MCPConnectionBuilders
