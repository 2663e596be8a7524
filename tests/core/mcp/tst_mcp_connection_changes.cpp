/*
 * Drives batches of create, update and delete requests through AgentControlBridge and checks what
 * reaches the store file, the keychain and the approval centre. A test decodes JSON arguments into
 * a request, hands it to the bridge and waits for the task, while the Changes fixture answers the
 * approval request from the event loop. At the moment a request appears the fixture records how
 * many saves and keychain changes have happened, so a test can tell writes made before the yes
 * from those made after it. Results are then compared three ways: the JSON answer, the rows a
 * second container reads from disk, and the secrets in the in-memory keychain.
 */
#include "fixtures/ApprovalAsking.h"
#include "fixtures/TaskWaiting.h"

#include "core/connections/ConnectionsHome.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPConnectionRequests.h"
#include "core/mcp/SnakeCaseDecoder.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

using namespace vantorel;
using namespace std::chrono_literals;
using Kind = MCPApprovalCenter::Kind;

namespace {

// Secrets are found by service plus the uuidText of the connection's id. Both names have to equal
// the ones the bridge stores under, or the lookups after an approved create would come back empty.
const QString kConnectionService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

// A literal that does not parse aborts the run, because an empty object in its place could compare
// equal to an empty answer and hide the mistake. Text that parses to something other than an
// object still comes back as an empty object.
QJsonObject json(const QByteArray &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("test JSON does not parse: %s", text.constData());
    return document.object();
}

// A request that does not decode aborts the run, so the arguments given here must be well-formed
// requests. Batches meant to be rejected have to pass the decoder first and fail in the bridge's
// own validation.
template<typename Request>
Request decoded(const QByteArray &arguments)
{
    QString error;
    const auto request = SnakeCaseDecoder::decode<Request>(json(arguments), &error);
    if (!request)
        qFatal("request does not decode: %s", qPrintable(error));
    return *request;
}

// The in-memory keychain, counting what it is told to change; calls come from worker threads.
class CountingKeychain : public InMemoryKeychainBackend
{
public:
    qint32 read(const QString &service, const QString &account, QByteArray *data) override
    {
        QMutexLocker lock(&m_mutex);
        return InMemoryKeychainBackend::read(service, account, data);
    }
    // Counts the attempt before the base class accepts or refuses it, so a write that fails still
    // shows up in changes(). The lock spans both steps, which keeps the count and the stored items
    // in step across threads.
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_changes;
        return InMemoryKeychainBackend::write(service, account, data);
    }
    qint32 remove(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_changes;
        return InMemoryKeychainBackend::remove(service, account);
    }
    int changes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_changes;
    }
    // Arms the failure under the same lock as the calls, since a worker may be inside one. Arm it
    // as late as possible: a fixture call made in between could be the one that takes the failure.
    void failNext(qint32 status)
    {
        QMutexLocker lock(&m_mutex);
        failNextCall(status);
    }

private:
    // Mutable because changes() is const and still has to lock.
    mutable QMutex m_mutex;
    int m_changes = 0;
};

// Gives each workspace the hub opens a new, empty schema provider and ignores the console sink, so
// a test can open a workspace for a connection whose host does not exist.
WorkspaceOptions emptyCatalogue()
{
    WorkspaceOptions options;
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return options;
}

