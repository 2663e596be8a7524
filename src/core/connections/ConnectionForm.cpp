/*
 * Runs the form that creates, edits and tests a connection. The values live in a separate object
 * whose change signals both announce form changes and discard test results that no longer fit; one
 * chain of rules decides whether the form may be saved or tested. A save writes the keychain first
 * and the store second, undoing the keychain part if the store part fails. A test works on a
 * throwaway connection and carries a cancellation token that decides whether its result may still
 * be shown. Both run as coroutines that hold the form weakly, so it can be destroyed while they
 * wait.
 */
#include "ConnectionForm.h"

#include "ConnectionFormRules.h"
#include "core/drivers/ssh/OpenSSHProcessTunnel.h"
#include "core/platform/Background.h"
#include "core/platform/BlankText.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"
#include "core/sessions/ConnectionOpener.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreDiagnostics.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace vantorel {

namespace {

const QString kCouldNotConnect = QStringLiteral("Couldn't connect to the database.");
const QString kConnectionGone = QStringLiteral("The connection no longer exists.");

QString refusedArgument(const QString &what)
{
    return QStringLiteral("The %1 must not start with \"-\" or contain spaces, control or "
                          "invisible characters.")
        .arg(what);
}

// Keychain calls block on the secret service; one worker keeps them off the main thread and
// in the order they were asked for.
QThreadPool &secretPool()
{
    static QThreadPool pool;
    // Initialising this second static configures the pool exactly once, before any caller gets it,
    // even if the first calls race.
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("vantorel.connectionform.keychain"));
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// A stored secret, or none when it is missing or cannot be read.
QCoro::Task<std::optional<QString>> readStoredSecret(QString service, QString account)
{
    // The lambda owns its copies of both texts, so the worker does not depend on this coroutine's
    // frame.
    QFuture<std::optional<QString>> read = runInBackground(
        secretPool(),
        [service = std::move(service), account = std::move(account)]() -> std::optional<QString> {
            try {
                return KeychainStore::readSecret(service, account);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
    co_return co_await read;
}

// The fields a save writes into an edited connection, kept to put back after a failed save.
struct WrittenFields
{
    // Covers every field that applyFields writes, including those set through applySQLiteSettings
    // and applySSHSettings. A field added there must be added here and in restore, or a failed
    // save leaves its new value in the connection. Enum settings are held in their raw form, so
    // they go back exactly as they were.
    explicit WrittenFields(const Connection &c)
        : name(c.name()),
          engineRaw(c.engineRaw()),
          filePath(c.filePath()),
          host(c.host()),
          port(c.port()),
          database(c.database()),
          username(c.username()),
          sslModeRaw(c.sslModeRaw()),
          readOnly(c.readOnly()),
          group(c.group()),
          themeID(c.themeID()),
          sqliteEncrypted(c.sqliteEncrypted()),
          sqliteCipherRaw(c.sqliteCipherRaw()),
          sqliteKeyModeRaw(c.sqliteKeyModeRaw()),
          sqliteCipherParamsJSON(c.sqliteCipherParamsJSON()),
          sqliteKeyFileBookmark(c.sqliteKeyFileBookmark()),
          sshEnabled(c.sshEnabled()),
          sshHost(c.sshHost()),
          sshPort(c.sshPort()),
          sshUsername(c.sshUsername()),
          sshAuthModeRaw(c.sshAuthModeRaw()),
          sshKeyPath(c.sshKeyPath()),
          sshKeyFileBookmark(c.sshKeyFileBookmark()),
          sshSecretPersistenceRaw(c.sshSecretPersistenceRaw())
    { }

    void restore(Connection &c) const
    {
        c.setName(name);
        c.setEngineRaw(engineRaw);
        c.setFilePath(filePath);
        c.setHost(host);
        c.setPort(port);
        c.setDatabase(database);
        c.setUsername(username);
        c.setSslModeRaw(sslModeRaw);
        c.setReadOnly(readOnly);
        c.setGroup(group);
        c.setThemeID(themeID);
        c.setSqliteEncrypted(sqliteEncrypted);
        c.setSqliteCipherRaw(sqliteCipherRaw);
        c.setSqliteKeyModeRaw(sqliteKeyModeRaw);
        c.setSqliteCipherParamsJSON(sqliteCipherParamsJSON);
        c.setSqliteKeyFileBookmark(sqliteKeyFileBookmark);
        c.setSshEnabled(sshEnabled);
        c.setSshHost(sshHost);
        c.setSshPort(sshPort);
        c.setSshUsername(sshUsername);
        c.setSshAuthModeRaw(sshAuthModeRaw);
        c.setSshKeyPath(sshKeyPath);
        c.setSshKeyFileBookmark(sshKeyFileBookmark);
        c.setSshSecretPersistenceRaw(sshSecretPersistenceRaw);
    }

    QString name, engineRaw, filePath, host;
    qint64 port;
    QString database, username, sslModeRaw;
    bool readOnly;
    // Becomes null if the group is destroyed meanwhile, so restore then sets no group instead of a
    // dangling pointer.
    QPointer<ConnectionGroup> group;
    QString themeID;
    bool sqliteEncrypted;
    QString sqliteCipherRaw, sqliteKeyModeRaw, sqliteCipherParamsJSON;
    std::optional<QByteArray> sqliteKeyFileBookmark;
    bool sshEnabled;
    QString sshHost;
    qint64 sshPort;
    QString sshUsername, sshAuthModeRaw, sshKeyPath;
    std::optional<QByteArray> sshKeyFileBookmark;
    QString sshSecretPersistenceRaw;
};

} // namespace

// An edit opens directly on the settings, while a new connection starts with the choice of driver.
// The stored values are not loaded here; that takes a call to prefillFromConnection.
ConnectionForm::ConnectionForm(const ConnectionFormMode &mode, QObject *parent)
    : QObject(parent),
      m_mode(mode),
      m_edited(mode.isEdit() ? mode.connection : nullptr),
      m_values(new ConnectionFormValues(this)),
      m_step(mode.isEdit() ? Step::configure : Step::pickDriver)
{
    watchValues();
}

ConnectionForm::~ConnectionForm()
{
    // The test coroutine may outlive the form. Cancelling tells it to stop, and its weak pointer
    // keeps it from calling back.
    if (m_testTask)
        m_testTask->cancel();
}

Connection *ConnectionForm::editedConnection() const
{
    return m_edited.data();
}

void ConnectionForm::watchValues()
{
    using V = ConnectionFormValues;
    using Signal = void (V::*)();
    // What the test reads; the name, access, theme and group play no part in reaching the
    // server.
    const QList<Signal> tested {&V::hostChanged,
                                &V::portChanged,
                                &V::databaseChanged,
                                &V::usernameChanged,
                                &V::passwordChanged,
                                &V::sslModeChanged,
                                &V::engineChanged,
                                &V::filePathChanged,
                                &V::sqliteEncryptedChanged,
                                &V::sqliteCipherChanged,
                                &V::sqliteKeyModeChanged,
                                &V::sqliteSecretChanged,
                                &V::sqliteKeyFilePathChanged,
                                &V::sqliteParamsChanged,
                                &V::sshEnabledChanged,
                                &V::sshHostChanged,
                                &V::sshPortChanged,
                                &V::sshUsernameChanged,
                                &V::sshAuthModeChanged,
                                &V::sshSecretChanged,
                                &V::sshKeyPathChanged,
                                &V::sshPersistenceChanged};
    // These are announced as form changes too, but leave a test result standing.
    const QList<Signal> untested {
        &V::nameChanged,    &V::portParsesChanged,      &V::readOnlyChanged,
        &V::themeIDChanged, &V::selectedGroupIDChanged, &V::sshPortParsesChanged};
    // Connected before the general signal. Qt runs slots in the order they were connected, so
    // whoever listens to valuesChanged already sees the outdated test result gone.
    for (Signal signal : tested)
        connect(m_values, signal, this, &ConnectionForm::onTestedValueChanged);
    for (Signal signal : tested + untested)
        connect(m_values, signal, this, &ConnectionForm::valuesChanged);
}

void ConnectionForm::onTestedValueChanged()
{
    // A result or a running attempt describes settings that are no longer the form's.
    if (m_testStatus.kind == TestStatus::Kind::testing)
        cancelTest();
    else
        clearTestResult();
}

// Like the setters below, signals only on a real change, so setting the same value again causes no
// extra updates.
void ConnectionForm::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void ConnectionForm::setSshKeyBookmark(const std::optional<QByteArray> &bookmark)
{
    if (m_sshKeyBookmark == bookmark)
        return;
    m_sshKeyBookmark = bookmark;
    // The bookmark is not one of the watched values, so this does by hand what watchValues wires
    // up for them, in the same order.
    onTestedValueChanged();
    Q_EMIT valuesChanged();
}

void ConnectionForm::setSaveError(const std::optional<QString> &error)
{
    if (m_saveError == error)
        return;
    m_saveError = error;
    Q_EMIT saveErrorChanged();
}

void ConnectionForm::setTestStatus(const TestStatus &status)
{
    if (m_testStatus == status)
        return;
    m_testStatus = status;
    Q_EMIT testStatusChanged();
}

void ConnectionForm::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

QString ConnectionForm::formTitle() const
{
    if (isEditing())
        return QStringLiteral("Edit connection");
    return QStringLiteral("New ") + displayName(m_values->engine()) + QStringLiteral(" connection");
}

QString ConnectionForm::formSubtitle() const
{
    const QString engine = displayName(m_values->engine());
    if (isEditing())
        return QStringLiteral("Update this ") + engine + QStringLiteral(" connection's details.");
    if (m_values->engine() == DatabaseEngine::sqlite)
        return QStringLiteral("Choose a ") + engine + QStringLiteral(" database file to open.");
    return QStringLiteral("Enter your ") + engine + QStringLiteral(" connection details.");
}

QString ConnectionForm::secretPlaceholder() const
{
    // The hint matches secretChanges: when editing, a blank secret writes nothing and the stored
    // one stays.
    return isEditing() ? QStringLiteral("Unchanged if blank") : QString();
}

QString ConnectionForm::primaryTitle() const
{
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add");
}

// Fills the form from the edited connection once; a repeated call returns early and so cannot
// overwrite what the user has typed since. Secrets are not loaded, and neither is the SQLite key
// file's path. Leaving those blank keeps what is stored.
void ConnectionForm::prefillFromConnection()
{
    if (m_didLoad || !isEditing() || !m_edited)
        return;
    m_didLoad = true;
    const Connection &c = *m_edited;
    ConnectionFormValues &v = *m_values;
    v.setName(c.name());
    v.setEngine(c.engine());
    v.setFilePath(c.filePath());
    v.setHost(c.host());
    v.setPort(c.port());
    v.setDatabase(c.database());
    v.setUsername(c.username());
    v.setSslMode(c.sslMode());
    v.setReadOnly(c.readOnly());
    v.setThemeID(c.themeID());
    // Kept as an id, not a pointer; save looks it up among the groups that exist by then.
    v.setSelectedGroupID(c.group() ? std::optional(c.group()->id()) : std::nullopt);
    v.setSqliteEncrypted(c.sqliteEncrypted());
    v.setSqliteCipher(c.sqliteCipher());
    v.setSqliteKeyMode(c.sqliteKeyMode());
    v.setSqliteParams(c.sqliteCipherParams());
    v.setSshEnabled(c.sshEnabled());
    v.setSshHost(c.sshHost());
    v.setSshPort(c.sshPort());
    v.setSshUsername(c.sshUsername());
    v.setSshAuthMode(c.sshAuthMode());
    v.setSshKeyPath(c.sshKeyPath());
    // Set after the path, so the form starts out with the stored key and an untouched edit writes
    // the same bookmark back.
    setSshKeyBookmark(c.sshKeyFileBookmark());
    v.setSshPersistence(c.sshSecretPersistence());
}

// Moves a new connection from the driver choice to its settings. Picking a server engine replaces
// the port with that engine's usual one, even if another was typed before.
void ConnectionForm::selectEngine(DatabaseEngine engine)
{
    m_values->setEngine(engine);
    switch (engine) {
    case DatabaseEngine::postgres:
        m_values->setPort(5432);
        break;
    case DatabaseEngine::mysql:
        m_values->setPort(3306);
        break;
    case DatabaseEngine::sqlserver:
        m_values->setPort(1433);
        break;
    case DatabaseEngine::clickhouse:
        m_values->setPort(8123);
        break;
    case DatabaseEngine::sqlite:
        // A file has no port, so the field keeps its value.
        break;
    }
    clearTestResult();
    setStep(Step::configure);
}

// Takes over only the parts the URL carries. A missing or empty text leaves the form's value
// alone, so pasting a URL without a password does not wipe one already typed. The engine is always
// replaced.
void ConnectionForm::applyParsedURL(const ParsedConnectionURL &parsed)
{
    ConnectionFormValues &v = *m_values;
    const auto given = [](const std::optional<QString> &text) {
        return text && !text->isEmpty();
    };
    v.setEngine(parsed.engine);
    if (given(parsed.name))
        v.setName(*parsed.name);
    if (given(parsed.host))
        v.setHost(*parsed.host);
    if (given(parsed.database))
        v.setDatabase(*parsed.database);
    if (given(parsed.username))
        v.setUsername(*parsed.username);
    if (given(parsed.password))
        v.setPassword(*parsed.password);
    if (parsed.port)
        v.setPort(*parsed.port);
    if (parsed.sslMode)
        v.setSslMode(*parsed.sslMode);
    clearTestResult();
}

// Drops a finished result only. A running test stays as it is; stopping one is the job of
// cancelTest.
void ConnectionForm::clearTestResult()
{
    if (m_testStatus.kind == TestStatus::Kind::success
        || m_testStatus.kind == TestStatus::Kind::failure)
        setTestStatus(TestStatus::idle());
}

void ConnectionForm::selectCreatedGroup(ConnectionGroup *group)
{
    if (group)
        m_values->setSelectedGroupID(group->id());
}

// Here a bookmark is the absolute path in the file system's own encoding. With /home/me as the
// working directory, "id_key" becomes the bytes of "/home/me/id_key". An empty path gives no
// bookmark.
std::optional<QByteArray> ConnectionForm::bookmarkOf(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

// Path and bookmark must change together: the rules look at the path, while applySSHSettings takes
// the key from the bookmark. An empty path clears both.
void ConnectionForm::takeSSHKey(const QString &path)
{
    m_values->setSshKeyPath(path);
    setSshKeyBookmark(bookmarkOf(path));
}

// A connection has one main secret, stored under the same keychain service whichever kind it is:
// the database key for SQLite, the password for a server.
QString ConnectionForm::connectionSecret() const
{
    return m_values->engine() == DatabaseEngine::sqlite ? m_values->sqliteSecret()
                                                        : m_values->password();
}

bool ConnectionForm::canSave() const
{
    return unmetRule().isEmpty();
}

namespace {

// Answers the first SSH rule the form breaks, or an empty text. The caller says whether the edited
// connection already has a key, because then the path may stay blank.
QString sshRule(const ConnectionFormValues &v, bool editedHasKey)
{
    if (!v.sshEnabled())
        return {};
    if (const QString reason = ConnectionFormRules::sshPortReason(v); !reason.isEmpty())
        return reason;
    const QString host = trimmedOfSpacesAndTabs(v.sshHost());
    if (host.isEmpty())
        return QStringLiteral("Enter the SSH host.");
    // The system ssh takes these texts as arguments; refuse what it would read as options.
    if (!OpenSSHProcessTunnel::acceptsArgument(host))
        return refusedArgument(QStringLiteral("SSH host"));
    const QString user = trimmedOfSpacesAndTabs(v.sshUsername());
    // Checked in every mode, also where the name is optional, because a name that was entered can
    // still reach the command line.
    if (!user.isEmpty() && !OpenSSHProcessTunnel::acceptsArgument(user))
        return refusedArgument(QStringLiteral("SSH user name"));
    // The user's OpenSSH configuration can supply the user name and the key, so neither is
    // demanded in this mode.
    if (v.sshAuthMode() == SSHAuthMode::opensshConfig)
        return {};
    if (user.isEmpty())
        return QStringLiteral("Enter the SSH user name.");
    if (v.sshAuthMode() == SSHAuthMode::key && v.sshKeyPath().isEmpty() && !editedHasKey)
        return QStringLiteral("Choose an SSH private key.");
    return {};
}

} // namespace

// Judges the SSH fields alone, whatever the engine. unmetRule reaches the same rule only for
// servers, and only after their own fields are in order.
bool ConnectionForm::sshFormValid() const
{
    return sshRule(*m_values, m_edited && m_edited->sshKeyFileBookmark()).isEmpty();
}

// The single source for whether the form can be saved or tested: it answers the first broken rule
// as a text for the user, empty when there is none. The order of the checks is therefore the order
// in which the user is told about problems. canSave only asks whether this text is empty.
QString ConnectionForm::unmetRule() const
{
    const ConnectionFormValues &v = *m_values;
    if (trimmedOfSpacesAndTabs(v.name()).isEmpty())
        return QStringLiteral("Enter a name for the connection.");
    // SQLite is settled entirely in this branch, so a blank host or half-filled SSH settings left
    // from another engine cannot block it.
    if (v.engine() == DatabaseEngine::sqlite) {
        if (trimmedOfSpacesAndTabs(v.filePath()).isEmpty())
            return QStringLiteral("Choose a database file.");
        if (!v.sqliteEncrypted())
            return {};
        switch (v.sqliteKeyMode()) {
        case SQLiteKey::Mode::passphrase:
        case SQLiteKey::Mode::rawHex:
            // When editing, a blank secret stands for the stored one, so it is demanded only of a
            // new connection.
            if (v.sqliteSecret().isEmpty() && !isEditing())
                return v.sqliteKeyMode() == SQLiteKey::Mode::passphrase
                    ? QStringLiteral("Enter the passphrase of the database.")
                    : QStringLiteral("Enter the key of the database.");
            return {};
        case SQLiteKey::Mode::keyFile:
            // An edit alone is not enough here: the connection must really have a stored key file.
            // One that was encrypted with a passphrase until now still needs a file chosen.
            if (v.sqliteKeyFilePath().isEmpty()
                && !(isEditing() && m_edited && m_edited->sqliteKeyFileBookmark()))
                return QStringLiteral("Choose a key file.");
            return {};
        }
        return {};
    }
    if (trimmedOfSpacesAndTabs(v.host()).isEmpty())
        return QStringLiteral("Enter the host.");
    if (trimmedOfSpacesAndTabs(v.database()).isEmpty())
        return QStringLiteral("Enter the database name.");
    if (trimmedOfSpacesAndTabs(v.username()).isEmpty())
        return QStringLiteral("Enter the user name.");
    if (const QString reason = ConnectionFormRules::portReason(v); !reason.isEmpty())
        return reason;
    return sshRule(v, m_edited && m_edited->sshKeyFileBookmark());
}

// Answers null for no choice and also for a group that is no longer in the list, so the connection
// then ends up without a group.
ConnectionGroup *ConnectionForm::selectedGroup(const std::optional<QUuid> &id,
                                               const QList<ConnectionGroup *> &groups)
{
    if (!id)
        return nullptr;
    for (ConnectionGroup *group : groups) {
        if (group && group->id() == *id)
            return group;
    }
    return nullptr;
}

// The id comes from save, because the secrets are written under it before this object exists. Only
// the basic fields are set here; commit adds group, theme, SQLite and SSH settings. The caller
// takes over the object.
Connection *ConnectionForm::makeNewConnection(const QUuid &id) const
{
    const ConnectionFormValues &v = *m_values;
    return new Connection(
        trimmedOfSpacesAndTabs(v.name()), v.engine(), trimmedOfSpacesAndTabs(v.host()), v.port(),
        trimmedOfSpacesAndTabs(v.database()), trimmedOfSpacesAndTabs(v.username()), v.sslMode(),
        v.readOnly(), trimmedOfSpacesAndTabs(v.filePath()), std::nullopt, id,
        QDateTime::currentDateTimeUtc());
}

// Serves both real saves and tests. Encryption is switched on only for SQLite, while the other
// settings are written for every engine.
void ConnectionForm::applySQLiteSettings(Connection &c) const
{
    const ConnectionFormValues &v = *m_values;
    const bool sqlite = v.engine() == DatabaseEngine::sqlite;
    c.setSqliteEncrypted(sqlite && v.sqliteEncrypted());
    c.setSQLiteCipher(v.sqliteCipher());
    c.setSqliteKeyModeRaw(rawValue(v.sqliteKeyMode()));
    c.setSQLiteCipherParams(v.sqliteParams());
    // A newly chosen key file wins, and the return keeps the stored bookmark from replacing it
    // below.
    if (sqlite && v.sqliteEncrypted() && v.sqliteKeyMode() == SQLiteKey::Mode::keyFile
        && !v.sqliteKeyFilePath().isEmpty()) {
        c.setSqliteKeyFileBookmark(bookmarkOf(v.sqliteKeyFilePath()));
        return;
    }
    // Matters for a test, whose connection is a fresh object and needs the stored key file. In a
    // saved edit the target is the edited connection itself, so its bookmark stays the same.
    if (isEditing() && m_edited)
        c.setSqliteKeyFileBookmark(m_edited->sqliteKeyFileBookmark());
}

void ConnectionForm::applySSHSettings(Connection &c) const
{
    const ConnectionFormValues &v = *m_values;
    // Only the switch is turned off; an edited connection keeps its remaining SSH settings in case
    // it goes back to a server engine.
    if (v.engine() == DatabaseEngine::sqlite) {
        c.setSshEnabled(false);
        return;
    }
    c.setSshEnabled(v.sshEnabled());
    c.setSshHost(trimmedOfSpacesAndTabs(v.sshHost()));
    c.setSshPort(v.sshPort());
    c.setSshUsername(trimmedOfSpacesAndTabs(v.sshUsername()));
    c.setSshAuthModeRaw(rawValue(v.sshAuthMode()));
    c.setSshKeyPath(v.sshKeyPath());
    c.setSshSecretPersistenceRaw(rawValue(v.sshPersistence()));
    // The form's key counts only in key mode. In the other modes an edited connection keeps its
    // stored bookmark, so switching the mode does not lose the key.
    if (v.sshAuthMode() == SSHAuthMode::key && m_sshKeyBookmark)
        c.setSshKeyFileBookmark(m_sshKeyBookmark);
    else if (isEditing() && m_edited)
        c.setSshKeyFileBookmark(m_edited->sshKeyFileBookmark());
}

std::unique_ptr<Connection> ConnectionForm::makeTestConnection() const
{
    const ConnectionFormValues &v = *m_values;
    // A test only looks: an SQLite file is opened read-only, so a missing one is not created.
    const bool readOnly = v.readOnly() || v.engine() == DatabaseEngine::sqlite;
    // Built fresh and not inserted into a context here, so trying out unsaved settings does not
    // alter the edited connection.
    auto c = std::make_unique<Connection>(v.name(), v.engine(), trimmedOfSpacesAndTabs(v.host()),
                                          v.port(), trimmedOfSpacesAndTabs(v.database()),
                                          trimmedOfSpacesAndTabs(v.username()), v.sslMode(),
                                          readOnly, trimmedOfSpacesAndTabs(v.filePath()));
    applySQLiteSettings(*c);
    applySSHSettings(*c);
    return c;
}

// Collects the keychain writes of a save without carrying them out, so that runSave can apply them
// and later undo them as one. The id may belong to a connection that is not stored yet.
SecretChangeSet ConnectionForm::secretChanges(const QUuid &id) const
{
    const ConnectionFormValues &v = *m_values;
    const QString account = uuidText(id);
    QList<SecretChangeSet::Change> changes;
    // A blank secret leaves the stored one in place.
    if (const QString secret = connectionSecret(); !secret.isEmpty())
        changes.append({KeychainServices::connection, account, secret});
    // The change then carries no value even if a secret was typed, so one that should be asked for
    // each time is not handed over for storing.
    if (!v.sshEnabled() || v.sshPersistence() == SSHSecretPersistence::askEachTime)
        changes.append({KeychainServices::ssh, account, std::nullopt});
    else if (!v.sshSecret().isEmpty())
        changes.append({KeychainServices::ssh, account, v.sshSecret()});
    return SecretChangeSet(std::move(changes));
}

void ConnectionForm::save(ModelContext &context, const QList<ConnectionGroup *> &groups)
{
    // A second press while a save is running is ignored; otherwise a new connection could be
    // created twice.
    if (m_saving || !canSave())
        return;
    // Deleted meanwhile (in another window, by an agent): no secret is written for it.
    if (isEditing() && isGone(m_edited)) {
        setSaveError(describeSaveFailure(UserFacingError(kConnectionGone)));
        return;
    }
    setSaving(true);
    // A new connection gets its id now, since the keychain account is derived from it and is
    // written before the store.
    const QUuid id = isEditing() ? m_edited->id() : QUuid::createUuid();
    auto secrets = std::make_shared<SecretChangeSet>(secretChanges(id));
    // The coroutine gets weak pointers to everything that may go away during its waits, and shares
    // ownership of the secrets, which it needs for the undo even if the form is gone.
    runSave(QPointer<ConnectionForm>(this), QPointer<ModelContext>(&context),
            QPointer<ConnectionGroup>(selectedGroup(m_values->selectedGroupID(), groups)), id,
            isEditing() ? m_edited : QPointer<Connection>(), std::move(secrets));
}

// Writes the secrets, then commits to the store, then reports. If the keychain write fails, the
// store is not touched. If the commit fails, the secrets are undone before the form hears of it,
// so the user cannot start another save in between.
QCoro::Task<> ConnectionForm::runSave(QPointer<ConnectionForm> self, QPointer<ModelContext> context,
                                      QPointer<ConnectionGroup> group, QUuid id,
                                      QPointer<Connection> edited,
                                      std::shared_ptr<SecretChangeSet> secrets)
{
    // Remembered before the first wait: a connection deleted later leaves a null pointer, which
    // would look just like a new connection.
    const bool editing = !edited.isNull();
    std::exception_ptr failure;
    try {
        QFuture<void> written = runInBackground(secretPool(), [secrets] { secrets->apply(); });
        co_await written;
    } catch (...) {
        // Held for later because a catch block may not contain co_await, and the undo has to wait
        // for the worker.
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            // Without the form or the context nothing can be committed, so this counts as a
            // failure and leads to the undo of the secrets already written.
            if (!self || !context)
                throw CancelledError();
            self->commit(*context, group.data(), id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // An edit whose connection was deleted meanwhile (another window, an agent) puts
            // no item back: the old password would stay under an id nobody has.
            const bool forGone = editing && isGone(edited);
            QFuture<void> undone = runInBackground(secretPool(), [secrets, forGone] {
                if (forGone)
                    secrets->removeApplied();
                else
                    secrets->restore();
            });
            co_await undone;
        }
    }
    // Skipped when the form is gone; the undo above has run by then if it was needed.
    if (self)
        self->finishSave(id, failure);
}

// Writes the whole form into an edited connection, with texts trimmed as the rules in unmetRule
// read them. WrittenFields must cover each field set here.
void ConnectionForm::applyFields(Connection &c, ConnectionGroup *group) const
{
    const ConnectionFormValues &v = *m_values;
    c.setName(trimmedOfSpacesAndTabs(v.name()));
    c.setEngine(v.engine());
    c.setFilePath(trimmedOfSpacesAndTabs(v.filePath()));
    c.setHost(trimmedOfSpacesAndTabs(v.host()));
    c.setPort(v.port());
    c.setDatabase(trimmedOfSpacesAndTabs(v.database()));
    c.setUsername(trimmedOfSpacesAndTabs(v.username()));
    c.setSSLMode(v.sslMode());
    c.setReadOnly(v.readOnly());
    c.setGroup(group);
    c.setThemeID(v.themeID());
    applySQLiteSettings(c);
    applySSHSettings(c);
}

// Stores the form's values or throws, and on a failed save takes its own changes out of the
// context again. runSave relies on the exception to undo the secrets.
void ConnectionForm::commit(ModelContext &context, ConnectionGroup *group, const QUuid &id)
{
    if (isEditing()) {
        // Checked again although save did so already: the connection may have been deleted while
        // the keychain was being written.
        if (isGone(m_edited))
            throw UserFacingError(kConnectionGone);
        const WrittenFields before(*m_edited);
        applyFields(*m_edited, group);
        try {
            context.save();
        } catch (...) {
            // Without this the connection would show values that were not saved, and the next
            // unrelated save would store them.
            before.restore(*m_edited);
            throw;
        }
        return;
    }
    // The context still holds the object after the insert, so a failed save has to remove it
    // there.
    Connection *created = makeNewConnection(id);
    context.insert(created);
    created->setGroup(group);
    created->setThemeID(m_values->themeID());
    applySQLiteSettings(*created);
    applySSHSettings(*created);
    try {
        context.save();
    } catch (...) {
        // A later press makes a new connection; this one must not stay pending.
        context.remove(created);
        throw;
    }
}

// Ends the saving state first, so that listeners to saved or to the error find the form ready.
// After a success nothing touches the form once the signal is out.
void ConnectionForm::finishSave(const QUuid &id, const std::exception_ptr &failure)
{
    setSaving(false);
    if (!failure) {
        Q_EMIT saved(id);
        return;
    }
    try {
        // Rethrowing is how the concrete exception behind the pointer is recovered for its
        // description.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        setSaveError(describeSaveFailure(error));
    } catch (...) {
        setSaveError(QStringLiteral("The connection could not be saved."));
    }
}

// Decides where a test gets each secret. Typed text is used as it is; a blank field asks for the
// stored one, but only when editing. A new connection with a blank password is thus tested without
// one. The keychain is not read here, as that would block the main thread.
ConnectionForm::StoredSecrets ConnectionForm::testSecrets() const
{
    const ConnectionFormValues &v = *m_values;
    const bool editing = isEditing() && m_edited;
    StoredSecrets secrets;
    if (const QString secret = connectionSecret(); !secret.isEmpty())
        secrets.password = secret;
    else
        secrets.readPassword = editing;
    if (v.sshEnabled()) {
        if (!v.sshSecret().isEmpty())
            secrets.sshSecret = v.sshSecret();
        else
            secrets.readSSHSecret = editing;
    }
    return secrets;
}

void ConnectionForm::test()
{
    // A test needs the same complete form as a save.
    if (!canSave())
        return;
    // At most one attempt counts. The earlier one is told to stop and gets a token of its own, so
    // its late end cannot be taken for the new attempt's.
    if (m_testTask)
        m_testTask->cancel();
    const CancellationToken token;
    m_testTask = token;
    setTestStatus(TestStatus::testing());
    // A snapshot of the form, which the coroutine keeps alive, so typing on does not change the
    // attempt under way.
    std::shared_ptr<Connection> connection = makeTestConnection();
    // Empty only without an edited connection, and then testSecrets asks for no stored secret, so
    // the account goes unused.
    const QString account = m_edited ? uuidText(m_edited->id()) : QString();
    // Counted up for each start and down in finishTest, so cancelled attempts still count until
    // they have really ended.
    ++m_runningAttempts;
    runTest(QPointer<ConnectionForm>(this), std::move(connection), testSecrets(), account, token);
}

// Shows idle at once, though the attempt may take a while to stop. Dropping the token makes
// finishTest ignore whatever that attempt still delivers.
void ConnectionForm::cancelTest()
{
    if (m_testTask)
        m_testTask->cancel();
    m_testTask.reset();
    setTestStatus(TestStatus::idle());
}

// Takes everything by value, since the coroutine outlives the call that started it. The steps are
// reading missing secrets, preparing the connection with its tunnel, and testing it; each one
// waits for the one before.
QCoro::Task<> ConnectionForm::runTest(QPointer<ConnectionForm> self,
                                      std::shared_ptr<Connection> connection, StoredSecrets secrets,
                                      QString account, CancellationToken token)
{
    // Stays empty when the attempt is cancelled, which finishTest takes as nothing to show.
    std::optional<TestStatus> outcome;
    try {
        if (secrets.readPassword) {
            QCoro::Task<std::optional<QString>> read
                = readStoredSecret(KeychainServices::connection, account);
            secrets.password = co_await std::move(read);
        }
        if (secrets.readSSHSecret) {
            QCoro::Task<std::optional<QString>> read
                = readStoredSecret(KeychainServices::ssh, account);
            secrets.sshSecret = co_await std::move(read);
        }
        // The keychain reads do not look at the token, so a cancellation during them is caught
        // here, before anything is opened.
        token.throwIfCancelled();
        QCoro::Task<ConnectionOpener::Prepared> preparing
            = ConnectionOpener::prepare(*connection, secrets.password, secrets.sshSecret, token);
        ConnectionOpener::Prepared prepared = co_await std::move(preparing);
        // The tunnel is handed over together with the parameters, so this coroutine no longer
        // holds it while the test runs.
        QCoro::Task<QString> testing = DatabaseService::testConnection(
            std::move(prepared.parameters), std::move(prepared.tunnel), token);
        outcome = TestStatus::success(co_await std::move(testing));
    } catch (const CancelledError &) {
        // Whoever cancelled has moved on; nothing is shown.
    } catch (...) {
        outcome
            = TestStatus::failure(userFacingMessage(std::current_exception(), kCouldNotConnect));
    }
    // Called on every path, cancelled ones included, or the count of running attempts would not
    // come back down.
    if (self)
        self->finishTest(token, outcome);
}

void ConnectionForm::finishTest(const CancellationToken &token,
                                const std::optional<TestStatus> &outcome)
{
    --m_runningAttempts;
    // Only the latest attempt, not cancelled, may speak.
    if (outcome && m_testTask && *m_testTask == token && !token.isCancelled())
        setTestStatus(*outcome);
    // Sent for each ended attempt, shown or not, after the count has been lowered, so a listener
    // can wait for the attempts to run out.
    Q_EMIT testAttemptEnded();
}

} // namespace vantorel
