/*
 * Drives a connection form through its whole life: choosing an engine, filling in values, checking
 * them, testing the connection, and saving to a store file and a keychain. Most tests take the
 * same path: fill the form's values, call save or test, turn the event loop until the asynchronous
 * work ends, then compare the store, the live Connection object and the keychain items. Keychain
 * items are found by a service name plus the text of the connection's id, so the id ties a stored
 * row to its secrets. The keychain backend is process-wide state, replaced around each test. Tests
 * that need a keychain that refuses or stalls install their own before any secret is seeded.
 */
#include "core/connections/ConnectionForm.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "fixtures/HeldKeychain.h"
#include "fixtures/LockableStore.h"
#include "fixtures/TestSupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace vantorel;
using Status = ConnectionForm::TestStatus;

namespace {

// The two keychain services a save writes to. The first holds the database password and, for
// SQLite, the passphrase; the second holds the SSH secret. One connection can have an item in both
// under the same account.
const QString kPw = QStringLiteral("com.vantorel.connection");
const QString kSSH = QStringLiteral("com.vantorel.ssh");

// A keychain whose writes (saves and deletes) to one service fail.
class FailingKeychain : public InMemoryKeychainBackend
{
public:
    // Set this after seeding old secrets, because the seeding goes through the same write(). While
    // it is empty it matches neither service used here, so everything passes through to the
    // in-memory backend.
    QString failService;
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        // Returns before the base class is reached, so a refused write leaves the previous item
        // untouched and itemCount() unchanged.
        if (service == failService)
            return KeychainStore::kStatusAuthFailed;
        return InMemoryKeychainBackend::write(service, account, data);
    }
    qint32 remove(const QString &service, const QString &account) override
    {
        // Deletes are refused as well, so undoing a write to the failing service cannot succeed
        // here. A save has to come out right without it.
        if (service == failService)
            return KeychainStore::kStatusAuthFailed;
        return InMemoryKeychainBackend::remove(service, account);
    }
};

// Reads one item the way the tests compare it: a value when the item exists, an empty optional
// when there is none. That keeps "deleted" apart from "stored as empty text".
std::optional<QString> secret(const QString &service, const QUuid &id)
{
    return KeychainStore::readSecret(service, uuidText(id));
}

// A saveable PostgreSQL form.
void fillNetwork(ConnectionFormValues &v)
{
    // SSH and both secrets are left alone, so a new form filled this way needs no SSH fields and
    // stores no keychain item.
    v.setName(QStringLiteral("prod"));
    v.setEngine(DatabaseEngine::postgres);
    v.setHost(QStringLiteral("db.example"));
    v.setPort(5432);
    v.setDatabase(QStringLiteral("app"));
    v.setUsername(QStringLiteral("me"));
}

// Applies the table's keys over a saveable PostgreSQL form.
void applyOverrides(ConnectionFormValues &v, const QVariantMap &m)
{
    // The baseline has to come first, since it would overwrite any override set before it. After
    // it, a single key such as {"port", 0} breaks exactly one rule and the expected message is
    // unambiguous.
    fillNetwork(v);
    if (m.contains("engine"))
        v.setEngine(decodeDatabaseEngine(m["engine"].toString()));
    if (m.contains("name"))
        v.setName(m["name"].toString());
    if (m.contains("host"))
        v.setHost(m["host"].toString());
    if (m.contains("port"))
        v.setPort(m["port"].toLongLong());
    // Only the presence of the key counts; its value is not read. The numeric port stays at 5432,
    // which is in range, so the port message in that row can come only from the parse flag.
    if (m.contains("portText"))
        v.setPortParses(false);
    if (m.contains("database"))
        v.setDatabase(m["database"].toString());
    if (m.contains("user"))
        v.setUsername(m["user"].toString());
    if (m.contains("file"))
        v.setFilePath(m["file"].toString());
    if (m.contains("keyMode")) {
        // Naming a key mode also turns encryption on, so a row does not need a separate key for
        // it.
        v.setSqliteEncrypted(true);
        // The result is dereferenced unchecked, so a row must use a text that sqliteKeyModeFromRaw
        // knows. The table uses passphrase, rawHex and keyFile.
        v.setSqliteKeyMode(*sqliteKeyModeFromRaw(m["keyMode"].toString()));
    }
    if (m.contains("sqliteSecret"))
        v.setSqliteSecret(m["sqliteSecret"].toString());
    if (m.contains("keyFile"))
        v.setSqliteKeyFilePath(m["keyFile"].toString());
    if (m.contains("ssh")) {
        // Turning SSH on also supplies a valid host and user. The narrower ssh keys below must
        // therefore run later: {"ssh", password} with {"sshHost", " "} first gets "bastion" and
        // then ends up blank.
        v.setSshEnabled(true);
        v.setSshHost(QStringLiteral("bastion"));
        v.setSshUsername(QStringLiteral("tunnel"));
        v.setSshAuthMode(SSHAuthMode(m["ssh"].toInt()));
    }
    if (m.contains("sshHost"))
        v.setSshHost(m["sshHost"].toString());
    if (m.contains("sshUser"))
        v.setSshUsername(m["sshUser"].toString());
    if (m.contains("sshPort"))
        v.setSshPort(m["sshPort"].toLongLong());
    if (m.contains("sshPortText"))
        v.setSshPortParses(false);
    if (m.contains("sshKeyPath"))
        v.setSshKeyPath(m["sshKeyPath"].toString());
}