// A bridge on a store file, a window's hub, the counting keychain and an approval centre of
// its own whose requests the test answers. Nothing may be written while a request waits.
struct Changes
{
    // Declaration order matters here, as members are destroyed in reverse. The bridge goes first,
    // then the centre, the hub and the container it holds plain pointers to, and the directory
    // goes last because the store file lives in it. The directory must also exist before the
    // constructor builds the container's path.
    QTemporaryDir dir;
    std::shared_ptr<CountingKeychain> keychain = std::make_shared<CountingKeychain>();
    DatabaseService service;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service, emptyCatalogue());
    // How long a request may stay unanswered before it counts as declined. The "timed out" row
    // makes three calls that each wait this out, so it takes about six seconds.
    MCPApprovalCenter center {2s};
    AgentControlBridge bridge;
    // The answer the test gives, none to leave the request waiting.
    std::optional<bool> answer = true;
    // Runs inside the pendingChanged handler, after the counters are recorded and before the
    // answer is queued. What it changes is therefore missing from the WhileWaiting counts but in
    // place when the bridge resumes.
    std::function<void()> whileWaiting;
    QList<MCPApprovalCenter::Request> asked;
    int saves = 0;
    // Stays -1 if no request ever appeared, so comparing it with 0 also proves that the bridge did
    // ask.
    int savesWhileWaiting = -1;
    int keychainChangesWhileWaiting = -1;

    // Installs the keychain for the whole process, wires the bridge, then starts counting saves of
    // the main context. Two fixtures must not be alive at once, as the second would replace the
    // first one's keychain.
    Changes()
        : container(std::make_unique<ModelContainer>(
            makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("s.sqlite")))))
    {
        KeychainStore::setBackend(keychain);
        bridge.setContainer(container.get());
        bridge.setHub(hub.get());
        bridge.setApprovalCenter(&center);
        QObject::connect(&container->mainContext(), &ModelContext::didSave, [this] { ++saves; });
        QObject::connect(&center, &MCPApprovalCenter::pendingChanged, [this] {
            // The signal also fires when a request is cleared; only its appearance is recorded.
            if (!center.pending())
                return;
            asked.append(*center.pending());
            savesWhileWaiting = saves;
            keychainChangesWhileWaiting = keychain->changes();
            if (whileWaiting)
                whileWaiting();
            // The answer is given on a later turn of the event loop, once the code that raised the
            // request has returned, and not from within the centre's own signal. The value is
            // copied, so changing answer afterwards does not affect a reply already queued.
            if (answer)
                QTimer::singleShot(0, &center, [this, a = *answer] { center.resolve(a); });
        });
    }
    // Closes open workspaces and waits for each while the hub and service still exist, then takes
    // the process-wide backend away so the next fixture starts without it.
    ~Changes()
    {
        // Iterates over a copy, because closing a workspace takes it out of the hub's list.
        for (const WorkspaceStatePtr &workspace : QList(hub->workspaces()))
            test::waitFor(hub->close(workspace->connectionID()));
        KeychainStore::setBackend(nullptr);
    }

    // Stores a connection and sets the save counter back to 0, so a test counts just the saves
    // that come after its fixtures. The save covers the whole main context: an unsaved edit made
    // before this call is written too.
    Connection &add(const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres, "db.example", 5432, "app",
                                          "me", SSLMode::require, false, QString());
        context().insert(connection);
        context().save();
        saves = 0;
        return *connection;
    }
    ModelContext &context() { return container->mainContext(); }
    // The rows as a fresh container reads them from the file.
    QStringList storedNames()
    {
        ModelContainer fresh(makeModelSchema(), ModelConfiguration::file(dir.filePath("s.sqlite")));
        QStringList names;
        for (const Connection *connection : fresh.mainContext().fetch<Connection>())
            names.append(connection->name());
        // Sorted so that expectations do not depend on fetch order: "Orders" created before
        // "Local" reads back as Local, Orders.
        names.sort();
        return names;
    }
    std::optional<QString> secret(const QString &service, const QUuid &id)
    {
        return KeychainStore::readSecret(service, uuidText(id));
    }
    // Makes the store refuse one kind of statement on the Connection table by adding a trigger
    // through a second SQLite handle. The trigger is part of the file's schema, so it outlives
    // that handle and also hits the container's own writes. "INSERT" creates refuse_INSERT; the
    // name includes the statement so that the three kinds can coexist, and asking for the same one
    // twice would fail the check below.
    void refuseConnectionChanges(const char *change)
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath("s.sqlite")).constData(), &db);
        const QByteArray sql = QByteArray("CREATE TRIGGER refuse_") + change + " BEFORE " + change
            + " ON Connection BEGIN SELECT RAISE(ABORT, 'the disk said no'); END;";
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        // Closed before the comparison, which returns from the helper when it fails and would
        // leave the handle open.
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
    }

    QJsonObject create(const QByteArray &arguments, bool *isError = nullptr)
    {
        return outcome(bridge.createConnections(decoded<CreateConnectionsRequest>(arguments)),
                       isError);
    }
    QJsonObject update(const QByteArray &arguments, bool *isError = nullptr)
    {
        return outcome(bridge.updateConnections(decoded<UpdateConnectionsRequest>(arguments)),
                       isError);
    }
    QJsonObject remove(const QByteArray &arguments, bool *isError = nullptr)
    {
        return outcome(bridge.deleteConnections(decoded<DeleteConnectionsRequest>(arguments)),
                       isError);
    }
    // Waits for the task and parses its text. The wait has to run the event loop, since the
    // fixture's answer arrives through a timer on this thread. Text that is not a JSON object
    // becomes an empty object, which then fails the caller's comparison.
    QJsonObject outcome(QCoro::Task<MCPCallResult> task, bool *isError)
    {
        const MCPCallResult result = test::wait(std::move(task));
        if (isError)
            *isError = result.isError;
        return QJsonDocument::fromJson(result.text.toUtf8()).object();
    }
};

