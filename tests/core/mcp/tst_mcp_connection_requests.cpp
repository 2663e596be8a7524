/*
 * Feeds JSON tool arguments for creating, updating and deleting database connections through two
 * stages and pins what each gives. Decoding turns snake_case JSON into a typed request, or into an
 * error that starts with the path of the bad field. Validation then applies the rules to an item
 * that did decode and gives one message or none. The helpers at the top wrap a fragment into a
 * whole request and abort the run if it fails to decode, so a rule test never takes a decoding
 * error for a rule message. Each slot ending in _data fills the table for the slot that shares its
 * name.
 */
#include "core/mcp/MCPConnectionRequests.h"
#include "core/mcp/SnakeCaseDecoder.h"

#include <QJsonDocument>
#include <QTest>

using namespace vantorel;

namespace {

// Broken JSON here is a mistake in the test itself, so it ends the run instead of passing as an
// empty object. Input must be a JSON object: a top-level array parses without error, but object()
// then returns an empty one.
QJsonObject arguments(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// Lets a table row pick the request type, since the template argument of decode is fixed at
// compile time and cannot come from a column.
enum class Tool { create, update, remove };

// The decoding error of a tool's arguments, empty when they decode.
QString decodingError(Tool tool, const QByteArray &json)
{
    QString error;
    const QJsonObject object = arguments(json);
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when a tool is added.
    switch (tool) {
    case Tool::create:
        SnakeCaseDecoder::decode<CreateConnectionsRequest>(object, &error);
        break;
    case Tool::update:
        SnakeCaseDecoder::decode<UpdateConnectionsRequest>(object, &error);
        break;
    case Tool::remove:
        SnakeCaseDecoder::decode<DeleteConnectionsRequest>(object, &error);
        break;
    }
    return error;
}

// Takes exactly one JSON object and puts it in a list of one, so the item is decoded the way a
// real request is. With two objects the second would be silently dropped by first(). The item is
// returned by value because the request ends with this function.
MCPConnectionSpec spec(const QByteArray &itemJSON)
{
    QString error;
    const auto request = SnakeCaseDecoder::decode<CreateConnectionsRequest>(
        arguments("{\"connections\": [" + itemJSON + "]}"), &error);
    if (!request)
        qFatal("create item does not decode: %s", qPrintable(error));
    return request->connections.first();
}

// The counterpart of spec for updates. The fragment must hold an id even when the test is about
// something else, because an update without one fails to decode and would abort the run.
MCPConnectionPatch patch(const QByteArray &itemJSON)
{
    QString error;
    const auto request = SnakeCaseDecoder::decode<UpdateConnectionsRequest>(
        arguments("{\"updates\": [" + itemJSON + "]}"), &error);
    if (!request)
        qFatal("update item does not decode: %s", qPrintable(error));
    return request->updates.first();
}

// Fields without braces or a name, to be joined after a row's own fields. They satisfy what
// postgres requires, so a row fails only for what it adds. Rows that test one of these fields
// write out their own set instead, to avoid giving the same key twice.
const QByteArray kPostgres
    = R"("engine": "postgres", "host": "db", "database": "app", "username": "me")";

} // namespace

class TestMCPConnectionRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysAreConvertedFromSnakeCase()
    {
        QCOMPARE(SnakeCaseDecoder::convertedKey("clear_ssh_secret"), "clearSshSecret");
        QCOMPARE(SnakeCaseDecoder::convertedKey("readOnly"), "readOnly");
        QCOMPARE(SnakeCaseDecoder::convertedKey("port"), "port");
        // An underscore before a digit has no letter to capitalise, so it stays. Dropping it would
        // turn a_1 into a1.
        QCOMPARE(SnakeCaseDecoder::convertedKey("a_1"), "a_1");
    }