// Builds a connection whose values differ from those of a newly created one, so a field that an
// edit resets by mistake shows up: sort order 7 rather than 0, not exposed to agents, a last-used
// time, a file bookmark. It is returned as a raw pointer; the caller either inserts it into a
// store context or wraps it in a unique_ptr.
Connection *storedConnection(const QString &name = QStringLiteral("stored"))
{
    auto *c = new Connection(name, DatabaseEngine::postgres, QStringLiteral("old.host"), 5433,
                             QStringLiteral("olddb"), QStringLiteral("olduser"), SSLMode::require,
                             true, QString(), QByteArray("file-mark"));
    c->setSortOrder(7);
    c->setExposeToAgents(false);
    c->setLastUsedAt(QDateTime::currentDateTimeUtc().addDays(-1));
    c->setSshEnabled(true);
    c->setSshHost(QStringLiteral("bastion"));
    c->setSshUsername(QStringLiteral("tunnel"));
    c->setSshAuthModeRaw(QStringLiteral("password"));
    return c;
}

// Global because a Qt message handler is a plain function and cannot carry an object with it. It
// has to be cleared before each use.
QStringList loggedLines;

// Keeps the category next to the text, so a marker in either one is found. A message without a
// category gets an empty prefix, since building a string from the null pointer would lose that
// distinction.
void collectMessages(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    loggedLines << QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
}

} // namespace

// QtTest calls the private slots as tests, pairing a slot with the one of the same name ending in
// _data, which supplies its rows. init() and cleanup() run around every row, so rows share no
// keychain items.
class TestNewConnectionForm : public QObject
{
    Q_OBJECT

    std::shared_ptr<InMemoryKeychainBackend> m_keychain;

