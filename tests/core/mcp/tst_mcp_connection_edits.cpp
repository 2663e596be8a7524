/*
 * Checks how JSON items from an agent become stored connections, Keychain changes and the summary
 * texts a user reads. Each test decodes an item through the real request decoder, hands the result
 * to MCPConnectionBuilders, and compares the model fields, the returned secret changes or the
 * exact text. Creates go through makeConnection and createSummary, updates through applyPatch and
 * changeSummary. Tests share two key files that live for the whole run, while the model container
 * is rebuilt for each test and each data row, so no row sees another's groups or connections.
 */
#include "core/mcp/MCPConnectionBuilders.h"
#include "core/mcp/MCPConnectionRequests.h"
#include "core/mcp/SnakeCaseDecoder.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace vantorel;

namespace {

// The passphrase or raw key of an encrypted SQLite file goes under this same service as a database
// password, so the expected lists cannot tell the two apart by service, only by value.
const QString kConnectionService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

// Parses a test literal into an object. Broken JSON stops the whole run, because an empty object
// would otherwise flow on and fail later in a less obvious place.
QJsonObject arguments(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// Decodes one create item by wrapping it in a full request, so the tests cover the same snake_case
// decoding as a real call. The item must be a complete JSON object: the wrapper adds only the
// array around it, and first() needs that array to hold an element.
MCPConnectionSpec spec(const QByteArray &itemJSON)
{
    QString error;
    const auto request = SnakeCaseDecoder::decode<CreateConnectionsRequest>(
        arguments("{\"connections\": [" + itemJSON + "]}"), &error);
    // A decoding failure is a mistake in the test data, not a result under test, so it ends the
    // run with the decoder's message.
    if (!request)
        qFatal("create item does not decode: %s", qPrintable(error));
    return request->connections.first();
}

// The update counterpart of spec(). The id inside the item only has to decode; the tests pass the
// target connection to the builders themselves, which is why "x" serves everywhere.
MCPConnectionPatch patch(const QByteArray &itemJSON)
{
    QString error;
    const auto request = SnakeCaseDecoder::decode<UpdateConnectionsRequest>(
        arguments("{\"updates\": [" + itemJSON + "]}"), &error);
    if (!request)
        qFatal("update item does not decode: %s", qPrintable(error));
    return request->updates.first();
}

// "service=value" for a write, "service deleted" for a delete; every account must be the
// connection's id in upper case.
QStringList described(const QList<SecretChangeSet::Change> &changes, const Connection &connection)
{
    QStringList lines;
    for (const SecretChangeSet::Change &change : changes) {
        // One wrong account replaces the whole list, so the caller's comparison fails and prints
        // the offending account instead of a plausible list of services.
        if (change.account != uuidText(connection.id()))
            return {QStringLiteral("wrong account ") + change.account};
        // A change without a value stands for a deletion. An empty but present value would still
        // print as "service=", so the two cases stay distinct.
        lines.append(change.value ? change.service + u'=' + *change.value
                                  : change.service + QStringLiteral(" deleted"));
    }
    return lines;
}

// Reads a bookmark as an encoded file path, the reverse of QFile::encodeName. A missing bookmark
// and an empty one both give an empty string; tests that must tell them apart check the optional
// directly.
QString bookmarkText(const std::optional<QByteArray> &bookmark)
{
    return bookmark ? QFile::decodeName(*bookmark) : QString();
}

// Fails if the text contains one of the marker secrets. QVERIFY2 returns only from this helper,
// not from the calling test, though the failure still counts against that test; callers therefore
// put the call last.
void verifyNoSecret(const QString &text, const QStringList &secrets)
{
    for (const QString &secret : secrets)
        QVERIFY2(!text.contains(secret), qPrintable(secret));
}

} // namespace

// Runs the builders against an in-memory store. Helpers that return a Connection or
// ConnectionGroup put it into the current container's context first, so such pointers belong to
// the running test and must not be kept for the next one.
class TestMCPConnectionEdits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths of two existing files, set once in initTestCase(). Test data refers to them as %KEY%
    // and %KEY2%, because the temporary directory differs from run to run.
    QString m_keyFile;
    QString m_otherKeyFile;
    // Replaced for every test function and data row; context() may be called only between init()
    // and cleanup().
    std::unique_ptr<ModelContainer> m_container;