QJsonObject error(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

// Keeps the order and the duplicates of the given ids, as the answers are checked item by item
// against them.
QByteArray idsArgument(const QStringList &ids)
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    return QJsonDocument(QJsonObject {{QStringLiteral("ids"), list}})
        .toJson(QJsonDocument::Compact);
}

// Deletes "Gone" of a store holding "Gone" and "Kept" (each with both keychain items and a
// saved query), through the agent bridge or the connections home; answers what is left: the
// stored rows, the saved queries, each connection's keychain items and whether a keychain
// failure was reported.
QString deletedState(bool keychainRefuses, bool throughBridge)
{
    Changes c;
    Connection &gone = c.add(QStringLiteral("Gone"));
    Connection &kept = c.add(QStringLiteral("Kept"));
    // Taken before the deletion, because the keychain is asked about "Gone" after its row has been
    // removed.
    QHash<QString, QUuid> ids {{gone.name(), gone.id()}, {kept.name(), kept.id()}};
    for (const Connection *connection : {&gone, &kept}) {
        c.context().insert(new SavedQuery(connection->id(), connection->name(), std::nullopt,
                                          QStringLiteral("select 1")));
        KeychainStore::saveSecret(QStringLiteral("pw"), kConnectionService,
                                  uuidText(connection->id()));
        KeychainStore::saveSecret(QStringLiteral("ssh"), kSSHService, uuidText(connection->id()));
    }
    c.context().save();
    // Armed after the fixture's own secrets are written, so that the refusal falls on the deletion
    // and not on the set-up.
    if (keychainRefuses)
        c.keychain->failNext(KeychainStore::kStatusAuthFailed);
    bool reported = false;
    if (throughBridge) {
        const QJsonObject answer = c.remove(idsArgument({uuidText(gone.id())}));
        // The two routes report a keychain failure differently, the bridge on the deleted item and
        // the home in its confirmation text. Both are reduced to one flag so that the resulting
        // states can be compared as strings.
        reported = answer[QStringLiteral("deleted")][0].toObject().contains(
            QStringLiteral("keychain_error"));
    } else {
        // Kept in the temporary directory, so the run leaves the user's real settings alone.
        UserDefaults defaults(c.dir.filePath(QStringLiteral("defaults.ini")));
        ConnectionsHome home(c.context(), *c.hub, defaults, ConnectionLauncher::create(c.service));
        home.deleteConnection(gone);
        // The home deletes asynchronously, so the state is read once no action is pending. If that
        // takes over ten seconds the returned text differs from the bridge's state, and the
        // comparison in the test fails.
        if (!QTest::qWaitFor([&home] { return home.pendingActions() == 0; }, 10000))
            return QStringLiteral("the deletion did not end");
        reported = home.copyConfirmation() == ConnectionsHome::kSecretNotRemoved;
    }
    // One line per fact, in a fixed order. After a complete deletion it reads "Kept", "query
    // Kept", then two lines for Gone ending in "-", meaning no item, and two for Kept ending in
    // "pw" and "ssh".
    QStringList state {c.storedNames().join(u',')};
    for (const SavedQuery *query : c.context().fetch<SavedQuery>())
        state.append(QStringLiteral("query ") + query->name());
    for (const QString &name : {QStringLiteral("Gone"), QStringLiteral("Kept")}) {
        for (const QString &service : {kConnectionService, kSSHService})
            state.append(name + u' ' + service + u' '
                         + c.secret(service, ids.value(name)).value_or(QStringLiteral("-")));
    }
    if (reported)
        state.append(QStringLiteral("reported"));
    return state.join(u'\n');
}

} // namespace