    // Saves and waits for the save to end; true on success, with the id saved() named.
    static bool saveAndWait(ConnectionForm &form, ModelContext &context,
                            const QList<ConnectionGroup *> &groups = {},
                            QUuid *savedID = nullptr)
    {
        // The spy must exist before save() is called, because it records only signals emitted
        // after its construction.
        QSignalSpy saved(&form, &ConnectionForm::saved);
        form.save(context, groups);
        // Turns the event loop for up to ten seconds, which lets the asynchronous save finish. A
        // timeout and a failed save both return false, so a caller that expects a failure must
        // check isSaving() as well.
        if (!QTest::qWaitFor([&] { return !form.isSaving(); }, 10000))
            return false;
        // A save that ended without the signal has failed. More than one signal also counts as a
        // failure, so a double save cannot pass unnoticed.
        if (saved.count() != 1)
            return false;
        if (savedID)
            *savedID = saved.first().first().toUuid();
        return true;
    }

private Q_SLOTS:
    void init()
    {
        // The member keeps a second reference to the installed backend, so a test can ask it for
        // itemCount() directly.
        m_keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(m_keychain);
    }
    // Also runs after a failed test, so a backend that a test installed for itself does not stay
    // in place for the next one.
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // Each row gives the overrides on a saveable form, whether the form edits a stored connection,
    // and the exact message expected. An empty message means that the form can be saved.
    void saveCondition_data()
    {
        QTest::addColumn<QVariantMap>("overrides");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("rule");
        const QString port = QStringLiteral("The port must be between 1 and 65535.");
        const QString sshPort = QStringLiteral("The SSH port must be between 1 and 65535.");
        const QString badHost = QStringLiteral("The SSH host must not start with \"-\" or contain "
                                               "spaces, control or invisible characters.");
        const QString badUser = QStringLiteral("The SSH user name must not start with \"-\" or "
                                               "contain spaces, control or invisible characters.");
        // The map carries enumerators as plain ints, and applyOverrides() casts them back.
        const int password = int(SSHAuthMode::password);
        const int key = int(SSHAuthMode::key);
        const int config = int(SSHAuthMode::opensshConfig);
        QTest::newRow("complete") << QVariantMap {} << false << QString();
        QTest::newRow("blank name") << QVariantMap {{"name", " \t "}} << false
                                    << QStringLiteral("Enter a name for the connection.");
        // The blank check strips spaces and tabs but not line breaks, so "\n" counts as a name
        // while " \t " does not.
        QTest::newRow("name of a line break") << QVariantMap {{"name", "\n"}} << false << QString();
        QTest::newRow("blank host")
            << QVariantMap {{"host", "  "}} << false << QStringLiteral("Enter the host.");
        QTest::newRow("blank database") << QVariantMap {{"database", "\t"}} << false
                                        << QStringLiteral("Enter the database name.");
        QTest::newRow("blank user")
            << QVariantMap {{"user", ""}} << false << QStringLiteral("Enter the user name.");
        // Both edges of the range are tried from both sides: 0 and 65536 are refused, 1 and 65535
        // accepted. The value must stay wide until it is checked, because 65536 squeezed into 16
        // bits would become 0.
        QTest::newRow("port 0") << QVariantMap {{"port", 0}} << false << port;
        QTest::newRow("port 1") << QVariantMap {{"port", 1}} << false << QString();
        QTest::newRow("port 65535") << QVariantMap {{"port", 65535}} << false << QString();
        QTest::newRow("port 65536") << QVariantMap {{"port", 65536}} << false << port;
        QTest::newRow("port text not a number")
            << QVariantMap {{"portText", true}} << false << port;
        QTest::newRow("sqlite without a file") << QVariantMap {{"engine", "sqlite"}} << false
                                               << QStringLiteral("Choose a database file.");
        // Port 0 would be refused for a network engine. For SQLite it must not matter, since the
        // form opens a file.
        QTest::newRow("sqlite ignores the port")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/tmp/a.db"}, {"port", 0}} << false
            << QString();
        QTest::newRow("sqlite passphrase blank, creating")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/a.db"}, {"keyMode", "passphrase"}}
            << false << QStringLiteral("Enter the passphrase of the database.");
        QTest::newRow("sqlite raw key blank, creating")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/a.db"}, {"keyMode", "rawHex"}} << false
            << QStringLiteral("Enter the key of the database.");
        // The same values that fail when creating pass when editing, because a blank secret then
        // means "unchanged". This test puts no secret in the keychain, so the rule goes by the
        // mode and not by a lookup.
        QTest::newRow("sqlite passphrase blank, editing")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/a.db"}, {"keyMode", "passphrase"}}
            << true << QString();
        QTest::newRow("sqlite passphrase typed") << QVariantMap {{"engine", "sqlite"},
                                                                 {"file", "/a.db"},
                                                                 {"keyMode", "passphrase"},
                                                                 {"sqliteSecret", "s"}}
                                                 << false << QString();
        QTest::newRow("sqlite key file missing, creating")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/a.db"}, {"keyMode", "keyFile"}}
            << false << QStringLiteral("Choose a key file.");
        // Passes because saveCondition() gives the stored connection a key file bookmark, so no
        // new file has to be chosen.
        QTest::newRow("sqlite key file stored, editing")
            << QVariantMap {{"engine", "sqlite"}, {"file", "/a.db"}, {"keyMode", "keyFile"}} << true
            << QString();
        // A missing SSH password does not block saving.
        QTest::newRow("ssh password mode, no secret")
            << QVariantMap {{"ssh", password}} << false << QString();
        QTest::newRow("ssh port 0")
            << QVariantMap {{"ssh", password}, {"sshPort", 0}} << false << sshPort;
        QTest::newRow("ssh port 1")
            << QVariantMap {{"ssh", password}, {"sshPort", 1}} << false << QString();
        QTest::newRow("ssh port 65535")
            << QVariantMap {{"ssh", password}, {"sshPort", 65535}} << false << QString();
        QTest::newRow("ssh port 65536")
            << QVariantMap {{"ssh", password}, {"sshPort", 65536}} << false << sshPort;
        QTest::newRow("ssh port text not a number")
            << QVariantMap {{"ssh", password}, {"sshPortText", true}} << false << sshPort;
        QTest::newRow("ssh host blank") << QVariantMap {{"ssh", password}, {"sshHost", " "}}
                                        << false << QStringLiteral("Enter the SSH host.");
        // Outer spaces are stripped before the character check, so " b " passes as "b", while the
        // inner space of "a b" below is refused.
        QTest::newRow("ssh host trimmed")
            << QVariantMap {{"ssh", password}, {"sshHost", " b "}} << false << QString();
        // Each text is tried as host, as user in password mode and as user in OpenSSH config mode,
        // giving 4 x 3 = 12 rows. A leading dash matters because ssh reads such an argument as an
        // option; the right-to-left override is invisible and changes how the text around it is
        // displayed.
        for (const auto &[label, text] : std::initializer_list<std::pair<const char *, QString>> {
                 {"option", QStringLiteral("-oProxyCommand=x")},
                 {"space", QStringLiteral("a b")},
                 {"tab", QStringLiteral("a\tb")},
                 {"right-to-left override", QStringLiteral("a") + QChar(0x202E) + u'b'}}) {
            QTest::addRow("ssh host with %s", label)
                << QVariantMap {{"ssh", password}, {"sshHost", text}} << false << badHost;
            QTest::addRow("ssh user with %s", label)
                << QVariantMap {{"ssh", password}, {"sshUser", text}} << false << badUser;
            // The user name is optional in this mode, but one that is given still has to pass the
            // character check.
            QTest::addRow("openssh config user with %s", label)
                << QVariantMap {{"ssh", config}, {"sshUser", text}} << false << badUser;
        }
        QTest::newRow("ssh user blank") << QVariantMap {{"ssh", password}, {"sshUser", " "}}
                                        << false << QStringLiteral("Enter the SSH user name.");
        // With the OpenSSH config the user name may come from the config file, so a blank one is
        // accepted here and refused in password mode.
        QTest::newRow("openssh config without user")
            << QVariantMap {{"ssh", config}, {"sshUser", ""}} << false << QString();
        QTest::newRow("ssh key without key, creating")
            << QVariantMap {{"ssh", key}} << false << QStringLiteral("Choose an SSH private key.");
        QTest::newRow("ssh key with key path")
            << QVariantMap {{"ssh", key}, {"sshKeyPath", "/k"}} << false << QString();
        QTest::newRow("ssh key stored, editing") << QVariantMap {{"ssh", key}} << true << QString();
        // The host "-x" would be refused for a network engine. It passes here because the SSH
        // rules are skipped as a whole for SQLite.
        QTest::newRow("ssh not checked for sqlite") << QVariantMap {{"engine", "sqlite"},
                                                                    {"file", "/a.db"},
                                                                    {"ssh", password},
                                                                    {"sshHost", "-x"}}
                                                    << false << QString();
    }