    ModelContext &context() { return m_container->mainContext(); }
    // Fills in the key file paths. The order of the two replacements does not matter, since
    // "%KEY%" does not occur inside "%KEY2%". It works on a copy, so text without placeholders
    // comes back unchanged.
    QByteArray withKeys(QByteArray json) const
    {
        return json.replace("%KEY%", m_keyFile.toUtf8()).replace("%KEY2%", m_otherKeyFile.toUtf8());
    }
    // Inserts the connection and hands the same pointer back, so creating and storing fit in one
    // expression. It does not save the context.
    Connection *stored(Connection *connection)
    {
        context().insert(connection);
        return connection;
    }
    // A saved PostgreSQL connection with a known id.
    Connection *prod()
    {
        // The tests lean on these starting values: the tunnel is off, no group is set, the file
        // path is empty, and the fixed id makes the "[12345678]" in the head of a change summary
        // predictable.
        return stored(new Connection("Prod", DatabaseEngine::postgres, "db", 5432, "app", "me",
                                     SSLMode::require, false, QString(), std::nullopt,
                                     QUuid("{12345678-9abc-def0-1234-56789abcdef0}")));
    }
    // Inserts a group without saving it, so a test that needs a saved group has to call save()
    // itself.
    ConnectionGroup *group(const QString &name, qint64 sortOrder)
    {
        auto *group = new ConnectionGroup(name, sortOrder);
        context().insert(group);
        return group;
    }

private Q_SLOTS:
    // Runs once before all tests. The key files must really exist, because the builders are
    // expected to give a bookmark for an existing key file and none for a missing one.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_keyFile = m_dir.filePath("id_key");
        m_otherKeyFile = m_dir.filePath("id_other");
        for (const QString &path : {m_keyFile, m_otherKeyFile}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content is never compared; only the file's existence and path matter.
            file.write("key");
        }
    }
    // Runs before every test function and every data row. Expected group counts and sort orders
    // rely on starting with an empty store.
    void init()
    {
        m_container
            = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    }
    // Dropping the container here means the old one is gone before init() builds the next;
    // assigning over it in init() would have both alive for a moment.
    void cleanup() { m_container.reset(); }

    void defaultPorts_data()
    {
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<qint64>("port");
        QTest::newRow("postgres") << QByteArray("postgres") << qint64(5432);
        QTest::newRow("mysql") << QByteArray("mysql") << qint64(3306);
        QTest::newRow("sqlserver") << QByteArray("sqlserver") << qint64(1433);
        // SQLite has no server, so its port is 0 rather than an absent value.
        QTest::newRow("sqlite") << QByteArray("sqlite") << qint64(0);
    }
    void defaultPorts()
    {
        QFETCH(QByteArray, engine);
        QFETCH(qint64, port);
        // One item serves all four engines: the file path matters only to SQLite, and leaving out
        // the port is what brings the engine's default into play.
        const auto built = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "a", "engine": ")" + engine + R"(", "file_path": "/a.db"})"),
            context());
        // Stored before the first check, since a failing QCOMPARE leaves the function at once.
        stored(built.connection);
        QCOMPARE(built.connection->port(), port);
        QCOMPARE(built.connection->engineRaw(), QString::fromLatin1(engine));
        QVERIFY(built.secrets.isEmpty());
    }

    void aBuiltConnectionTakesTrimmedValuesAndDefaults()
    {
        const auto built = MCPConnectionBuilders::makeConnection(
            spec("{\"name\": \"  A  \", \"engine\": \"postgres\", \"host\": \" h\\t\", "
                 "\"database\": \"\u3000d\", \"username\": \" u \\n\", \"file_path\": \" /f \"}"),
            context());
        Connection &c = *stored(built.connection);
        QCOMPARE(c.name(), "A");
        QCOMPARE(c.host(), "h");
        QCOMPARE(c.database(), "d");
        // In " u \n" the leading space goes, but at the end the line feed stops the trimming, so
        // the space before it survives as well.
        QCOMPARE(c.username(), "u \n"); // line breaks are not trimmed
        QCOMPARE(c.filePath(), "/f");
        QCOMPARE(c.port(), 5432);
        QCOMPARE(c.sslModeRaw(), "prefer");
        // An item that says nothing about access gives a read-only connection that agents can see;
        // the second half of this test shows that an explicit false overrides both.
        QVERIFY(c.readOnly());
        QVERIFY(c.exposeToAgents());
        QVERIFY(!c.group());
        QVERIFY(!c.lastUsedAt());
        QVERIFY(!c.fileBookmark());
        QVERIFY(!c.sqliteEncrypted());
        // The SQLite and SSH settings have their defaults on a PostgreSQL connection too. Change
        // summaries print these as old values, for example "sqlcipher → chacha20".
        QCOMPARE(c.sqliteCipherRaw(), "sqlcipher");
        QCOMPARE(c.sqliteKeyModeRaw(), "passphrase");
        QVERIFY(!c.sshEnabled());
        QCOMPARE(c.sshPort(), 22);
        QCOMPARE(c.sshAuthModeRaw(), "password");
        QCOMPARE(c.sshSecretPersistenceRaw(), "keychain");
        QCOMPARE(c.sortOrder(), 0);
        QCOMPARE(c.themeID(), "default");
        QCOMPARE(c.sqliteCipherParamsJSON(), QString());
        // QUuid::toString() gives lower case in braces, so this pins uuidText() to the same digits
        // and hyphens without braces. Secret accounts are built from that form.
        QCOMPARE(c.id().toString(), uuidText(c.id()).toLower().prepend('{').append('}'));

        // Values that differ from every default: 3307 instead of 3306, verifyFull instead of
        // prefer, and both flags false. A builder that mistook a given false for "not given" would
        // fail here.
        const auto given = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "B", "engine": "mysql", "read_only": false, "expose_to_agents": false,
                     "ssl_mode": "verifyFull", "port": 3307})"),
            context());
        stored(given.connection);
        QVERIFY(!given.connection->readOnly());
        QVERIFY(!given.connection->exposeToAgents());
        QCOMPARE(given.connection->sslModeRaw(), "verifyFull");
        QCOMPARE(given.connection->port(), 3307);
    }

    void anAgentsSQLiteFileGetsNoBookmark()
    {
        // The path names a file that exists, so the missing bookmark cannot be put down to a
        // missing file. Key files, by contrast, do get one.
        const auto built = MCPConnectionBuilders::makeConnection(
            spec(withKeys(R"({"name": "a", "engine": "sqlite", "file_path": "%KEY%"})")),
            context());
        stored(built.connection);
        QCOMPARE(built.connection->filePath(), m_keyFile);
        QVERIFY(!built.connection->fileBookmark());
    }

    void groupsAreFoundOrCreated()
    {
        // The orders 4 and 1 are chosen so that the next one must come from the highest: 4 + 1 =
        // 5. Counting the groups would give 2.
        ConnectionGroup *team = group("Team", 4);
        group("Other", 1);
        // Saving here makes "Team" a stored group, while "New" below is looked up again before any
        // save, so both kinds of lookup are covered.
        context().save();

        // " team" must match "Team": the name is trimmed and compared without regard to case.
        const auto joined = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "a", "engine": "sqlite", "file_path": "/a", "group": " team"})"),
            context());
        QCOMPARE(joined.connection->group(), team);

        // No group matches, so one is made with the trimmed name. The tab is a JSON escape, as the
        // raw string leaves the backslash alone.
        const auto first = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "b", "engine": "sqlite", "file_path": "/b", "group": "New\t"})"),
            context());
        const auto second = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "c", "engine": "sqlite", "file_path": "/c", "group": "new"})"),
            context());
        ConnectionGroup *made = first.connection->group();
        QVERIFY(made && made != team);
        QCOMPARE(made->name(), "New");
        QCOMPARE(made->sortOrder(), 5);
        QCOMPARE(second.connection->group(), made); // the unsaved group is found again
        // The group's own list must show both connections, although the test itself has inserted
        // neither of them.
        QCOMPARE(made->connections().size(), 2);

        // A group name of nothing but spaces means no group; it must not create one with an empty
        // name.
        const auto blank = MCPConnectionBuilders::makeConnection(
            spec(R"({"name": "d", "engine": "sqlite", "file_path": "/d", "group": "   "})"),
            context());
        stored(blank.connection);
        QVERIFY(!blank.connection->group());
        context().save();
        // Team, Other and New: joining, finding again and the blank name added nothing further.
        QCOMPARE(context().fetch<ConnectionGroup>().size(), 3);
    }

    // With no groups in the store there is no highest order to add to, so numbering starts at 0.
    // The new group must already belong to the context when it is returned, or a second lookup
    // could not find it before a save.
    void theFirstGroupIsSortedFirst()
    {
        ConnectionGroup *made = MCPConnectionBuilders::findOrCreateGroup(" Ops ", context());
        QCOMPARE(made->name(), "Ops");
        QCOMPARE(made->sortOrder(), 0);
        QCOMPARE(made->modelContext(), &context());
    }

    // Each row gives an item and everything it should leave behind. The bookmark columns hold path
    // text with placeholders that the test function fills in, and an empty text there means no
    // bookmark.
    void optionsAndSecretsOfACreate_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("keyMode");
        QTest::addColumn<QString>("keyBookmark");
        QTest::addColumn<bool>("sshEnabled");
        QTest::addColumn<QString>("sshHost");
        QTest::addColumn<QString>("sshBookmark");

        // Both fragments leave out the braces, so that every row can append its own members and
        // close the object.
        const QByteArray sqlite = R"("name": "s", "engine": "sqlite", "file_path": "/s.db")";
        const QByteArray pg
            = R"("name": "p", "engine": "postgres", "host": "h", "database": "d", "username": "u")";
        // In key file mode the key comes from the file, so the passphrase given beside it must not
        // be stored.
        QTest::newRow("key file") << QByteArray(
            "{" + sqlite
            + R"(, "sqlite": {"encrypted": true, "key_mode": "keyFile", "key_path": "%KEY%", "passphrase": "pp"}})")
                                  << QStringList() << true << "sqlcipher"
                                  << "keyFile"
                                  << "%KEY%" << false << ""
                                  << "";
        // A key file that cannot be found does not fail the create: encryption and key mode are
        // kept, and only the bookmark is missing.
        QTest::newRow("missing key file") << QByteArray(
            "{" + sqlite
            + R"(, "sqlite": {"encrypted": true, "key_mode": "keyFile", "key_path": "/no/such/key"}})")
                                          << QStringList() << true << "sqlcipher"
                                          << "keyFile"
                                          << "" << false << ""
                                          << "";
        // "id_key" is the bare name of the existing test file. A relative path must not be turned
        // into a bookmark.
        QTest::newRow("relative key file") << QByteArray(
            "{" + sqlite
            + R"(, "sqlite": {"encrypted": true, "key_mode": "keyFile", "key_path": "id_key"}})")
                                           << QStringList() << true << "sqlcipher"
                                           << "keyFile"
                                           << "" << false << ""
                                           << "";
        // Secrets are kept exactly as given: " pp " retains its spaces, unlike names and hosts,
        // where trimming is harmless.
        QTest::newRow("passphrase")
            << QByteArray("{" + sqlite
                          + R"(, "sqlite": {"encrypted": true, "passphrase": " pp "}})")
            << QStringList({kConnectionService + "= pp "}) << true << "sqlcipher"
            << "passphrase"
            << "" << false << ""
            << "";
        // A raw key travels in the passphrase field too and is stored under the same service.
        QTest::newRow("raw hex key") << QByteArray(
            "{" + sqlite
            + R"(, "sqlite": {"encrypted": true, "cipher": "aes256cbc", "key_mode": "rawHex", "passphrase": "00ff"}})")
                                     << QStringList({kConnectionService + "=00ff"}) << true
                                     << "aes256cbc"
                                     << "rawHex"
                                     << "" << false << ""
                                     << "";
        // Without "encrypted" the rest of the sqlite object has no effect: the passphrase is
        // dropped and the cipher stays sqlcipher instead of rc4.
        QTest::newRow("passphrase of a plain file")
            << QByteArray("{" + sqlite + R"(, "sqlite": {"passphrase": "pp", "cipher": "rc4"}})")
            << QStringList() << false << "sqlcipher"
            << "passphrase"
            << "" << false << ""
            << "";
        // Even the SSH host stays empty here, which differs from a disabled tunnel on a network
        // engine, where the host is kept.
        QTest::newRow("sqlite ignores ssh and password") << QByteArray(
            "{" + sqlite
            + R"(, "password": "pw", "ssh": {"enabled": true, "host": "b", "auth_mode": "password", "username": "u", "password": "sp"}})")
                                                         << QStringList() << false << "sqlcipher"
                                                         << "passphrase"
                                                         << "" << false << ""
                                                         << "";
        // Both secrets would go to the same service, so an sqlite object that was not ignored
        // would show up as a second entry or as "pp" in place of "pw".
        QTest::newRow("network ignores the sqlite object") << QByteArray(
            "{" + pg
            + R"(, "password": "pw", "sqlite": {"encrypted": true, "key_mode": "rawHex", "passphrase": "pp"}})")
                                                           << QStringList(
                                                                  {kConnectionService + "=pw"})
                                                           << false << "sqlcipher"
                                                           << "passphrase"
                                                           << "" << false << ""
                                                           << "";
        // With both SSH secrets given, the authentication mode picks one: password mode takes "sp"
        // and drops "kp". The host is trimmed as usual.
        QTest::newRow("ssh password") << QByteArray(
            "{" + pg
            + R"(, "ssh": {"enabled": true, "host": " b ", "auth_mode": "password", "username": "su", "password": "sp", "key_passphrase": "kp"}})")
                                      << QStringList({kSSHService + "=sp"}) << false << "sqlcipher"
                                      << "passphrase"
                                      << "" << true << "b"
                                      << "";
        // askEachTime holds back only the tunnel's secret; the database password beside it is
        // still stored.
        QTest::newRow("ssh secret asked each time") << QByteArray(
            "{" + pg
            + R"(, "password": "pw", "ssh": {"enabled": true, "host": "b", "auth_mode": "password", "username": "su", "password": "sp", "secret_persistence": "askEachTime"}})")
                                                    << QStringList({kConnectionService + "=pw"})
                                                    << false << "sqlcipher"
                                                    << "passphrase"
                                                    << "" << true << "b"
                                                    << "";
        // Modes other than password take the key passphrase, so here "kp" is stored and "sp" is
        // dropped.
        QTest::newRow("ssh configuration with key passphrase") << QByteArray(
            "{" + pg
            + R"(, "ssh": {"enabled": true, "host": "alias", "auth_mode": "opensshConfig", "password": "sp", "key_passphrase": "kp"}})")
                                                               << QStringList({kSSHService + "=kp"})
                                                               << false << "sqlcipher"
                                                               << "passphrase"
                                                               << "" << true << "alias"
                                                               << "";
        // Key mode is the case that also yields a bookmark for the SSH key file.
        QTest::newRow("ssh key") << QByteArray(
            "{" + pg
            + R"(, "ssh": {"enabled": true, "host": "b", "auth_mode": "key", "username": "su", "key_path": "%KEY%", "key_passphrase": "kp"}})")
                                 << QStringList({kSSHService + "=kp"}) << false << "sqlcipher"
                                 << "passphrase"
                                 << "" << true << "b"
                                 << "%KEY%";
        // The host is remembered for a later switch-on, but no secret is stored for a tunnel that
        // is off.
        QTest::newRow("disabled ssh stores no secret") << QByteArray(
            "{" + pg + R"(, "ssh": {"enabled": false, "host": "b", "password": "sp"}})")
                                                       << QStringList() << false << "sqlcipher"
                                                       << "passphrase"
                                                       << "" << false << "b"
                                                       << "";
        // An empty password counts as none given; it must not write an empty Keychain entry.
        QTest::newRow("empty password") << QByteArray("{" + pg + R"(, "password": ""})")
                                        << QStringList() << false << "sqlcipher"
                                        << "passphrase"
                                        << "" << false << ""
                                        << "";
    }
    void optionsAndSecretsOfACreate()
    {
        QFETCH(QByteArray, item);
        QFETCH(QStringList, secrets);
        QFETCH(bool, encrypted);
        QFETCH(QString, cipher);
        QFETCH(QString, keyMode);
        QFETCH(QString, keyBookmark);
        QFETCH(bool, sshEnabled);
        QFETCH(QString, sshHost);
        QFETCH(QString, sshBookmark);
        // Placeholders have to be filled in before decoding, so that the builder sees real paths.
        const auto built = MCPConnectionBuilders::makeConnection(spec(withKeys(item)), context());
        const Connection &c = *stored(built.connection);
        QCOMPARE(described(built.secrets, c), secrets);
        QCOMPARE(c.sqliteEncrypted(), encrypted);
        QCOMPARE(c.sqliteCipherRaw(), cipher);
        QCOMPARE(c.sqliteKeyModeRaw(), keyMode);
        // The expected text passes through withKeys() as well; rows without a placeholder come
        // through it unchanged.
        QCOMPARE(bookmarkText(c.sqliteKeyFileBookmark()), QString(withKeys(keyBookmark.toUtf8())));
        QCOMPARE(c.sshEnabled(), sshEnabled);
        QCOMPARE(c.sshHost(), sshHost);
        QCOMPARE(bookmarkText(c.sshKeyFileBookmark()), QString(withKeys(sshBookmark.toUtf8())));
    }

    // The engine after the patch decides which options and secrets apply. The target starts as
    // PostgreSQL, yet the sqlite object takes effect and the password "pw" is left out, so the raw
    // key is the only change.
    void aPatchCanSwitchToSQLiteAndEncrypt()
    {
        Connection &c = *prod();
        const auto secrets = MCPConnectionBuilders::applyPatch(
            patch(R"({"id": "x", "engine": "sqlite", "file_path": " /a.db ", "password": "pw",
                      "sqlite": {"encrypted": true, "cipher": "chacha20", "key_mode": "rawHex",
                                 "passphrase": "00ff"}})"),
            c, context());
        QCOMPARE(c.engineRaw(), "sqlite");
        QCOMPARE(c.filePath(), "/a.db");
        QVERIFY(c.sqliteEncrypted());
        QCOMPARE(c.sqliteCipherRaw(), "chacha20");
        QCOMPARE(c.sqliteKeyModeRaw(), "rawHex");
        QCOMPARE(described(secrets, c), QStringList({kConnectionService + "=00ff"}));
    }

    // All rows start from prod(), whose tunnel is off and uses password authentication, so a row
    // must enable SSH before an SSH secret can be stored.
    void patchSecrets_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("secrets");
        // If both are given, the deletion is the only change; a write next to it would make the
        // result depend on the order in which the changes are carried out.
        QTest::newRow("clearing beats a new password")
            << QByteArray(R"({"id": "x", "clear_password": true, "password": "new"})")
            << QStringList({kConnectionService + " deleted"});
        QTest::newRow("empty password ignored")
            << QByteArray(R"({"id": "x", "password": ""})") << QStringList();
        QTest::newRow("new password") << QByteArray(R"({"id": "x", "password": "pw"})")
                                      << QStringList({kConnectionService + "=pw"});
        // The same rule for the tunnel: the patch enables SSH and brings a password, and still
        // only the deletion comes out.
        QTest::newRow("clearing the ssh secret") << QByteArray(
            R"({"id": "x", "clear_ssh_secret": true, "ssh": {"enabled": true, "password": "sp"}})")
                                                 << QStringList({kSSHService + " deleted"});
        // The patch names no authentication mode, so the stored one, password, picks "sp" over
        // "kp".
        QTest::newRow("ssh password once enabled") << QByteArray(
            R"({"id": "x", "ssh": {"enabled": true, "password": "sp", "key_passphrase": "kp"}})")
                                                   << QStringList({kSSHService + "=sp"});
        // Here the mode arrives in the same patch and must be in effect before the secret is
        // picked; the stored mode would wrongly give "sp".
        QTest::newRow("ssh key passphrase in key auth") << QByteArray(
            R"({"id": "x", "ssh": {"enabled": true, "auth_mode": "key", "password": "sp", "key_passphrase": "kp"}})")
                                                        << QStringList({kSSHService + "=kp"});
        // The patch does not enable the tunnel and the connection has it off, so the password is
        // not stored.
        QTest::newRow("ssh secret of a disabled tunnel")
            << QByteArray(R"({"id": "x", "ssh": {"password": "sp"}})") << QStringList();
        QTest::newRow("ssh secret asked each time") << QByteArray(
            R"({"id": "x", "ssh": {"enabled": true, "secret_persistence": "askEachTime", "password": "sp"}})")
                                                    << QStringList();
    }
    void patchSecrets()
    {
        QFETCH(QByteArray, item);
        QFETCH(QStringList, secrets);
        Connection &c = *prod();
        // described() checks the account against the connection's own id, not the "x" of the
        // patch.
        QCOMPARE(described(MCPConnectionBuilders::applyPatch(patch(item), c, context()), c),
                 secrets);
    }

    // Fields absent from the patch, here the host, database and SSH username, must keep their
    // values. An empty text is not the same as an absent one: it clears the SSH host, though not
    // the key path.
    void aPatchChangesOnlyWhatItGives()
    {
        ConnectionGroup *team = group("Team", 0);
        Connection &c = *prod();
        c.setSshHost("bastion");
        c.setSshUsername("su");
        c.setSshKeyPath("/old/key");
        MCPConnectionBuilders::applyPatch(
            patch(R"({"id": "x", "name": " Prod 2 ", "group": " team", "port": 6543,
                      "read_only": true, "expose_to_agents": false, "ssl_mode": "disable",
                      "username": " you ", "ssh": {"host": "", "key_path": ""}})"),
            c, context());
        QCOMPARE(c.name(), "Prod 2");
        QCOMPARE(c.group(), team);
        QCOMPARE(c.port(), 6543);
        QVERIFY(c.readOnly());
        QVERIFY(!c.exposeToAgents());
        QCOMPARE(c.sslModeRaw(), "disable");
        QCOMPARE(c.username(), "you");
        QCOMPARE(c.host(), "db");
        QCOMPARE(c.database(), "app");
        QCOMPARE(c.sshHost(), QString());
        QCOMPARE(c.sshUsername(), "su");
        QCOMPARE(c.sshKeyPath(), "/old/key"); // an empty key path is ignored

        // For an update a blank group is an instruction to leave the group, while a patch without
        // the member would keep it.
        MCPConnectionBuilders::applyPatch(patch(R"({"id": "x", "group": "  "})"), c, context());
        QVERIFY(!c.group());
    }

    void switchingFromSQLiteKeepsTheHost()
    {
        Connection &c = *stored(new Connection("f", DatabaseEngine::sqlite, QString(), 0, QString(),
                                               QString(), SSLMode::prefer, true, "/f.db"));
        // Only the engine changes. The host stays empty since none was given, and the file path is
        // kept rather than cleared.
        MCPConnectionBuilders::applyPatch(patch(R"({"id": "x", "engine": "postgres"})"), c,
                                          context());
        QCOMPARE(c.engine(), DatabaseEngine::postgres);
        QCOMPARE(c.host(), QString());
        QCOMPARE(c.filePath(), "/f.db");
    }

    void aNewKeyPathRenewsTheKeyBookmark()
    {
        // A tunnel that is on and uses key authentication, with a bookmark for the old file
        // already in place. Replacing only the path would leave the bookmark pointing at the old
        // key.
        Connection &keyed = *prod();
        keyed.setSshEnabled(true);
        keyed.setSshAuthModeRaw("key");
        keyed.setSshKeyPath(m_keyFile);
        keyed.setSshKeyFileBookmark(QFile::encodeName(m_keyFile));
        MCPConnectionBuilders::applyPatch(
            patch(withKeys(R"({"id": "x", "ssh": {"key_path": "%KEY2%"}})")), keyed, context());
        QCOMPARE(keyed.sshKeyPath(), m_otherKeyFile);
        QCOMPARE(bookmarkText(keyed.sshKeyFileBookmark()), m_otherKeyFile);

        // The tunnel is off and its mode is password, so the new path is stored without a
        // bookmark, even though the file exists.
        Connection &password = *prod();
        MCPConnectionBuilders::applyPatch(
            patch(withKeys(R"({"id": "x", "ssh": {"key_path": "%KEY2%"}})")), password, context());
        QCOMPARE(password.sshKeyPath(), m_otherKeyFile);
        QVERIFY(!password.sshKeyFileBookmark());
    }

    // Expected summaries are compared character for character, so spacing and line order are part
    // of the contract, and the last line has no line feed after it.
    void createSummaries_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("summary");

        // The summary shows the name as the agent sent it, before trimming: the two spaces on each
        // side of "A" remain, next to the layout's own spaces.
        QTest::newRow("defaults shown") << QByteArray(
            R"({"name": "  A  ", "engine": "postgres", "host": "h", "database": "d", "username": "u"})")
                                        << "\u2022   A    [postgres]\n"
                                           "    u@h:5432/d\n"
                                           "    ssl: prefer \u00B7 read-only: true";
        // Absent and empty differ: the username and database are absent and print "?", while the
        // host was given as an empty text and prints nothing, hence "?@:3306/?". An empty group
        // gives no line.
        QTest::newRow("not given shown as question marks")
            << QByteArray(R"({"name": "M", "engine": "mysql", "host": "", "group": ""})")
            << "\u2022 M  [mysql]\n"
               "    ?@:3306/?\n"
               "    ssl: prefer \u00B7 read-only: true";
        // Fixes the order of all the lines. Secrets are only announced, never shown.
        QTest::newRow("every line of a network item")
            << QByteArray(R"({"name": "P", "engine": "sqlserver", "host": "h", "port": 6543,
                 "database": "d", "username": "u", "password": "pw-secret", "ssl_mode": "require",
                 "read_only": false, "expose_to_agents": false, "group": " Team",
                 "ssh": {"enabled": true, "host": "b", "port": 2222, "username": "su",
                         "auth_mode": "password", "password": "ssh-secret"}})")
            << "\u2022 P  [sqlserver]\n"
               "    u@h:6543/d\n"
               "    ssl: require \u00B7 read-only: false\n"
               "    password: will be stored in Keychain\n"
               "    ssh: su@b (password)\n"
               "    ssh port: 2222\n"
               "    ssh secret: will be stored in Keychain\n"
               "    expose_to_agents: false\n"
               "    group:  Team";
        // An absent SSH username prints nothing, while an absent host or mode prints "?". The
        // empty database password and the secret asked for each time give no Keychain line.
        QTest::newRow("ssh with nothing but enabled, secret asked each time")
            << QByteArray(R"({"name": "P", "engine": "postgres", "password": "",
                 "ssh": {"enabled": true, "password": "ssh-secret", "secret_persistence": "askEachTime"}})")
            << "\u2022 P  [postgres]\n"
               "    ?@?:5432/?\n"
               "    ssl: prefer \u00B7 read-only: true\n"
               "    ssh: @? (?)";
        // The "expose_to_agents" line appears only for false, so the explicit true given here
        // leaves no trace.
        QTest::newRow("ssh key passphrase under key auth")
            << QByteArray(R"({"name": "P", "engine": "postgres", "expose_to_agents": true,
                 "ssh": {"enabled": true, "host": "b", "username": "su", "auth_mode": "key",
                         "key_path": "/k", "password": "ssh-pw", "key_passphrase": "ssh-kp"}})")
            << "\u2022 P  [postgres]\n"
               "    ?@?:5432/?\n"
               "    ssl: prefer \u00B7 read-only: true\n"
               "    ssh: su@b (key)\n"
               "    ssh secret: will be stored in Keychain";
        QTest::newRow("disabled ssh not shown") << QByteArray(
            R"({"name": "P", "engine": "postgres", "ssh": {"enabled": false, "host": "b", "password": "ssh-pw"}})")
                                                << "\u2022 P  [postgres]\n"
                                                   "    ?@?:5432/?\n"
                                                   "    ssl: prefer \u00B7 read-only: true";
        // Everything about the network is left out, and so is the passphrase of a file that is not
        // encrypted. The path keeps its leading space, which explains the double space after
        // "file:".
        QTest::newRow("plain sqlite")
            << QByteArray(R"({"name": "S", "engine": "sqlite", "file_path": " /s.db", "host": "h",
                 "password": "pw-secret", "ssh": {"enabled": true, "host": "b"},
                 "sqlite": {"passphrase": "sq-secret"}})")
            << "\u2022 S  [sqlite]\n"
               "    file:  /s.db";
        // Cipher and key mode are shown with their defaults, since the item gives neither. A group
        // of three spaces still gets its line, unlike the empty group above.
        QTest::newRow("sqlite with a passphrase")
            << QByteArray(R"({"name": "S", "engine": "sqlite", "file_path": "/s.db",
                 "sqlite": {"encrypted": true, "passphrase": "sq-secret"}, "group": "   "})")
            << "\u2022 S  [sqlite]\n"
               "    file: /s.db\n"
               "    encrypted (sqlcipher)\n"
               "    key mode: passphrase\n"
               "    passphrase: will be stored in Keychain\n"
               "    group:    ";
        // The key file line takes the place of the passphrase line, in step with the create, which
        // stores no passphrase in this mode.
        QTest::newRow("sqlite with a key file") << QByteArray(
            R"({"name": "S", "engine": "sqlite", "file_path": "/s.db", "expose_to_agents": false,
                 "sqlite": {"encrypted": true, "cipher": "aes128cbc", "key_mode": "keyFile",
                            "key_path": "/k.key", "passphrase": "sq-secret"}})")
                                                << "\u2022 S  [sqlite]\n"
                                                   "    file: /s.db\n"
                                                   "    encrypted (aes128cbc)\n"
                                                   "    key mode: keyFile\n"
                                                   "    key file: /k.key\n"
                                                   "    expose_to_agents: false";
        QTest::newRow("sqlite without a file")
            << QByteArray(R"({"name": "S", "engine": "sqlite", "sqlite": {"encrypted": false}})")
            << "\u2022 S  [sqlite]\n"
               "    file: ?";
    }
    void createSummaries()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, summary);
        const QString text = MCPConnectionBuilders::createSummary(spec(item));
        QCOMPARE(text, summary);
        // The markers are odd enough not to occur in an expected text; plain words such as
        // "password" would match the labels.
        verifyNoSecret(text, {"pw-secret", "ssh-secret", "ssh-pw", "ssh-kp", "sq-secret"});
    }

    // Old values in these rows come from prod(). An em dash stands for an old value that is empty.
    void changeSummaries_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("lines"); // after the head line

        QTest::newRow("only id") << QByteArray(R"({"id": "x"})") << "    (no field changes)";
        // A given value that equals the stored one is no change, and neither is an empty password.
        QTest::newRow("unchanged values") << QByteArray(
            R"({"id": "x", "name": "Prod", "host": "db", "port": 5432, "read_only": false,
                 "ssl_mode": "require", "expose_to_agents": true, "password": ""})")
                                          << "    (no field changes)";
        // One line per field, in fixed order. Values are compared by case ("app → App") and shown
        // untrimmed, so " Prod 2" has two spaces after the arrow. The password appears only as
        // dots.
        QTest::newRow("every field line") << QByteArray(
            R"({"id": "x", "name": " Prod 2", "engine": "mysql", "host": "db2", "port": 3307,
                 "database": "App", "username": "you", "ssl_mode": "disable", "file_path": "/x",
                 "read_only": true, "expose_to_agents": false, "group": "", "password": "pw-secret"})")
                                          << "    name: Prod \u2192  Prod 2\n"
                                             "    engine: postgres \u2192 mysql\n"
                                             "    host: db \u2192 db2\n"
                                             "    port: 5432 \u2192 3307\n"
                                             "    database: app \u2192 App\n"
                                             "    username: me \u2192 you\n"
                                             "    ssl_mode: require \u2192 disable\n"
                                             "    file_path: \u2014 \u2192 /x\n"
                                             "    read_only: false \u2192 true\n"
                                             "    expose_to_agents: true \u2192 false\n"
                                             "    group \u2192 Ungrouped\n"
                                             "    password: \u2022\u2022\u2022\u2022 changed";
        QTest::newRow("group given as it is")
            << QByteArray(R"({"id": "x", "group": "Team"})") << "    group \u2192 Team";
        QTest::newRow("blank group ungroups")
            << QByteArray(R"({"id": "x", "group": "   "})") << "    group \u2192 Ungrouped";
        // An ssh object that holds nothing but a secret does not bring the "ssh: updated" line.
        QTest::newRow("clearing beats changing")
            << QByteArray(R"({"id": "x", "clear_password": true, "password": "pw-secret",
                 "clear_ssh_secret": true, "ssh": {"password": "ssh-secret"}})")
            << "    password: cleared\n"
               "    ssh secret: cleared";
        // The empty password counts for nothing, but the key passphrase beside it is enough for
        // the line.
        QTest::newRow("ssh secret changed")
            << QByteArray(R"({"id": "x", "ssh": {"key_passphrase": "ssh-kp", "password": ""}})")
            << "    ssh secret: \u2022\u2022\u2022\u2022 changed";
        // Any SSH setting other than a secret brings "ssh: updated", followed by one line for each
        // value that differs.
        QTest::newRow("ssh port alone") << QByteArray(R"({"id": "x", "ssh": {"port": 2222}})")
                                        << "    ssh: updated\n"
                                           "    ssh.port: 22 \u2192 2222";
        // The host is given, so the tunnel counts as updated, but it equals the stored empty host
        // and gets no line of its own.
        QTest::newRow("ssh host unchanged")
            << QByteArray(R"({"id": "x", "ssh": {"host": ""}})") << "    ssh: updated";
        QTest::newRow("ssh switched on")
            << QByteArray(R"({"id": "x", "ssh": {"enabled": true, "host": "b", "username": "su",
                 "auth_mode": "key", "key_path": "/k", "secret_persistence": "askEachTime",
                 "key_passphrase": "ssh-kp"}})")
            << "    ssh secret: \u2022\u2022\u2022\u2022 changed\n"
               "    ssh: updated\n"
               "    ssh.enabled: false \u2192 true\n"
               "    ssh.host: \u2014 \u2192 b\n"
               "    ssh.username: \u2014 \u2192 su\n"
               "    ssh.auth_mode: password \u2192 key\n"
               "    ssh.key_path: \u2014 \u2192 /k\n"
               "    ssh.secret_persistence: keychain \u2192 askEachTime";
        // The sqlite lines appear because the patch switches the engine too; their old values are
        // the defaults that a PostgreSQL connection carries.
        QTest::newRow("switched to encrypted sqlite")
            << QByteArray(R"({"id": "x", "engine": "sqlite", "file_path": "/a.db",
                 "sqlite": {"encrypted": true, "cipher": "chacha20", "key_mode": "keyFile",
                            "key_path": "/k", "passphrase": "sq-secret"}})")
            << "    engine: postgres \u2192 sqlite\n"
               "    file_path: \u2014 \u2192 /a.db\n"
               "    sqlite.encrypted: false \u2192 true\n"
               "    sqlite.cipher: sqlcipher \u2192 chacha20\n"
               "    sqlite.key_mode: passphrase \u2192 keyFile\n"
               "    sqlite.key_file: \u2014 \u2192 /k\n"
               "    passphrase: \u2022\u2022\u2022\u2022 changed";
        // The engine stays PostgreSQL, so the sqlite object is ignored and even its passphrase is
        // not announced.
        QTest::newRow("sqlite object of a network connection") << QByteArray(
            R"({"id": "x", "sqlite": {"encrypted": true, "passphrase": "sq-secret"}})")
                                                               << "    (no field changes)";
    }
    void changeSummaries()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, lines);
        const QString text = MCPConnectionBuilders::changeSummary(patch(item), *prod());
        // The head shows the stored name and the first eight characters of the id, so it stays
        // "Prod" even in the row that renames the connection.
        QCOMPARE(text, "\u2022 Prod  [12345678]\n" + lines);
        verifyNoSecret(text, {"pw-secret", "ssh-secret", "ssh-kp", "sq-secret"});
    }

    // Moving to SQLite turns the tunnel off without being asked. The summary has to say so, and it
    // leaves out the port 2200, which will not be applied.
    void aChangeSummaryShowsTheTunnelSwitchedOffBySQLite()
    {
        Connection &c = *prod();
        c.setSshEnabled(true);
        const MCPConnectionPatch toSQLite
            = patch(R"({"id": "x", "engine": "sqlite", "ssh": {"port": 2200}})");
        // The summary is taken before applyPatch(), because it reads the old values from the
        // connection; afterwards there would be no difference left to show.
        QCOMPARE(MCPConnectionBuilders::changeSummary(toSQLite, c),
                 "\u2022 Prod  [12345678]\n"
                 "    engine: postgres \u2192 sqlite\n"
                 "    ssh: updated\n"
                 "    ssh.enabled: true \u2192 false");
        // Confirms that the patch does what the summary announced: the tunnel is off and the port
        // is still 22.
        MCPConnectionBuilders::applyPatch(toSQLite, c, context());
        QVERIFY(!c.sshEnabled());
        QCOMPARE(c.sshPort(), 22);
    }
};

// Runs the tests with a core application only, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMCPConnectionEdits)
#include "tst_mcp_connection_edits.moc"