    void createItemsDecode()
    {
        // The item mixes key styles, nulls and a clear_password, none of which may stop it from
        // decoding. No rule is applied at this stage.
        const MCPConnectionSpec item = spec(R"({"name": "A", "engine": "sqlite",
            "readOnly": false, "expose_to_agents": false, "clear_password": true,
            "port": null, "group": null, "ssl_mode": "verifyFull", "file_path": "/a.db",
            "sqlite": {"encrypted": true, "cipher": "chacha20", "key_mode": "rawHex",
                       "passphrase": "00ff", "key_path": null},
            "ssh": {"enabled": false, "auth_mode": "opensshConfig",
                    "secret_persistence": "askEachTime", "key_passphrase": "kp", "port": 2222}})");
        QCOMPARE(item.name, "A");
        QCOMPARE(item.engine, DatabaseEngine::sqlite);
        QVERIFY(item.readOnly == false); // the camel-case key is accepted
        QVERIFY(item.exposeToAgents == false);
        QVERIFY(!item.port); // null is not given
        QVERIFY(!item.group);
        // host is missing from the JSON while group is null, and both end up unset, so later code
        // cannot tell the two apart.
        QVERIFY(!item.host);
        QVERIFY(item.sslMode == SSLMode::verifyFull);
        QVERIFY(item.filePath == "/a.db");
        // QVERIFY leaves the test when it fails, so the arrows below are not reached with an unset
        // object. The same goes for ssh.
        QVERIFY(item.sqlite);
        QVERIFY(item.sqlite->encrypted == true);
        QVERIFY(item.sqlite->cipher == SQLiteCipher::chacha20);
        QVERIFY(item.sqlite->keyMode == SQLiteKey::Mode::rawHex);
        QVERIFY(item.sqlite->passphrase == "00ff");
        QVERIFY(!item.sqlite->keyPath);
        QVERIFY(item.ssh);
        // A disabled tunnel still keeps its other fields, as the checks below show. Ignoring them
        // is left to validation.
        QVERIFY(item.ssh->enabled == false);
        QVERIFY(item.ssh->authMode == SSHAuthMode::opensshConfig);
        QVERIFY(item.ssh->secretPersistence == SSHSecretPersistence::askEachTime);
        QVERIFY(item.ssh->keyPassphrase == "kp");
        QVERIFY(item.ssh->port == 2222);
    }

    void patchesAndDeletesDecode()
    {
        // Unlike a create item, a patch needs only its id. The engine is optional here but is
        // decoded when given.
        const MCPConnectionPatch item = patch(R"({"id": "X", "clear_password": true,
            "clear_ssh_secret": false, "engine": "mysql", "password": ""})");
        QCOMPARE(item.id, "X");
        QVERIFY(item.clearPassword == true);
        QVERIFY(item.clearSshSecret == false);
        QCOMPARE(item.engine, DatabaseEngine::mysql);
        // Qt treats a null and an empty QString as equal, so this does not depend on which of the
        // two the decoder produces.
        QVERIFY(item.password == QString());
        QVERIFY(!item.name);
        QVERIFY(!item.ssh);

        QString error;
        // The unknown key "extra" is passed over without an error.
        const auto removal = SnakeCaseDecoder::decode<DeleteConnectionsRequest>(
            arguments(R"({"ids": ["a", "b"], "extra": 1})"), &error);
        QVERIFY(removal);
        QCOMPARE(removal->ids, QStringList({"a", "b"}));
        // An empty list is a valid request, unlike a missing one, which a row of decodingFailures
        // refuses.
        const auto empty = SnakeCaseDecoder::decode<CreateConnectionsRequest>(
            arguments(R"({"connections": []})"), &error);
        QVERIFY(empty && empty->connections.isEmpty());
    }

    // Each row breaks one field and keeps the rest valid, so the expected path can only come from
    // that field. Paths use zero-based indexes and the keys of the JSON. The value column is left
    // empty where there is no input worth looking for in the error.
    void decodingFailures_data()
    {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value"); // must not appear in the error

        QTest::newRow("engine in capitals")
            << Tool::create
            << QByteArray(R"({"connections": [{"name": "a", "engine": "ClickHouse"}]})")
            << "connections[0].engine"
            << "ClickHouse";
        QTest::newRow("port as text")
            << Tool::create
            << QByteArray(R"({"connections": [{"name": "a", "engine": "mysql", "port": "5432"}]})")
            << "connections[0].port"
            << "5432";
        QTest::newRow("fractional port")
            << Tool::create
            << QByteArray(R"({"connections": [{"name": "a", "engine": "mysql", "port": 1.5}]})")
            << "connections[0].port"
            << "1.5";
        // The number is 2^60, past the range in which a double holds every whole number exactly.
        // It is refused while decoding, whereas a port such as 70000 decodes and is refused later
        // by validate().
        QTest::newRow("port beyond 2^53")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "mysql", "port": 1152921504606846976}]})")
            << "connections[0].port"
            << "1152921504606846976";
        QTest::newRow("no engine")
            << Tool::create << QByteArray(R"({"connections": [{"name": "a"}]})")
            << "connections[0].engine"
            << "";
        // The first item is complete, so the index 1 shows that the path points at the failing
        // item and not at the start of the list.
        QTest::newRow("no name, second item")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "mysql"}, {"engine": "mysql"}]})")
            << "connections[1].name"
            << "";
        // Null counts as not given, which is fine for an optional field but fails for a required
        // one.
        QTest::newRow("name null")
            << Tool::create << QByteArray(R"({"connections": [{"name": null, "engine": "mysql"}]})")
            << "connections[0].name"
            << "";
        // The list itself has the wrong type, so the path stops before any index.
        QTest::newRow("connections not an array")
            << Tool::create << QByteArray(R"({"connections": {"name": "a", "engine": "mysql"}})")
            << "connections"
            << "";
        QTest::newRow("no connections") << Tool::create << QByteArray("{}") << "connections"
                                        << "";
        QTest::newRow("boolean as text")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "mysql", "read_only": "false"}]})")
            << "connections[0].read_only"
            << "false";
        QTest::newRow("secret as number")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "mysql", "password": 98765}]})")
            << "connections[0].password"
            << "98765";
        // The words of an enum are case-sensitive: "key" is accepted in the rule tests below,
        // "Key" is not.
        QTest::newRow("ssh auth mode")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "mysql", "ssh": {"auth_mode": "Key"}}]})")
            << "connections[0].ssh.auth_mode"
            << "Key";
        // The path repeats the key as the sender wrote it, here keyMode, and read_only in the row
        // above that uses snake case. Reporting the converted name would break one of the two.
        QTest::newRow("camel-case key named as written")
            << Tool::create
            << QByteArray(
                   R"({"connections": [{"name": "a", "engine": "sqlite", "sqlite": {"keyMode": "hex"}}]})")
            << "connections[0].sqlite.keyMode"
            << "hex";
        QTest::newRow("ssh not an object")
            << Tool::create
            << QByteArray(R"({"connections": [{"name": "a", "engine": "mysql", "ssh": true}]})")
            << "connections[0].ssh"
            << "true";
        QTest::newRow("patch without id")
            << Tool::update << QByteArray(R"({"updates": [{"name": "a"}]})") << "updates[0].id"
            << "";
        QTest::newRow("patch engine")
            << Tool::update << QByteArray(R"({"updates": [{"id": "a", "engine": "oracle"}]})")
            << "updates[0].engine"
            << "oracle";
        QTest::newRow("id not text")
            << Tool::remove << QByteArray(R"({"ids": ["a", 31337]})") << "ids[1]"
            << "31337";
    }

    void decodingFailures()
    {
        QFETCH(Tool, tool);
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, value);
        const QString error = decodingError(tool, json);
        // The closing ": " makes the match exact. Without it, an expected path of
        // connections[0].ssh would also accept an error about connections[0].ssh.auth_mode.
        QVERIFY2(error.startsWith("invalid arguments: " + path + ": "), qPrintable(error));
        // Every string contains the empty string, so rows without a value must skip this check.
        // The search covers the whole error, path included, so a value must not be part of its own
        // path.
        if (!value.isEmpty())
            QVERIFY2(!error.contains(value), qPrintable(error));
    }

    // Every item here must decode, as spec aborts otherwise. The message is compared whole, so it
    // pins both the wording and which rule wins when several are broken.
    void createRules_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("message"); // empty: passes

        const QByteArray sqlite = R"("engine": "sqlite", "file_path": "/tmp/a.db")";
        QTest::newRow("three spaces")
            << QByteArray(R"({"name": "   ", )" + kPostgres + "}") << "name is required";
        QTest::newRow("tab") << QByteArray(R"({"name": "\t", )" + kPostgres + "}")
                             << "name is required";
        QTest::newRow("ideographic space")
            << QByteArray("{\"name\": \"\u3000\", " + kPostgres + "}") << "name is required";
        QTest::newRow("surrounding spaces")
            << QByteArray(R"({"name": "  a  ", )" + kPostgres + "}") << "";
        // A lone line break is not treated as blank, although a lone tab is, so this row gets the
        // control character message and the tab row gets "name is required".
        QTest::newRow("line break") << QByteArray(R"({"name": "\n", )" + sqlite + "}")
                                    << "name must not contain control characters";
        // Invisible and direction characters could make an approval sheet show other words
        // than the agent sent; refused like control characters, in every text field.
        const char *invisible[] = {"\\u200b", "\\u200c", "\\u200d", "\\u200e", "\\u200f",
                                   "\\u202a", "\\u202b", "\\u202c", "\\u202d", "\\u202e",
                                   "\\u2060", "\\u2066", "\\u2067", "\\u2068", "\\u2069",
                                   "\\ufeff", "\\u061c", "\\u00ad", "\\udb40\\udc41"};
        // The doubled backslashes leave the escapes to the JSON parser and keep the row names
        // readable. The last entry is a surrogate pair that forms one character, U+E0041, so the
        // check has to cover characters above U+FFFF too.
        for (const char *character : invisible) {
            QTest::newRow(qPrintable(QString("name with %1").arg(character)))
                << QByteArray("{\"name\": \"Prod") + character + "\", " + kPostgres + "}"
                << "name must not contain control characters";
        }
        QTest::newRow("right-to-left override in host")
            << QByteArray(R"({"name": "a", "engine": "mysql", "host": "h\u202eliam", "database": "d", "username": "u"})")
            << "host must not contain control characters";
        // The last letter is Hebrew. Text that runs right to left is allowed; only the characters
        // that control direction are refused.
        QTest::newRow("letters of any script") << QByteArray("{\"name\": \"Caf\u00e9 \u6570\u636e \u05d0\", " + kPostgres + "}")
                                               << "";
        // In lower case the engine decodes, so it is this rule that refuses it. Host, database and
        // username are missing too, yet the engine message comes first.
        QTest::newRow("clickhouse") << QByteArray(R"({"name": "a", "engine": "clickhouse"})")
                                    << "engine 'clickhouse' is not supported yet";
        QTest::newRow("sqlite without file")
            << QByteArray(R"({"name": "a", "engine": "sqlite", "file_path": " "})")
            << "file_path is required for sqlite";
        // Port 0 and an enabled tunnel without a host would each fail for a network engine.
        QTest::newRow("sqlite ignores network fields") << QByteArray(
            R"({"name": "a", "host": "h", "port": 0, "ssh": {"enabled": true}, )" + sqlite + "}")
                                                       << "";
        QTest::newRow("encrypted, no key mode, no passphrase")
            << QByteArray(R"({"name": "a", "sqlite": {"encrypted": true}, )" + sqlite + "}")
            << "sqlite.passphrase is required for an encrypted sqlite file";
        QTest::newRow("encrypted, rawHex, no passphrase")
            << QByteArray(R"({"name": "a", "sqlite": {"encrypted": true, "key_mode": "rawHex"}, )"
                          + sqlite + "}")
            << "sqlite.passphrase is required for an encrypted sqlite file";
        QTest::newRow("encrypted, empty passphrase")
            << QByteArray(R"({"name": "a", "sqlite": {"encrypted": true, "passphrase": ""}, )"
                          + sqlite + "}")
            << "sqlite.passphrase is required for an encrypted sqlite file";
        // Spaces count as a passphrase, while a name or path made of spaces counts as missing.
        QTest::newRow("passphrase of spaces") << QByteArray(
            R"({"name": "a", "sqlite": {"encrypted": true, "passphrase": "  "}, )" + sqlite + "}")
                                              << "";
        // In keyFile mode a passphrase does not stand in for the key path, and the next row shows
        // that the path alone is enough.
        QTest::newRow("keyFile without key path") << QByteArray(
            R"({"name": "a", "sqlite": {"encrypted": true, "key_mode": "keyFile", "passphrase": "p"}, )"
            + sqlite + "}") << "sqlite.key_path is required for keyFile mode";
        QTest::newRow("keyFile with key path, no passphrase") << QByteArray(
            R"({"name": "a", "sqlite": {"encrypted": true, "key_mode": "keyFile", "key_path": "/k"}, )"
            + sqlite + "}") << "";
        QTest::newRow("passphrase without encrypted")
            << QByteArray(R"({"name": "a", "sqlite": {"passphrase": "p"}, )" + sqlite + "}") << "";
        QTest::newRow("postgres without host") << QByteArray(
            R"({"name": "a", "engine": "postgres", "database": "d", "username": "u"})")
                                               << "host is required for postgres";
        QTest::newRow("mysql with blank database") << QByteArray(
            R"({"name": "a", "engine": "mysql", "host": "h", "database": " ", "username": "u"})")
                                                   << "database is required for mysql";
        QTest::newRow("sqlserver without user")
            << QByteArray(R"({"name": "a", "engine": "sqlserver", "host": "h", "database": "d"})")
            << "username is required for sqlserver";
        // Takes both ends of the range and the values just outside them, so an off-by-one in
        // either comparison shows up.
        for (const int port : {0, 65536, 1, 65535, -1})
            QTest::addRow("port %d", port)
                << QByteArray(R"({"name": "a", "port": )" + QByteArray::number(port) + ", "
                              + kPostgres + "}")
                << (port == 1 || port == 65535 ? QString() : "port must be between 1 and 65535");
        QTest::newRow("ssh without host")
            << QByteArray(R"({"name": "a", "ssh": {"enabled": true, "auth_mode": "password"}, )"
                          + kPostgres + "}")
            << "ssh.host is required when ssh.enabled is true";
        // auth_mode is missing as well, so this also pins that the port is checked before it.
        QTest::newRow("ssh port 0") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "port": 0}, )" + kPostgres + "}")
                                    << "ssh.port must be between 1 and 65535";
        // With opensshConfig the username may be left out, while password auth below demands one.
        QTest::newRow("ssh via config, no user") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "auth_mode": "opensshConfig"}, )"
            + kPostgres + "}") << "";
        QTest::newRow("ssh without auth mode") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "username": "u"}, )" + kPostgres
            + "}") << "ssh.auth_mode is required when ssh.enabled is true";
        QTest::newRow("ssh password auth, no user") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "auth_mode": "password"}, )"
            + kPostgres + "}") << "ssh.username is required for password auth";
        QTest::newRow("ssh key auth, no key path") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "auth_mode": "key", "username": "u"}, )"
            + kPostgres + "}") << "ssh.key_path is required for key auth";
        QTest::newRow("ssh key auth, no secret needed") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": true, "host": "b", "auth_mode": "key", "username": "u", "key_path": "~/.ssh/id"}, )"
            + kPostgres + "}") << "";
        // Range and required-field rules for ssh apply only when it is enabled.
        QTest::newRow("disabled ssh, port 70000") << QByteArray(
            R"({"name": "a", "ssh": {"enabled": false, "port": 70000}, )" + kPostgres + "}")
                                                  << "";
        // The character check does not depend on enabled, which is not even given here. U+2028 is
        // a line separator, so it could start a new line in displayed text.
        QTest::newRow("disabled ssh, forged line in host")
            << QByteArray(R"({"name": "a", "ssh": {"host": "b\u2028    ssh: none"}, )" + kPostgres
                          + "}")
            << "ssh.host must not contain control characters";
        QTest::newRow("forged bullet in group") << QByteArray(
            R"({"name": "a", "group": "g\n\u2022 other  [postgres]", )" + kPostgres + "}")
                                                << "group must not contain control characters";
        // JSON demands escapes only for characters below 0x20, so a bare 0x7F byte parses and
        // reaches the rule.
        QTest::newRow("DEL in host")
            << QByteArray("{\"name\": \"a\", \"engine\": \"mysql\", \"host\": \"h\x7F\", "
                          "\"database\": \"d\", \"username\": \"u\"}")
            << "host must not contain control characters";
        QTest::newRow("C1 in key path") << QByteArray(
            R"({"name": "a", "sqlite": {"encrypted": true, "key_mode": "keyFile", "key_path": "/k\u0085"}, )"
            + sqlite + "}") << "sqlite.key_path must not contain control characters";
        // Two rules are broken, the carriage return in the name and the missing host. Required
        // fields are checked before characters, so the host is reported.
        QTest::newRow("the rules of the table come first")
            << QByteArray(R"({"name": "a\r", "engine": "mysql", "database": "d", "username": "u"})")
            << "host is required for mysql";
        // Both passwords hold control characters and still pass, unlike the text fields.
        QTest::newRow("secrets are not checked") << QByteArray(
            R"({"name": "a", "password": "p\n", "ssh": {"enabled": true, "host": "b", "auth_mode": "password", "username": "u", "password": "\u0001"}, )"
            + kPostgres + "}") << "";
    }

    void createRules()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, message);
        // No message becomes an empty string, which is how the table marks an item that passes.
        QCOMPARE(spec(item).validate().value_or(QString()), message);
    }

    // A patch is judged by the fields it carries: a field left out passes, while a blank name,
    // host, database, username or file_path is refused.
    void updateRules_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("message");

        QTest::newRow("only id") << QByteArray(R"({"id": "X"})") << "";
        QTest::newRow("empty name")
            << QByteArray(R"({"id": "X", "name": ""})") << "name cannot be empty";
        QTest::newRow("blank host")
            << QByteArray(R"({"id": "X", "host": " \t"})") << "host cannot be blanked";
        QTest::newRow("blank database")
            << QByteArray(R"({"id": "X", "database": ""})") << "database cannot be blanked";
        QTest::newRow("blank user")
            << QByteArray(R"({"id": "X", "username": "\u3000"})") << "username cannot be blanked";
        QTest::newRow("blank file")
            << QByteArray(R"({"id": "X", "file_path": ""})") << "file_path cannot be blanked";
        // The host comes first in the JSON, so the expected message shows that the order of the
        // checks decides, not the order of the keys.
        QTest::newRow("name before host")
            << QByteArray(R"({"id": "X", "host": "", "name": " "})") << "name cannot be empty";
        // An empty password is accepted, unlike the empty text fields above.
        QTest::newRow("empty password") << QByteArray(R"({"id": "X", "password": ""})") << "";
        QTest::newRow("clickhouse") << QByteArray(R"({"id": "X", "engine": "clickhouse"})")
                                    << "engine 'clickhouse' is not supported yet";
        QTest::newRow("port 0") << QByteArray(R"({"id": "X", "port": 0})")
                                << "port must be between 1 and 65535";
        // Turning ssh on requires the host in the same patch.
        QTest::newRow("ssh enabled alone") << QByteArray(R"({"id": "X", "ssh": {"enabled": true}})")
                                           << "ssh.host is required when ssh.enabled is true";
        // Without enabled, blank ssh fields pass, although a blank host at the top level does not.
        QTest::newRow("ssh fields emptied, not enabled")
            << QByteArray(R"({"id": "X", "ssh": {"host": "", "username": "", "key_path": ""}})")
            << "";
        // The same object in a create item fails for lack of a passphrase.
        QTest::newRow("sqlite object not looked at")
            << QByteArray(R"({"id": "X", "sqlite": {"encrypted": true}})") << "";
        QTest::newRow("paragraph separator in name")
            << QByteArray(R"({"id": "X", "name": "a\u2029b"})")
            << "name must not contain control characters";
        QTest::newRow("line break in ssh user")
            << QByteArray(R"({"id": "X", "ssh": {"username": "u\n"}})")
            << "ssh.username must not contain control characters";
    }

    void updateRules()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, message);
        QCOMPARE(patch(item).validate().value_or(QString()), message);
    }

    void aBatchReportsEveryFailingItem()
    {
        QString error;
        // Item 0 has a blank name and no file_path but yields a single failure, the first rule it
        // breaks. Item 1 is valid and leaves no entry, so the indexes run 0, 2 and keep the
        // positions in the request.
        const auto created
            = SnakeCaseDecoder::decode<CreateConnectionsRequest>(arguments(R"({"connections": [
                {"name": " ", "engine": "sqlite"},
                {"name": "b", "engine": "sqlite", "file_path": "/b.db"},
                {"name": "c", "engine": "clickhouse"}]})"),
                                                                 &error);
        QVERIFY(created);
        QCOMPARE(created->validationFailures(),
                 QList<MCPItemFailure>(
                     {{0, "name is required"}, {2, "engine 'clickhouse' is not supported yet"}}));

        // The first update passes with nothing but its id, so the one failure must carry index 1.
        const auto updated = SnakeCaseDecoder::decode<UpdateConnectionsRequest>(
            arguments(R"({"updates": [{"id": "a"}, {"id": "b", "port": 70000}]})"), &error);
        QVERIFY(updated);
        QCOMPARE(updated->validationFailures(),
                 QList<MCPItemFailure>({{1, "port must be between 1 and 65535"}}));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc file has to be included
// after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMCPConnectionRequests)
#include "tst_mcp_connection_requests.moc"