    void saveCondition()
    {
        QFETCH(QVariantMap, overrides);
        QFETCH(bool, editing);
        QFETCH(QString, rule);
        // Declared before the form, which gets a pointer to it in edit mode, so it is destroyed
        // after the form.
        Connection stored(QStringLiteral("s"), DatabaseEngine::postgres, QString(), 1, QString(),
                          QString(), SSLMode::prefer, false, QString());
        // These two bookmarks are what lets the editing rows pass without a newly chosen key file.
        // In create mode the form never sees this object.
        stored.setSqliteKeyFileBookmark(QByteArray("/keys/db.key"));
        stored.setSshKeyFileBookmark(QByteArray("/keys/id"));
        ConnectionForm form(editing ? ConnectionFormMode::edit(&stored)
                                    : ConnectionFormMode::create());
        applyOverrides(*form.values(), overrides);
        QCOMPARE(form.unmetRule(), rule);
        // canSave() and unmetRule() must agree: the form is saveable exactly when no message is
        // left.
        QCOMPARE(form.canSave(), rule.isEmpty());
    }

    void headerTextsAndEngineChoice()
    {
        ConnectionForm form(ConnectionFormMode::create());
        QCOMPARE(form.step(), ConnectionForm::Step::pickDriver);
        QCOMPARE(form.formTitle(), QStringLiteral("New PostgreSQL connection"));
        QCOMPARE(form.formSubtitle(), QStringLiteral("Enter your PostgreSQL connection details."));
        // Choosing an engine does two things at once: it moves the form on to the configure step
        // and sets that engine's usual port.
        form.selectEngine(DatabaseEngine::mysql);
        QCOMPARE(form.step(), ConnectionForm::Step::configure);
        QCOMPARE(form.values()->port(), 3306);
        form.values()->setPort(3310);
        form.values()->setHost(QStringLiteral("kept"));
        form.setStep(ConnectionForm::Step::pickDriver);
        form.selectEngine(DatabaseEngine::sqlite);
        // SQLite leaves the port field as it is, so 3310 survives. Choosing PostgreSQL afterwards
        // replaces even this typed port with 5432, and SQL Server then sets 1433, while the host
        // is kept throughout.
        QCOMPARE(form.values()->port(), 3310);
        QCOMPARE(form.formSubtitle(), QStringLiteral("Choose a SQLite database file to open."));
        form.selectEngine(DatabaseEngine::postgres);
        QCOMPARE(form.values()->port(), 5432);
        form.selectEngine(DatabaseEngine::sqlserver);
        QCOMPARE(form.values()->port(), 1433);
        QCOMPARE(form.values()->host(), QStringLiteral("kept"));

        Connection c(QStringLiteral("ms"), DatabaseEngine::sqlserver, QStringLiteral("h"), 1433,
                     QStringLiteral("d"), QStringLiteral("u"), SSLMode::prefer, false, QString());
        ConnectionForm edit(ConnectionFormMode::edit(&c));
        // An edit skips the driver choice and starts on the configure step, already before the
        // prefill.
        QCOMPARE(edit.step(), ConnectionForm::Step::configure);
        edit.prefillFromConnection();
        QCOMPARE(edit.formTitle(), QStringLiteral("Edit connection"));
        QCOMPARE(edit.formSubtitle(),
                 QStringLiteral("Update this Microsoft SQL Server connection's details."));
        QCOMPARE(edit.secretPlaceholder(), QStringLiteral("Unchanged if blank"));
        QCOMPARE(edit.primaryTitle(), QStringLiteral("Save"));
    }

    void prefillOnceWithoutSecrets()
    {
        // This connection is never inserted into a store, so the test owns it and frees it after
        // the form declared below is gone.
        auto c = std::unique_ptr<Connection>(storedConnection());
        c->setSshKeyFileBookmark(QByteArray("/keys/id"));
        ConnectionForm create(ConnectionFormMode::create());
        // With no connection to copy from, the call does nothing and the form does not count as
        // loaded.
        create.prefillFromConnection();
        QVERIFY(!create.didLoad());

        ConnectionForm form(ConnectionFormMode::edit(c.get()));
        form.prefillFromConnection();
        QVERIFY(form.didLoad());
        // A reference to the live values and not a copy, so the last check sees what the second
        // prefill did to them.
        const ConnectionFormValues &v = *form.values();
        QCOMPARE(v.name(), QStringLiteral("stored"));
        QCOMPARE(v.host(), QStringLiteral("old.host"));
        QCOMPARE(v.port(), 5433);
        QCOMPARE(v.sslMode(), SSLMode::require);
        QVERIFY(v.readOnly());
        QVERIFY(v.sshEnabled());
        QCOMPARE(form.sshKeyBookmark(), std::optional<QByteArray>("/keys/id"));
        QVERIFY(v.password().isEmpty());
        QVERIFY(v.sshSecret().isEmpty());
        form.values()->setHost(QStringLiteral("typed"));
        // Only the first call copies from the connection. A repeated one must not overwrite what
        // the user has typed since, so "typed" stays instead of going back to "old.host".
        form.prefillFromConnection();
        QCOMPARE(v.host(), QStringLiteral("typed"));
    }