// The test slots share no state: each row works on a Changes of its own, with a new directory,
// store and keychain. A slot ending in _data supplies the rows for the slot of the same name.
class TestMCPConnectionChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rejectedBatchesAskNothingAndWriteNothing_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("empty create") << "create" << QByteArray(R"({"connections": []})")
                                      << QByteArray(R"({"error":"connections[] is empty"})");
        QTest::newRow("empty update") << "update" << QByteArray(R"({"updates": []})")
                                      << QByteArray(R"({"error":"updates[] is empty"})");
        QTest::newRow("empty delete") << "delete" << QByteArray(R"({"ids": []})")
                                      << QByteArray(R"({"error":"ids[] is empty"})");
        // The empty expectation selects the looser check in the test, which looks at the index and
        // name of each reported item but not at its message. Item 1 carries an unknown key and is
        // still not reported, so the indices 0 and 2 are positions in the request, not in the
        // error list.
        QTest::newRow("items 0 and 2 invalid") << "create" << QByteArray(R"({"connections": [
                   {"name": "A", "engine": "postgres"},
                   {"name": "B", "engine": "sqlite", "file_path": "/tmp/b.db", "extra": 1},
                   {"name": " ", "engine": "clickhouse"}]})")
                                               << QByteArray();
        // A well-formed id that matches nothing and text that is no id at all get the same
        // message, and each id is echoed exactly as it was sent.
        QTest::newRow("unknown and malformed ids")
            << "delete"
            << QByteArray(R"({"ids": ["6E1E1C52-0000-4000-8000-000000000000", "nope"]})")
            << QByteArray(
                   R"({"error":"validation failed","items":[)"
                   R"({"error":"no connection with that id","id":"6E1E1C52-0000-4000-8000-000000000000","index":0},)"
                   R"({"error":"no connection with that id","id":"nope","index":1}]})");
        QTest::newRow("update of nobody")
            << "update"
            << QByteArray(
                   R"({"updates": [{"id": "{00000000-0000-0000-0000-000000000001}", "name": "x"}]})")
            << QByteArray(
                   R"({"error":"validation failed","items":[)"
                   R"({"error":"no connection with that id","id":"{00000000-0000-0000-0000-000000000001}","index":0}]})");
    }
    void rejectedBatchesAskNothingAndWriteNothing()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, expected);
        Changes c;
        // Starts at the opposite of the expected value, so the check below proves that the call
        // set it.
        bool isError = false;
        const QJsonObject answer = tool == "create" ? c.create(arguments, &isError)
            : tool == "update"                      ? c.update(arguments, &isError)
                                                    : c.remove(arguments, &isError);
        QVERIFY(isError);
        if (!expected.isEmpty()) {
            QCOMPARE(answer, json(expected));
        } else {
            QCOMPARE(answer[QStringLiteral("error")], QStringLiteral("validation failed"));
            const QJsonArray items = answer[QStringLiteral("items")].toArray();
            QCOMPARE(items.size(), 2);
            QCOMPARE(items[0][QStringLiteral("index")].toInt(), 0);
            QCOMPARE(items[0][QStringLiteral("name")], QStringLiteral("A"));
            QCOMPARE(items[1][QStringLiteral("index")].toInt(), 2);
            // A rejected item echoes the name as sent, blank included, so the agent can recognise
            // it.
            QCOMPARE(items[1][QStringLiteral("name")], QStringLiteral(" "));
        }
        QVERIFY(c.asked.isEmpty());
        QCOMPARE(c.saves, 0);
        QCOMPARE(c.keychain->changes(), 0);
    }

    void withoutAStoreNothingIsAsked()
    {
        Changes c;
        // Taken away after the fixture has wired everything else, so the missing store is the only
        // reason for the refusal.
        c.bridge.setContainer(nullptr);
        QCOMPARE(
            c.create(
                R"({"connections": [{"name": "A", "engine": "sqlite", "file_path": "/a.db"}]})"),
            error(QStringLiteral("no store")));
        QVERIFY(c.asked.isEmpty());
    }

    void anApprovedCreateSavesRowsGroupAndThenSecrets()
    {
        Changes c;
        bool isError = true;
        const QJsonObject answer = c.create(R"({"connections": [
              {"name": " Orders ", "engine": "postgres", "host": "db.internal", "database": "orders",
               "username": "app", "password": "pw-1", "group": "Prod",
               "ssh": {"enabled": true, "host": "bastion", "auth_mode": "password",
                       "username": "jump", "password": "ssh-1"}},
              {"name": "Local", "engine": "sqlite", "file_path": "/tmp/local.db", "readOnly": false,
               "extra": {"ignored": true}}]})",
                                            &isError);
        QVERIFY(!isError);
        QCOMPARE(c.asked.size(), 1);
        QCOMPARE(c.asked[0].kind, Kind::create);
        QCOMPARE(c.asked[0].title, QStringLiteral("Create 2 connections"));
        // The blank line separates the entries of the two connections in the approval text.
        QVERIFY(c.asked[0].detail.contains(QStringLiteral("\n\n")));
        QVERIFY(!c.asked[0].detail.contains(QStringLiteral("pw-1")));
        QVERIFY(!c.asked[0].detail.contains(QStringLiteral("ssh-1")));
        // Nothing was written before the yes.
        QCOMPARE(c.savesWhileWaiting, 0);
        QCOMPARE(c.keychainChangesWhileWaiting, 0);
        // Both rows and the new group go to disk in a single save, so a failure cannot leave half
        // of the batch stored.
        QCOMPARE(c.saves, 1);

        const QJsonArray created = answer[QStringLiteral("created")].toArray();
        QCOMPARE(created.size(), 2);
        QCOMPARE(created[0][QStringLiteral("name")], QStringLiteral("Orders"));
        QCOMPARE(created[1][QStringLiteral("name")], QStringLiteral("Local"));
        const QString ordersID = created[0][QStringLiteral("id")].toString();
        // Ids are answered in upper case, the form uuidText produces and the keychain accounts
        // use.
        QCOMPARE(ordersID, ordersID.toUpper());
        QVERIFY(!QUuid::fromString(ordersID).isNull());
        QVERIFY(!answer.contains(QStringLiteral("keychain_error")));

        QCOMPARE(c.storedNames(), (QStringList {"Local", "Orders"}));
        Connection *orders = c.bridge.connectionWithID(ordersID);
        QVERIFY(orders);
        QVERIFY(orders->group());
        QCOMPARE(orders->group()->name(), QStringLiteral("Prod"));
        QCOMPARE(c.secret(kConnectionService, orders->id()), std::optional<QString>("pw-1"));
        QCOMPARE(c.secret(kSSHService, orders->id()), std::optional<QString>("ssh-1"));
        Connection *local = c.bridge.connectionWithID(created[1][QStringLiteral("id")].toString());
        QVERIFY(local);
        QVERIFY(!local->readOnly());
        QCOMPARE(c.secret(kConnectionService, local->id()), std::nullopt);
        // Two changes in total, the password and the SSH password of Orders. Local has no secret
        // and must not cause a keychain call that changes something.
        QCOMPARE(c.keychain->changes(), 2);
    }

    void anApprovedUpdateMatchesALowerCaseId()
    {
        Changes c;
        Connection &target = c.add(QStringLiteral("Old"));
        // The id is sent in lower case while the expected answer carries the uuidText form, so
        // matching ignores case and the reply is normalised.
        const QString lower = uuidText(target.id()).toLower();
        const QJsonObject answer = c.update(
            "{\"updates\": [{\"id\": \"" + lower.toUtf8()
            + "\", \"name\": \"New\", \"password\": \"pw-2\", \"expose_to_agents\": false}]}");
        QCOMPARE(c.asked.size(), 1);
        QCOMPARE(c.asked[0].kind, Kind::update);
        QCOMPARE(c.asked[0].title, QStringLiteral("Modify 1 connection"));
        // The approval text leads with the present name, not the requested "New", so the user can
        // see which connection is about to change.
        QVERIFY(c.asked[0].detail.startsWith(QStringLiteral("\u2022 Old  [")));
        QVERIFY(!c.asked[0].detail.contains(QStringLiteral("pw-2")));
        QCOMPARE(c.savesWhileWaiting, 0);
        QCOMPARE(c.keychainChangesWhileWaiting, 0);
        QCOMPARE(answer,
                 json("{\"updated\":[{\"id\":\"" + uuidText(target.id()).toUtf8()
                      + "\",\"name\":\"New\"}]}"));
        QCOMPARE(c.storedNames(), QStringList {"New"});
        QCOMPARE(c.secret(kConnectionService, target.id()), std::optional<QString>("pw-2"));
        QVERIFY(!c.bridge.isExposed(target.id()));
    }

    void anApprovedDeleteClosesTheWorkspaceAndRemovesSecretsAndQueries()
    {
        Changes c;
        Connection &gone = c.add(QStringLiteral("Gone"));
        Connection &kept = c.add(QStringLiteral("Kept"));
        const QUuid goneID = gone.id();
        c.context().insert(new SavedQuery(goneID, QStringLiteral("q1"), std::nullopt, "select 1"));
        c.context().insert(
            new SavedQuery(kept.id(), QStringLiteral("q2"), std::nullopt, "select 2"));
        c.context().save();
        KeychainStore::saveSecret(QStringLiteral("pw"), kConnectionService, uuidText(goneID));
        KeychainStore::saveSecret(QStringLiteral("ssh"), kSSHService, uuidText(goneID));
        KeychainStore::saveSecret(QStringLiteral("kept"), kConnectionService, uuidText(kept.id()));
        // With a workspace open, the deletion has to close it as well as remove the row; this is
        // checked on the hub after the call.
        c.hub->open(gone);
        QVERIFY(c.hub->hasWorkspace(goneID));
        c.saves = 0;
        // The fixture's own secrets were counted too, so the number seen during the wait is
        // compared with this baseline and not with 0.
        const int keychainBefore = c.keychain->changes();

        // Given twice: listed twice, removed once.
        const QString id = uuidText(goneID);
        // The same id in two spellings counts as two items in the title, the detail and the
        // answer, yet there is one row to remove and one save. Removing per listed item without
        // merging duplicates would touch the row twice.
        const QJsonObject answer = c.remove(idsArgument({id, id.toLower()}));
        QCOMPARE(c.asked.size(), 1);
        QCOMPARE(c.asked[0].kind, Kind::remove);
        QCOMPARE(c.asked[0].title, QStringLiteral("Delete 2 connections"));
        const QString line
            = QStringLiteral("\u2022 Gone  (postgres, ") + gone.displayAddress() + u')';
        QCOMPARE(c.asked[0].detail,
                 QStringLiteral("This permanently removes:\n") + line + u'\n' + line
                     + QStringLiteral(
                         "\n\nStored passwords, SSH secrets, and saved queries are removed too."));
        QCOMPARE(c.savesWhileWaiting, 0);
        QCOMPARE(c.keychainChangesWhileWaiting, keychainBefore);
        const QJsonObject item {{QStringLiteral("id"), id},
                                {QStringLiteral("name"), QStringLiteral("Gone")}};
        QCOMPARE(answer, (QJsonObject {{QStringLiteral("deleted"), QJsonArray {item, item}}}));
        QVERIFY(!c.hub->hasWorkspace(goneID));
        QCOMPARE(c.storedNames(), QStringList {"Kept"});
        QCOMPARE(c.secret(kConnectionService, goneID), std::nullopt);
        QCOMPARE(c.secret(kSSHService, goneID), std::nullopt);
        QCOMPARE(c.secret(kConnectionService, kept.id()), std::optional<QString>("kept"));
        const QList<SavedQuery *> queries = c.context().fetch<SavedQuery>();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0]->name(), QStringLiteral("q2"));
        QCOMPARE(c.saves, 1);
    }

    // An agent's deletion and the home's are one operation: the same store and keychain after
    // each, with a keychain that removes everything and with one that refuses a removal.
    void theBridgeAndTheHomeDeleteAlike_data()
    {
        QTest::addColumn<bool>("keychainRefuses");
        QTest::newRow("keychain removes all") << false;
        QTest::newRow("keychain refuses a removal") << true;
    }

    void theBridgeAndTheHomeDeleteAlike()
    {
        QFETCH(bool, keychainRefuses);
        const QString byBridge = deletedState(keychainRefuses, true);
        const QString byHome = deletedState(keychainRefuses, false);
        QCOMPARE(byHome, byBridge);
        // Equal states alone would also pass if neither route reported a refusal, so this ties the
        // report to the row: present when the keychain refuses, absent when it does not.
        QVERIFY2(byBridge.contains(QStringLiteral("reported")) == keychainRefuses,
                 qPrintable(byBridge));
    }

    void noYesWritesNothing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("denied") << "deny";
        QTest::newRow("timed out") << "timeout";
        QTest::newRow("another request waits") << "busy";
    }
    void noYesWritesNothing()
    {
        QFETCH(QString, ending);
        Changes c;
        Connection &target = c.add(QStringLiteral("Target"));
        KeychainStore::saveSecret(QStringLiteral("pw"), kConnectionService, uuidText(target.id()));
        const int keychainBefore = c.keychain->changes();
        // Declared after the fixture, so it is destroyed before the centre it was made with.
        std::unique_ptr<test::ApprovalAsking> first;
        if (ending == "deny") {
            c.answer = false;
        } else if (ending == "timeout") {
            c.answer = std::nullopt;
        } else {
            // The first request is someone else's and stays up.
            c.answer = std::nullopt;
            // The fixture's answer has to be cleared before this line, or the handler would answer
            // this request as well and free the centre. While it stays up, the three calls below
            // are declined instead of replacing it or queuing behind it.
            first = std::make_unique<test::ApprovalAsking>(c.center, Kind::create, "other");
            QVERIFY(c.center.pending());
        }
        const QString id = uuidText(target.id());
        // Denied, timed out and busy give the agent the same error. The three calls run one after
        // the other on one fixture, so the checks after them cover what the three could have left
        // behind together.
        QCOMPARE(c.remove(idsArgument({id})), error(QStringLiteral("user declined")));
        QCOMPARE(c.update("{\"updates\": [{\"id\": \"" + id.toUtf8()
                          + "\", \"name\": \"X\", "
                            "\"clear_password\": true}]}"),
                 error(QStringLiteral("user declined")));
        QCOMPARE(
            c.create(
                R"({"connections": [{"name": "N", "engine": "sqlite", "file_path": "/n.db"}]})"),
            error(QStringLiteral("user declined")));
        QCOMPARE(c.saves, 0);
        QCOMPARE(c.keychain->changes(), keychainBefore);
        QVERIFY(!c.context().hasChanges());
        QCOMPARE(c.storedNames(), QStringList {"Target"});
        QCOMPARE(c.secret(kConnectionService, target.id()), std::optional<QString>("pw"));
        if (first) {
            // The foreign request must have survived the three refusals unanswered. It is then
            // resolved by hand so that its waiter ends before the fixture is torn down.
            QCOMPARE(c.center.pending()->title, QStringLiteral("other"));
            QVERIFY(!first->answered());
            c.center.resolve(false);
        }
    }

    void aFailedSaveLeavesNoPendingChangesAndNoSecrets_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("create") << "create";
        QTest::newRow("update") << "update";
        QTest::newRow("delete") << "delete";
    }
    void aFailedSaveLeavesNoPendingChangesAndNoSecrets()
    {
        QFETCH(QString, tool);
        Changes c;
        Connection &target = c.add(QStringLiteral("Target"));
        // Another window's edit, not saved yet: not the batch's to undo.
        Connection &bystander = c.add(QStringLiteral("Bystander"));
        bystander.setName(QStringLiteral("Bystander, renamed"));
        const QString id = uuidText(target.id());
        KeychainStore::saveSecret(QStringLiteral("pw"), kConnectionService, id);
        const int keychainBefore = c.keychain->changes();
        // Installed once both rows are stored, as the fixture's own inserts would be refused
        // otherwise. Each tool runs into the trigger for its own kind of statement.
        c.refuseConnectionChanges("INSERT");
        c.refuseConnectionChanges("UPDATE");
        c.refuseConnectionChanges("DELETE");
        bool isError = false;
        QJsonObject answer;
        if (tool == "create")
            answer = c.create(R"({"connections": [{"name": "N", "engine": "postgres", "host": "h",
                                  "database": "d", "username": "u", "password": "new-pw",
                                  "group": "Fresh"}]})",
                              &isError);
        else if (tool == "update")
            answer = c.update("{\"updates\": [{\"id\": \"" + id.toUtf8()
                                  + "\", \"name\": \"X\", \"password\": \"new-pw\"}]}",
                              &isError);
        else
            answer = c.remove(idsArgument({id}), &isError);
        QVERIFY(isError);
        // The agent gets a general message; the text raised by the trigger is not passed on.
        QCOMPARE(answer, error(QStringLiteral("save failed: The changes couldn't be saved.")));
        // Nothing of the batch is left for a later save, and the keychain is as it was.
        QCOMPARE(bystander.name(), QStringLiteral("Bystander, renamed"));
        // Drops the one edit that is not the batch's. If the context still has changes after that,
        // they were left by the failed batch and would go to disk with the next unrelated save.
        c.context().revert(&bystander);
        QVERIFY(!c.context().hasChanges());
        QCOMPARE(c.keychain->changes(), keychainBefore);
        QCOMPARE(c.secret(kConnectionService, target.id()), std::optional<QString>("pw"));
        QVERIFY(c.bridge.connectionWithID(id));
        QCOMPARE(c.bridge.connectionWithID(id)->name(), QStringLiteral("Target"));
        QCOMPARE(c.bridge.allConnections().size(), 2);
        // The triggers guard the Connection table only, so the new group "Fresh" is not refused by
        // itself. It has to be undone together with the connection it was made for.
        QCOMPARE(c.context().fetch<ConnectionGroup>().size(), 0);
        QCOMPARE(c.storedNames(), (QStringList {"Bystander", "Target"}));
    }

    void aTargetDeletedDuringTheWaitFailsTheBatch_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("update") << "update";
        QTest::newRow("delete") << "delete";
    }
    void aTargetDeletedDuringTheWaitFailsTheBatch()
    {
        QFETCH(QString, tool);
        Changes c;
        Connection &stays = c.add(QStringLiteral("Stays"));
        Connection &goes = c.add(QStringLiteral("Goes"));
        const QString staysID = uuidText(stays.id());
        const QString goesID = uuidText(goes.id());
        // Runs while the request is pending, when both ids have already passed validation. The row
        // is gone by the time the yes arrives, so the bridge has to look its targets up again
        // before it writes.
        c.whileWaiting = [&] {
            // The user deletes it from the home while the sheet is up.
            c.context().remove(&goes);
            c.context().save();
        };
        const QJsonObject answer = tool == "update"
            ? c.update("{\"updates\": [{\"id\": \"" + staysID.toUtf8()
                       + "\", \"name\": \"S\"}, "
                         "{\"id\": \""
                       + goesID.toUtf8() + "\", \"name\": \"G\"}]}")
            : c.remove(idsArgument({staysID, goesID}));
        // The index is the position in the request: "Goes" was sent second and is reported as 1.
        // "Stays" was valid and approved, yet it is neither renamed nor deleted, as one missing
        // target stops the whole batch.
        QCOMPARE(answer,
                 json("{\"error\":\"validation failed\",\"items\":[{\"error\":\"no connection with "
                      "that id\",\"id\":\""
                      + goesID.toUtf8() + "\",\"index\":1}]}"));
        QCOMPARE(c.storedNames(), QStringList {"Stays"});
        QVERIFY(!c.context().hasChanges());
    }

    void aFailingKeychainWriteIsReportedOnItsItem()
    {
        Changes c;
        // Armed during the wait, so the next keychain call is the first one after the yes, the
        // write of A's password. B's write follows and succeeds.
        c.whileWaiting = [&] {
            c.keychain->failNext(KeychainStore::kStatusInternal);
        };
        bool isError = true;
        const QJsonObject answer = c.create(R"({"connections": [
              {"name": "A", "engine": "postgres", "host": "h", "database": "d", "username": "u",
               "password": "pw-a"},
              {"name": "B", "engine": "postgres", "host": "h", "database": "d", "username": "u",
               "password": "pw-b"}]})",
                                            &isError);
        // The rows are already saved when the secrets are written, so a refused secret does not
        // turn the call into an error. It is noted on the item it belongs to, without quoting the
        // password.
        QVERIFY(!isError);
        const QJsonArray created = answer[QStringLiteral("created")].toArray();
        QCOMPARE(created.size(), 2);
        QVERIFY(created[0].toObject().contains(QStringLiteral("keychain_error")));
        QVERIFY(!created[0][QStringLiteral("keychain_error")].toString().contains(
            QStringLiteral("pw-a")));
        QVERIFY(!created[1].toObject().contains(QStringLiteral("keychain_error")));
        QCOMPARE(c.storedNames(), (QStringList {"A", "B"}));
        const QUuid b = QUuid::fromString(created[1][QStringLiteral("id")].toString());
        QCOMPARE(c.secret(kConnectionService, b), std::optional<QString>("pw-b"));
    }

    void aCallerGoneDuringTheWaitStillGetsItsChangeApplied()
    {
        // The client gave up: nobody awaits the task any more, yet the answer still applies.
        Changes c;
        c.answer = std::nullopt;
        // The returned task is dropped on purpose. A QCoro coroutine starts at once and runs to
        // its first suspension, which is why a request is already pending on the next line, and
        // destroying the task object does not cancel it.
        c.bridge.createConnections(decoded<CreateConnectionsRequest>(
            R"({"connections": [{"name": "Late", "engine": "sqlite", "file_path": "/late.db"}]})"));
        QVERIFY(c.center.pending());
        c.center.resolve(true);
        // There is no task left to wait for, so this runs the event loop and rereads the file
        // until the row appears or the time is up.
        QTRY_COMPARE(c.storedNames(), QStringList {"Late"});
    }
};

// Provides an application object with an event loop, which the timers and tasks above need, but no
// GUI. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestMCPConnectionChanges)
#include "tst_mcp_connection_changes.moc"