    void parsedURLKeepsWhatItDoesNotName()
    {
        ConnectionForm form(ConnectionFormMode::create());
        fillNetwork(*form.values());
        // 6000 is not the usual port of either engine, so finding it afterwards proves that it was
        // kept. Changing the engine through a URL that names no port does not set 3306, unlike
        // selectEngine().
        form.values()->setPort(6000);
        ParsedConnectionURL url;
        url.engine = DatabaseEngine::mysql;
        url.host = QStringLiteral("new.host");
        // An empty user name counts as not named, so "me" stays.
        url.username = QString();
        form.applyParsedURL(url);
        QCOMPARE(form.values()->engine(), DatabaseEngine::mysql);
        QCOMPARE(form.values()->port(), 6000);
        QCOMPARE(form.values()->host(), QStringLiteral("new.host"));
        QCOMPARE(form.values()->username(), QStringLiteral("me"));
        url.port = 3307;
        url.sslMode = SSLMode::disable;
        url.password = QStringLiteral("pw");
        form.applyParsedURL(url);
        QCOMPARE(form.values()->port(), 3307);
        QCOMPARE(form.values()->sslMode(), SSLMode::disable);
        QCOMPARE(form.values()->password(), QStringLiteral("pw"));
    }

    void createWritesTheFormAndItsSecrets()
    {
        test::LockableStore store;
        auto *group = new ConnectionGroup(QStringLiteral("team"), 0);
        // The group is saved before the form is used, so the new connection can refer to a group
        // that already exists in the store.
        store.context().insert(group);
        store.context().save();

        ConnectionForm form(ConnectionFormMode::create());
        ConnectionFormValues &v = *form.values();
        fillNetwork(v);
        v.setName(QStringLiteral("  prod \n"));
        v.setHost(QStringLiteral("\tdb.example "));
        v.setPassword(QStringLiteral(" spaced pw "));
        v.setSelectedGroupID(group->id());
        v.setThemeID(QStringLiteral("ocean"));
        v.setSqliteCipher(SQLiteCipher::chacha20);
        v.setSqliteEncrypted(true);
        v.setSshEnabled(true);
        v.setSshHost(QStringLiteral(" bastion "));
        v.setSshUsername(QStringLiteral("tunnel"));
        v.setSshAuthMode(SSHAuthMode::key);
        // Sets the key's path and its bookmark in one call; both are checked after the save.
        form.takeSSHKey(QStringLiteral("/keys/.hidden_key"));
        v.setSshSecret(QStringLiteral("key pass"));
        // One second of slack, so a creation time that loses its fraction of a second in the store
        // does not compare as earlier.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QUuid savedID;
        QVERIFY(saveAndWait(form, store.context(), {group}, &savedID));

        // A second container opened on the same file reads what was really written, not the
        // objects still alive in the first context.
        ModelContainer reader(makeModelSchema(), ModelConfiguration::file(store.path()));
        const QList<Connection *> stored = reader.mainContext().fetch<Connection>();
        QCOMPARE(stored.size(), 1);
        const Connection &c = *stored.first();
        QCOMPARE(c.id(), savedID);
        // Trimming takes spaces and tabs off both ends and stops at a line break. "  prod \n"
        // loses its two leading spaces, but its last character is the line break, so the space
        // before that stays too.
        QCOMPARE(c.name(), QStringLiteral("prod \n"));
        QCOMPARE(c.host(), QStringLiteral("db.example"));
        QCOMPARE(c.group()->name(), QStringLiteral("team"));
        QCOMPARE(c.themeID(), QStringLiteral("ocean"));
        QCOMPARE(c.sortOrder(), 0);
        QVERIFY(c.exposeToAgents());
        QVERIFY(!c.fileBookmark());
        QVERIFY(!c.lastUsedAt());
        QVERIFY(c.createdAt() >= before);
        // The form had encryption on, but the engine is PostgreSQL, so it is stored as off. The
        // chosen cipher is stored all the same.
        QVERIFY(!c.sqliteEncrypted());
        QCOMPARE(c.sqliteCipherRaw(), QStringLiteral("chacha20"));
        QCOMPARE(c.sshHost(), QStringLiteral("bastion"));
        QCOMPARE(c.sshKeyPath(), QStringLiteral("/keys/.hidden_key"));
        QCOMPARE(c.sshKeyFileBookmark(), std::optional<QByteArray>("/keys/.hidden_key"));
        // Secrets are not trimmed, unlike name and host, because outer spaces can be part of a
        // password.
        QCOMPARE(secret(kPw, c.id()), std::optional<QString>(" spaced pw "));
        QCOMPARE(secret(kSSH, c.id()), std::optional<QString>("key pass"));
    }

    void createWithBlankSecretsStoresNoItem()
    {
        test::LockableStore store;
        ConnectionForm form(ConnectionFormMode::create());
        fillNetwork(*form.values());
        QVERIFY(saveAndWait(form, store.context()));
        // A blank secret creates no item at all, not an item with empty text.
        QCOMPARE(m_keychain->itemCount(), 0);
        // A group that no longer exists saves the connection without one.
        ConnectionForm grouped(ConnectionFormMode::create());
        fillNetwork(*grouped.values());
        // A random id matches no group, and none are passed to the save. The save must still
        // succeed instead of failing on the missing group.
        grouped.values()->setSelectedGroupID(QUuid::createUuid());
        QVERIFY(saveAndWait(grouped, store.context()));
        // Both saves used the name "prod", and both rows exist: names need not be unique.
        QCOMPARE(store.storedNames(), QStringList({"c:prod", "c:prod"}));
    }

    void editKeepsWhatTheFormDoesNotOwn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sshOn");
        QTest::addColumn<int>("persistence");
        QTest::addColumn<QString>("sshSecret");
        QTest::addColumn<std::optional<QString>>("expectedPassword");
        QTest::addColumn<std::optional<QString>>("expectedSSH");
        // The two persistence choices travel through the table as ints and are cast back in the
        // test.
        const int keychain = int(SSHSecretPersistence::keychain);
        const int ask = int(SSHSecretPersistence::askEachTime);
        using S = std::optional<QString>;
        QTest::newRow("blanks keep both")
            << "" << true << keychain << "" << S("old") << S("oldssh");
        QTest::newRow("new secrets replace")
            << "new" << true << keychain << "newssh" << S("new") << S("newssh");
        // Turning SSH off, or asking each time, removes the stored secret and also ignores one
        // typed in the same edit. The database password is not affected by either.
        QTest::newRow("ssh off deletes the ssh item")
            << "" << false << keychain << "typed" << S("old") << S();
        QTest::newRow("ask each time deletes the ssh item")
            << "" << true << ask << "typed" << S("old") << S();
    }

    void editKeepsWhatTheFormDoesNotOwn()
    {
        QFETCH(QString, password);
        QFETCH(bool, sshOn);
        QFETCH(int, persistence);
        QFETCH(QString, sshSecret);
        QFETCH(std::optional<QString>, expectedPassword);
        QFETCH(std::optional<QString>, expectedSSH);
        test::LockableStore store;
        Connection *c = storedConnection();
        store.context().insert(c);
        store.context().save();
        const QDateTime created = c->createdAt();
        // Seeded under the connection's own id, which is where the save looks. Without these
        // items, "kept" and "never stored" would look the same.
        KeychainStore::saveSecret(QStringLiteral("old"), kPw, uuidText(c->id()));
        KeychainStore::saveSecret(QStringLiteral("oldssh"), kSSH, uuidText(c->id()));

        ConnectionForm form(ConnectionFormMode::edit(c));
        // Without the prefill the save would write the form's initial values over the fields this
        // test does not set.
        form.prefillFromConnection();
        form.values()->setName(QStringLiteral("renamed"));
        form.values()->setPassword(password);
        form.values()->setSshEnabled(sshOn);
        form.values()->setSshPersistence(SSHSecretPersistence(persistence));
        form.values()->setSshSecret(sshSecret);
        QVERIFY(saveAndWait(form, store.context()));
        QCOMPARE(secret(kPw, c->id()), expectedPassword);
        QCOMPARE(secret(kSSH, c->id()), expectedSSH);
        QCOMPARE(store.storedNames(), QStringList({"c:renamed"}));
        // From here on the live object is read: the edit updates it in place. These fields have no
        // input in the form, so they must come through with their old values.
        QCOMPARE(c->createdAt(), created);
        QCOMPARE(c->sortOrder(), 7);
        QVERIFY(!c->exposeToAgents());
        QVERIFY(c->lastUsedAt());
        QCOMPARE(c->fileBookmark(), std::optional<QByteArray>("file-mark"));
    }

    // Another window (or an agent) deleted the connection under an open edit sheet: the save
    // says so and writes nothing, neither before the secrets are written nor while they are;
    // and what it wrote meanwhile goes, rather than the old password coming back under an id
    // nobody has once the deletion removed the items.
    void editOfAConnectionDeletedMeanwhile_data()
    {
        // The second column is the password expected at the end. It is "old" when the save stopped
        // before touching the keychain, and none when the deletion has removed the item while the
        // save was writing.
        QTest::addColumn<bool>("whileWritingSecrets");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::newRow("deleted before Save") << false << std::optional<QString>("old");
        QTest::newRow("deleted while the secrets are written") << true << std::optional<QString>();
    }

    void editOfAConnectionDeletedMeanwhile()
    {
        QFETCH(bool, whileWritingSecrets);
        QFETCH(std::optional<QString>, password);
        auto keychain = std::make_shared<test::HeldKeychain>();
        // Replaces the backend from init() before anything is seeded, so the old password lies in
        // the keychain that can be held.
        KeychainStore::setBackend(keychain);
        test::LockableStore store;
        Connection *c = storedConnection();
        store.context().insert(c);
        store.context().save();
        KeychainStore::saveSecret(QStringLiteral("old"), kPw, uuidText(c->id()));
        ConnectionForm form(ConnectionFormMode::edit(c));
        form.prefillFromConnection();
        form.values()->setName(QStringLiteral("renamed"));
        form.values()->setPassword(QStringLiteral("new"));
        const auto deleteElsewhere = [&] {
            store.context().remove(c);
            store.context().save();
        };
        if (whileWritingSecrets) {
            // The order makes the race repeatable: hold the keychain, start the save, wait until
            // it is stuck inside a keychain call, delete the connection, then let go. Deleting
            // without that wait could fall before the secrets are written and would test the other
            // row instead.
            keychain->hold();
            form.save(store.context(), {});
            QTRY_VERIFY_WITH_TIMEOUT(keychain->waiting() > 0, 10000);
            deleteElsewhere();
            keychain->letGo();
            // The deletion's own keychain step, before this save hears of its commit.
            KeychainStore::deleteSecret(kPw, uuidText(c->id()));
        } else {
            deleteElsewhere();
            form.save(store.context(), {});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form.isSaving(), 10000);
        QVERIFY(form.saveError());
        // Compares just the first line, since the message may go on with further text.
        QCOMPARE(form.saveError()->section(u'\n', 0, 0),
                 QStringLiteral("The connection no longer exists."));
        QCOMPARE(secret(kPw, c->id()), password);
        // An empty list shows that the save did not bring the deleted row back under the new name.
        QCOMPARE(store.storedNames(), QStringList());
    }

    void sqliteEditTurnsSSHOffAndKeepsItsFields()
    {
        test::LockableStore store;
        Connection *c = storedConnection();
        c->setEngine(DatabaseEngine::sqlite);
        c->setFilePath(QStringLiteral("/data/a.db"));
        c->setSqliteEncrypted(true);
        c->setSqliteKeyFileBookmark(QByteArray("/keys/a.key"));
        store.context().insert(c);
        store.context().save();
        KeychainStore::saveSecret(QStringLiteral("passphrase"), kPw, uuidText(c->id()));
        ConnectionForm form(ConnectionFormMode::edit(c));
        form.prefillFromConnection();
        // Edits SSH fields on a SQLite connection on purpose. The save turns SSH off and does not
        // take the new host, so "bastion" remains for a later switch back to a network engine.
        form.values()->setSshEnabled(true);
        form.values()->setSshHost(QStringLiteral("other"));
        form.values()->setSqliteKeyMode(SQLiteKey::Mode::keyFile);
        QVERIFY(saveAndWait(form, store.context()));
        QVERIFY(!c->sshEnabled());
        QCOMPARE(c->sshHost(), QStringLiteral("bastion"));
        QCOMPARE(c->sqliteKeyModeRaw(), QStringLiteral("keyFile"));
        QCOMPARE(c->sqliteKeyFileBookmark(), std::optional<QByteArray>("/keys/a.key"));
        // Switching to a key file never deletes the stored passphrase.
        QCOMPARE(secret(kPw, c->id()), std::optional<QString>("passphrase"));
    }

    // Every failing step leaves store, live object and keychain as they were; pressing again
    // once the cause is gone saves exactly one connection.
    void saveIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("failure");
        // Two modes times three failing steps gives six rows.
        for (const bool editing : {false, true}) {
            const char *mode = editing ? "edit" : "create";
            QTest::addRow("%s, connection secret refused", mode) << editing << QStringLiteral("pw");
            QTest::addRow("%s, ssh secret refused", mode) << editing << QStringLiteral("ssh");
            QTest::addRow("%s, store locked", mode) << editing << QStringLiteral("store");
        }
    }

    void saveIsAllOrNothing()
    {
        QFETCH(bool, editing);
        QFETCH(QString, failure);
        // Seeding works because failService is still empty at that point; it is set just before
        // the save.
        auto keychain = std::make_shared<FailingKeychain>();
        KeychainStore::setBackend(keychain);
        test::LockableStore store;
        Connection *c = nullptr;
        if (editing) {
            c = storedConnection();
            store.context().insert(c);
            store.context().save();
            KeychainStore::saveSecret(QStringLiteral("old"), kPw, uuidText(c->id()));
            KeychainStore::saveSecret(QStringLiteral("oldssh"), kSSH, uuidText(c->id()));
        }
        const QStringList namesBefore = store.storedNames();
        ConnectionForm form(editing ? ConnectionFormMode::edit(c) : ConnectionFormMode::create());
        // Harmless when creating, where there is nothing to copy, so both modes can share the same
        // steps.
        form.prefillFromConnection();
        fillNetwork(*form.values());
        form.values()->setName(QStringLiteral("changed"));
        form.values()->setPassword(QStringLiteral("new"));
        form.values()->setSshEnabled(true);
        form.values()->setSshHost(QStringLiteral("bastion2"));
        form.values()->setSshUsername(QStringLiteral("tunnel"));
        form.values()->setSshSecret(QStringLiteral("newssh"));
        // The failure is armed last, after seeding and prefilling, so the save is the only step it
        // can hit. A locked store lets the keychain writes succeed, so those have to be undone.
        if (failure == u"store")
            store.holdWriteLock();
        else
            keychain->failService = failure == u"pw" ? kPw : kSSH;

        QVERIFY(!saveAndWait(form, store.context()));
        QVERIFY(form.saveError());
        QVERIFY(!form.saveError()->isEmpty());
        // Tells a save that ended with an error from one that merely ran into the ten-second limit
        // of saveAndWait().
        QVERIFY(!form.isSaving());
        // The lock has to go before the stored names are read and before the retry.
        store.release();
        QCOMPARE(store.storedNames(), namesBefore);
        if (editing) {
            QCOMPARE(c->name(), QStringLiteral("stored"));
            QCOMPARE(c->host(), QStringLiteral("old.host"));
            QCOMPARE(c->sshHost(), QStringLiteral("bastion"));
            // With the SSH service refused, the password may already have been replaced by "new"
            // and must be put back to "old". The count of 2 below shows that no stray item is left
            // under another id.
            QCOMPARE(secret(kPw, c->id()), std::optional<QString>("old"));
            QCOMPARE(secret(kSSH, c->id()), std::optional<QString>("oldssh"));
            QCOMPARE(keychain->itemCount(), 2);
        } else {
            // A failed creation must also remove whichever secret it had already stored, as its id
            // belongs to no connection.
            QCOMPARE(keychain->itemCount(), 0);
            QVERIFY(store.context().fetch<Connection>().isEmpty());
        }
        // The typed values survive the failure, so the same form can be saved again without typing
        // anything anew.
        QCOMPARE(form.values()->name(), QStringLiteral("changed"));

        keychain->failService.clear();
        QVERIFY(saveAndWait(form, store.context()));
        QCOMPARE(store.storedNames(), QStringList({"c:changed"}));
        // Asks the context and not just the file, so an object left over from the failed attempt
        // would show up as a second connection. The id is taken from here because a creation has
        // no id known beforehand.
        const QList<Connection *> now = store.context().fetch<Connection>();
        QCOMPARE(now.size(), 1);
        QCOMPARE(secret(kPw, now.first()->id()), std::optional<QString>("new"));
        QCOMPARE(secret(kSSH, now.first()->id()), std::optional<QString>("newssh"));
    }

    // Markers typed as secrets reach neither the store file, its log nor any message.
    void secretsStayOutOfStoreAndLogs()
    {
        loggedLines.clear();
        // Turns on debug output for all categories, so messages that are normally silent are
        // checked too. The filter and the handler are process-wide and are put back below.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        const QString pw = QStringLiteral("MARKER-pw-7f3a");
        const QString ssh = QStringLiteral("MARKER-ssh-91c2");
        QTcpServer closed;
        // Listening briefly makes the system pick a free port. Once it is closed, a connection to
        // it is refused at once, so the test attempts fail quickly instead of timing out.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        {
            // The inner block destroys the store and both forms while the handler is still
            // installed, so messages logged during their destruction are collected as well.
            test::LockableStore store;
            ConnectionForm form(ConnectionFormMode::create());
            fillNetwork(*form.values());
            form.values()->setHost(QStringLiteral("127.0.0.1"));
            form.values()->setPort(closedPort);
            form.values()->setPassword(pw);
            form.values()->setSshSecret(ssh);
            form.values()->setSshEnabled(true);
            form.values()->setSshHost(QStringLiteral("127.0.0.1"));
            form.values()->setSshPort(closedPort);
            form.values()->setSshUsername(QStringLiteral("u"));
            form.test();
            QTRY_VERIFY_WITH_TIMEOUT(form.runningTestAttempts() == 0, 20000);
            // A failed attempt is wanted here, since error messages are a likely place for
            // connection values to turn up.
            QCOMPARE(form.testStatus().kind, Status::Kind::failure);
            QVERIFY(saveAndWait(form, store.context()));
            Connection *c = store.context().fetch<Connection>().first();
            ConnectionForm edit(ConnectionFormMode::edit(c));
            edit.prefillFromConnection();
            // The changed secrets still contain the marker, so one search covers the creation and
            // the edit.
            edit.values()->setPassword(pw + u'2');
            edit.values()->setSshSecret(ssh + u'2');
            edit.test();
            QTRY_VERIFY_WITH_TIMEOUT(edit.runningTestAttempts() == 0, 20000);
            QVERIFY(saveAndWait(edit, store.context()));
            QByteArray bytes;
            // With write-ahead logging, SQLite may keep recent changes in the -wal file until a
            // checkpoint, so the main file alone could miss them. A file that does not exist is
            // skipped.
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                QFile file(store.path() + suffix);
                if (file.open(QIODevice::ReadOnly))
                    bytes += file.readAll();
            }
            // Without this check, two unreadable files would make the searches below pass on
            // nothing.
            QVERIFY(!bytes.isEmpty());
            QVERIFY(!bytes.contains("MARKER"));
            // Searches for the UTF-16 form as well: 6 characters of 2 bytes make 12 bytes. The
            // literal has static storage, so wrapping it without a copy is fine.
            QVERIFY(!bytes.contains(
                QByteArray::fromRawData(reinterpret_cast<const char *>(u"MARKER"), 12)));
        }
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!loggedLines.filter(QStringLiteral("MARKER")).size());
    }

    void testResultFollowsTheTestedValues()
    {
        // A listener that accepts and never answers keeps a test running.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ConnectionForm form(ConnectionFormMode::create());
        fillNetwork(*form.values());
        form.values()->setHost(QStringLiteral("127.0.0.1"));
        form.values()->setPort(silent.serverPort());
        form.values()->setSslMode(SSLMode::disable);
        form.test();
        QCOMPARE(form.testStatus(), Status::testing());
        // Waits until the attempt has reached the listener, so the edits below meet a test that is
        // really running.
        QTRY_VERIFY(silent.hasPendingConnections());
        // Untested values leave the attempt alone.
        form.values()->setName(QStringLiteral("other"));
        form.values()->setReadOnly(true);
        form.values()->setThemeID(QStringLiteral("ocean"));
        QCOMPARE(form.testStatus(), Status::testing());
        // A tested one stops it, and its outcome never lands.
        form.values()->setDatabase(QStringLiteral("elsewhere"));
        // The status drops to idle at once, within the setter, while the stopped attempt may still
        // be winding down.
        QCOMPARE(form.testStatus(), Status::idle());
        // Waits for the stopped attempt to end before checking again; a late result would
        // overwrite the idle status only then.
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 10000);
        QCOMPARE(form.testStatus(), Status::idle());

        // A finished result goes with an edit of an SSH or secret field, not of the name.
        form.values()->setPort(1);
        form.test();
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 10000);
        QCOMPARE(form.testStatus().kind, Status::Kind::failure);
        form.values()->setName(QStringLiteral("again"));
        QCOMPARE(form.testStatus().kind, Status::Kind::failure);
        // SSH was not turned on in this form, yet its secret counts as a tested value and clears
        // the result.
        form.values()->setSshSecret(QStringLiteral("x"));
        QCOMPARE(form.testStatus(), Status::idle());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so moc's output for it has to be included below,
// after the class is complete.
VANTOREL_TEST_MAIN(TestNewConnectionForm)
#include "tst_new_connection_form.moc"
