#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/HeldKeychain.h"

#include "core/connections/ConnectionsHome.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ConnectionURLParser.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

using namespace vantorel;

namespace {

const QString kPassword = QStringLiteral("com.vantorel.connection");
const QString kSSH = QStringLiteral("com.vantorel.ssh");

struct ActionsFixture : test::ConnectionsHomeFixture
{
    static constexpr std::chrono::milliseconds kShown {400};
    std::unique_ptr<ConnectionsHome> home = std::make_unique<ConnectionsHome>(
        context, hub, defaults, launcher(), nullptr, kShown);

    ~ActionsFixture() { home.reset(); }

    bool settle() { return QTest::qWaitFor([this] { return home->pendingActions() == 0; }); }
    static std::optional<QString> secret(const QString &service, const Connection &connection)
    {
        return KeychainStore::readSecret(service, uuidText(connection.id()));
    }
    static void store(const QString &service, const Connection &connection, const QString &value)
    {
        KeychainStore::saveSecret(value, service, uuidText(connection.id()));
    }
    Connection *copyOf(const Connection &source)
    {
        for (Connection *c : home->connections()) {
            if (c->id() != source.id() && c->name() == source.name() + QStringLiteral(" copy"))
                return c;
        }
        return nullptr;
    }
};

} // namespace

class ConnectionActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void duplicateCopiesTheFields()
    {
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("Prod"), 3);
        f.context.insert(group);
        Connection *source = f.add(QStringLiteral("Prod"), QStringLiteral("db"), 7);
        source->setGroup(group);
        source->setEngineRaw(QStringLiteral("oracle"));
        source->setSslModeRaw(QStringLiteral("paranoid"));
        source->setSshAuthModeRaw(QStringLiteral("oddAuth"));
        source->setSqliteCipherRaw(QStringLiteral("oddCipher"));
        source->setThemeID(QStringLiteral("ocean"));
        source->setReadOnly(true);
        source->setExposeToAgents(true);
        source->setLastUsedAt(QDateTime::currentDateTimeUtc());
        f.context.save();

        f.home->duplicate(*source);
        QVERIFY(f.settle());
        Connection *copy = f.copyOf(*source);
        QVERIFY(copy);
        QCOMPARE(copy->name(), QStringLiteral("Prod copy"));
        QVERIFY(copy->id() != source->id());
        QCOMPARE(copy->engineRaw(), QStringLiteral("postgres"));
        QCOMPARE(copy->sslModeRaw(), QStringLiteral("require"));
        QCOMPARE(copy->sshAuthModeRaw(), QStringLiteral("oddAuth"));
        QCOMPARE(copy->sqliteCipherRaw(), QStringLiteral("oddCipher"));
        QCOMPARE(copy->group(), group);
        QCOMPARE(copy->sortOrder(), 7);
        QCOMPARE(copy->themeID(), QStringLiteral("ocean"));
        QVERIFY(copy->readOnly());
        QVERIFY(copy->exposeToAgents());
        QCOMPARE(copy->lastUsedAt(), std::nullopt);
        QVERIFY(copy->createdAt() > source->createdAt());
        // Same section, ahead of its source.
        QCOMPARE(f.home->listedConnections().indexOf(copy) + 1,
                 f.home->listedConnections().indexOf(source));
    }

    void duplicateOfAnEmptyName()
    {
        ActionsFixture f;
        Connection *source = f.add(QString());
        f.home->duplicate(*source);
        QVERIFY(f.settle());
        QVERIFY(f.copyOf(*source));
    }

    void duplicateCopiesTheKeychainItems()
    {
        ActionsFixture f;
        Connection *both = f.add(QStringLiteral("both"));
        ActionsFixture::store(kPassword, *both, QStringLiteral("pw"));
        ActionsFixture::store(kSSH, *both, QStringLiteral("phrase"));
        Connection *none = f.add(QStringLiteral("none"));
        f.home->duplicate(*both);
        f.home->duplicate(*none);
        QVERIFY(f.settle());
        Connection *bothCopy = f.copyOf(*both);
        Connection *noneCopy = f.copyOf(*none);
        QVERIFY(bothCopy && noneCopy);
        QCOMPARE(ActionsFixture::secret(kPassword, *bothCopy), QStringLiteral("pw"));
        QCOMPARE(ActionsFixture::secret(kSSH, *bothCopy), QStringLiteral("phrase"));
        QCOMPARE(ActionsFixture::secret(kPassword, *both), QStringLiteral("pw"));
        QCOMPARE(ActionsFixture::secret(kPassword, *noneCopy), std::nullopt);
        QCOMPARE(ActionsFixture::secret(kSSH, *noneCopy), std::nullopt);
        QCOMPARE(f.keychain->itemCount(), 4);
    }

    void duplicateWithAFailingRead()
    {
        ActionsFixture f;
        Connection *source = f.add(QStringLiteral("s"));
        ActionsFixture::store(kPassword, *source, QStringLiteral("pw"));
        ActionsFixture::store(kSSH, *source, QStringLiteral("phrase"));
        f.keychain->failNextCall(KeychainStore::kStatusAuthFailed);
        f.home->duplicate(*source);
        QVERIFY(f.settle());
        Connection *copy = f.copyOf(*source);
        QVERIFY(copy);
        QCOMPARE(ActionsFixture::secret(kPassword, *copy), std::nullopt);
        QCOMPARE(ActionsFixture::secret(kSSH, *copy), QStringLiteral("phrase"));
    }

    void copyURL_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("holdsPassword");
        const QString copied = ConnectionsHome::kURLCopied;
        const QString none = ConnectionsHome::kURLCopiedNoPassword;
        QTest::newRow("reserved characters")
            << int(DatabaseEngine::postgres) << std::optional<QString>(QStringLiteral("a@b/c?d"))
            << "postgres://me:a%40b%2Fc%3Fd@db.example.com:5432/app?sslmode=prefer" << copied
            << true;
        QTest::newRow("empty password") << int(DatabaseEngine::postgres)
                                        << std::optional<QString>(QString())
                                        << "postgres://me@db.example.com:5432/app?sslmode=prefer"
                                        << copied << false;
        QTest::newRow("none") << int(DatabaseEngine::postgres) << std::optional<QString>()
                              << "postgres://me@db.example.com:5432/app?sslmode=prefer" << none
                              << false;
        QTest::newRow("mysql") << int(DatabaseEngine::mysql)
                               << std::optional<QString>(QStringLiteral("pw"))
                               << "mysql://me:pw@db.example.com:5432/app?sslmode=prefer" << copied
                               << true;
        QTest::newRow("sqlserver") << int(DatabaseEngine::sqlserver) << std::optional<QString>()
                                   << "sqlserver://me@db.example.com:5432/app?sslmode=prefer"
                                   << none << false;
        QTest::newRow("clickhouse") << int(DatabaseEngine::clickhouse) << std::optional<QString>()
                                    << "clickhouse://me@db.example.com:5432/app?sslmode=prefer"
                                    << none << false;
        QTest::newRow("sqlite key never read")
            << int(DatabaseEngine::sqlite) << std::optional<QString>(QStringLiteral("key"))
            << "file:///data/my%20file.db" << none << false;
    }
    void copyURL()
    {
        QFETCH(int, engine);
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(bool, holdsPassword);
        ActionsFixture f;
        Connection *connection = f.add(QStringLiteral("c"));
        connection->setEngine(DatabaseEngine(engine));
        connection->setFilePath(QStringLiteral("/data/my file.db"));
        if (password)
            ActionsFixture::store(kPassword, *connection, *password);
        QSignalSpy copied(f.home.get(), &ConnectionsHome::urlCopied);
        f.home->copyURL(*connection);
        QVERIFY(f.settle());
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.at(0).at(0).toString(), url);
        QCOMPARE(copied.at(0).at(1).toBool(), holdsPassword);
        QCOMPARE(f.home->copyConfirmation(), message);
        if (engine == int(DatabaseEngine::postgres) && holdsPassword) {
            const ParsedConnectionURL parsed = ConnectionURLParser::parse(url);
            QCOMPARE(parsed.password, password);
            QCOMPARE(parsed.host, std::optional<QString>(connection->host()));
            QCOMPARE(parsed.port, std::optional<qint64>(connection->port()));
            QCOMPARE(parsed.database, std::optional<QString>(connection->database()));
            QCOMPARE(parsed.username, std::optional<QString>(connection->username()));
        }
    }

    void eachConfirmationTimerClearsWhateverShows()
    {
        ActionsFixture f;
        f.home->showCopyConfirmation(QStringLiteral("first"));
        // Due just after the first message's timer and well before the second one's: precise
        // timers fire in the order they are due, however late the loop runs them.
        std::optional<QString> shownAfterTheFirstTimer = QStringLiteral("not yet");
        bool probed = false;
        QTimer::singleShot(ActionsFixture::kShown, Qt::PreciseTimer, f.home.get(), [&] {
            shownAfterTheFirstTimer = f.home->copyConfirmation();
            probed = true;
        });
        QTest::qWait(int(ActionsFixture::kShown.count() / 2));
        f.home->showCopyConfirmation(QStringLiteral("second"));
        QCOMPARE(f.home->copyConfirmation(), QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(probed, 10000);
        QCOMPARE(shownAfterTheFirstTimer, std::nullopt);
    }

    void deleteRemovesSecretsAndSavedQueries()
    {
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        f.context.insert(group);
        Connection *a = f.add(QStringLiteral("a"));
        Connection *b = f.add(QStringLiteral("b"));
        Connection *kept = f.add(QStringLiteral("kept"));
        a->setGroup(group);
        for (Connection *c : {a, b, kept}) {
            ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
            ActionsFixture::store(kSSH, *c, QStringLiteral("ph"));
            f.context.insert(new SavedQuery(c->id(), QStringLiteral("q"), std::nullopt,
                                            QStringLiteral("select 1")));
        }
        f.context.save();
        QSignalSpy saves(&f.context, &ModelContext::didSave);
        f.home->deleteConnections({a, b});
        QVERIFY(f.settle());
        QCOMPARE(saves.size(), 1);
        QCOMPARE(f.home->connections(), QList<Connection *> {kept});
        QCOMPARE(f.keychain->itemCount(), 2);
        const QList<SavedQuery *> queries = f.context.fetch<SavedQuery>();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.first()->connectionID(), kept->id());
        QCOMPARE(f.home->groups().size(), 1);
        QCOMPARE(f.home->copyConfirmation(), std::nullopt);
    }

    void aFailingKeychainDeleteStillDeletes()
    {
        ActionsFixture f;
        Connection *c = f.add(QStringLiteral("c"));
        ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        f.keychain->failNextCall(KeychainStore::kStatusAuthFailed);
        f.home->deleteConnection(*c);
        QVERIFY(f.settle());
        QVERIFY(f.home->connections().isEmpty());
        QCOMPARE(f.home->copyConfirmation(), ConnectionsHome::kSecretNotRemoved);
    }

    // The home goes (a workspace opened in its window) while its actions wait on a locked
    // keychain: each one runs to its end all the same, read back from the store file.
    void actionsOutliveTheHome_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("delete") << true;
        QTest::newRow("duplicate") << false;
    }

    void actionsOutliveTheHome()
    {
        QFETCH(bool, deleting);
        ActionsFixture f;
        auto keychain = std::make_shared<test::HeldKeychain>();
        KeychainStore::setBackend(keychain);
        Connection *c = f.add(QStringLiteral("c"));
        ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        ActionsFixture::store(kSSH, *c, QStringLiteral("ph"));
        f.context.insert(
            new SavedQuery(c->id(), QStringLiteral("q"), std::nullopt, QStringLiteral("select 1")));
        f.context.save();
        keychain->hold();
        if (deleting)
            f.home->deleteConnection(*c);
        else
            f.home->duplicate(*c);
        QTRY_VERIFY_WITH_TIMEOUT(keychain->waiting() > 0, 10000);
        f.home.reset();
        keychain->letGo();

        const auto storedNames = [&f] {
            ModelContainer reader(makeModelSchema(),
                                  ModelConfiguration::file(f.dir.filePath("store.sqlite")));
            QStringList names;
            for (const Connection *stored : reader.mainContext().fetch<Connection>())
                names.append(stored->name());
            names.sort();
            return names;
        };
        if (deleting) {
            QTRY_COMPARE_WITH_TIMEOUT(keychain->items(), 0, 10000);
            QCOMPARE(storedNames(), QStringList());
            QVERIFY(f.context.fetch<SavedQuery>().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(storedNames(), QStringList({"c", "c copy"}), 10000);
            const QList<Connection *> all = f.context.fetch<Connection>();
            for (const Connection *stored : all) {
                QCOMPARE(ActionsFixture::secret(kPassword, *stored), std::optional<QString>("pw"));
                QCOMPARE(ActionsFixture::secret(kSSH, *stored), std::optional<QString>("ph"));
            }
            QCOMPARE(keychain->items(), 4);
        }
    }

    // An action whose connection is deleted meanwhile (another window, an agent) stores and
    // copies nothing: before it starts, or while it waits on the keychain.
    void actionsOnAConnectionDeletedMeanwhile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("whileWaiting");
        for (const char *action : {"duplicate", "copy URL"}) {
            QTest::addRow("%s, deleted before", action) << QString::fromLatin1(action) << false;
            QTest::addRow("%s, deleted while waiting", action)
                << QString::fromLatin1(action) << true;
        }
        QTest::newRow("delete, deleted before") << QStringLiteral("delete") << false;
    }

    void actionsOnAConnectionDeletedMeanwhile()
    {
        QFETCH(QString, action);
        QFETCH(bool, whileWaiting);
        ActionsFixture f;
        auto keychain = std::make_shared<test::HeldKeychain>();
        KeychainStore::setBackend(keychain);
        Connection *c = f.add(QStringLiteral("c"));
        Connection *other = f.add(QStringLiteral("other"));
        ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        ActionsFixture::store(kSSH, *c, QStringLiteral("ph"));
        const auto deleteElsewhere = [&] {
            f.context.remove(c);
            f.context.save();
        };
        QSignalSpy copied(f.home.get(), &ConnectionsHome::urlCopied);
        QSignalSpy saves(&f.context, &ModelContext::didSave);
        if (!whileWaiting)
            deleteElsewhere();
        keychain->hold();
        if (action == u"duplicate")
            f.home->duplicate(*c);
        else if (action == u"copy URL")
            f.home->copyURL(*c);
        else
            f.home->deleteConnection(*c);
        if (whileWaiting) {
            QTRY_VERIFY_WITH_TIMEOUT(keychain->waiting() > 0, 10000);
            deleteElsewhere();
        }
        keychain->letGo();
        QVERIFY(f.settle());
        QCOMPARE(f.home->connections(), QList<Connection *> {other});
        // Only the deletion made elsewhere was saved; the source's own items are all that is
        // left in the keychain (nothing under a copy's id).
        QCOMPARE(saves.size(), 1);
        QCOMPARE(keychain->items(), 2);
        QCOMPARE(copied.size(), 0);
        QCOMPARE(f.home->copyConfirmation(), std::nullopt);
    }

    // A delete or a duplicate whose save the store refuses (another program holds its write
    // lock) says so and leaves the store, the keychain and the context's other unsaved change
    // as they were: the next save commits nothing of it.
    void aRefusedSaveChangesNothing_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("delete") << true;
        QTest::newRow("duplicate") << false;
    }

    void aRefusedSaveChangesNothing()
    {
        QFETCH(bool, deleting);
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        f.context.insert(group);
        Connection *c = f.add(QStringLiteral("c"));
        Connection *other = f.add(QStringLiteral("other"));
        c->setGroup(group);
        ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        ActionsFixture::store(kSSH, *c, QStringLiteral("ph"));
        f.context.insert(
            new SavedQuery(c->id(), QStringLiteral("q"), std::nullopt, QStringLiteral("select 1")));
        f.context.save();
        QCOMPARE(group->connections(), QList<Connection *> {c});
        other->setName(QStringLiteral("renamed elsewhere"));

        sqlite3 *blocker = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.dir.filePath(QStringLiteral("store.sqlite"))),
                              &blocker),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        if (deleting)
            f.home->deleteConnection(*c);
        else
            f.home->duplicate(*c);
        QVERIFY(f.settle());
        sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(blocker);

        QVERIFY(f.home->copyConfirmation());
        QVERIFY2(f.home->copyConfirmation()->startsWith(deleting
                                                            ? ConnectionsHome::kDeleteNotSaved
                                                            : ConnectionsHome::kDuplicateNotSaved),
                 qPrintable(*f.home->copyConfirmation()));
        QVERIFY(!c->isDeleted());
        QCOMPARE(c->group(), group);
        QCOMPARE(group->connections(), QList<Connection *> {c});
        QCOMPARE(f.keychain->itemCount(), 2);
        QCOMPARE(ActionsFixture::secret(kPassword, *c), std::optional<QString>("pw"));
        QCOMPARE(other->name(), QStringLiteral("renamed elsewhere"));

        f.context.save();
        ModelContainer reader(makeModelSchema(),
                              ModelConfiguration::file(f.dir.filePath(QStringLiteral("store.sqlite"))));
        QStringList names;
        for (const Connection *stored : reader.mainContext().fetch<Connection>())
            names.append(stored->name());
        names.sort();
        QCOMPARE(names, (QStringList {"c", "renamed elsewhere"}));
        QCOMPARE(reader.mainContext().fetch<SavedQuery>().size(), 1);
        QCOMPARE(f.keychain->itemCount(), 2);
    }

    void deleteGroupUngroups()
    {
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        f.context.insert(group);
        Connection *c = f.add(QStringLiteral("c"), QStringLiteral("h"), 5);
        c->setGroup(group);
        ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        f.context.insert(
            new SavedQuery(c->id(), QStringLiteral("q"), std::nullopt, QStringLiteral("select 1")));
        f.context.save();
        f.home->deleteGroup(*group);
        QVERIFY(f.home->groups().isEmpty());
        QCOMPARE(f.home->connections().size(), 1);
        QCOMPARE(c->group(), nullptr);
        QCOMPARE(c->sortOrder(), 5);
        QCOMPARE(ActionsFixture::secret(kPassword, *c), QStringLiteral("pw"));
        QCOMPARE(f.context.fetch<SavedQuery>().size(), 1);
    }

    void bulkDeletionTakesHiddenSelectedOnesWithOneSave()
    {
        ActionsFixture f;
        Connection *shown = f.add(QStringLiteral("shown"));
        Connection *hidden = f.add(QStringLiteral("hidden"));
        Connection *kept = f.add(QStringLiteral("kept"));
        for (Connection *c : {shown, hidden, kept})
            ActionsFixture::store(kPassword, *c, QStringLiteral("pw"));
        f.home->toggleSelection(*shown);
        f.home->toggleSelection(*hidden);
        f.home->setSearchText(QStringLiteral("shown"));
        f.home->requestBulkDelete();
        QVERIFY(f.home->showingBulkDeleteConfirm());
        QSignalSpy saves(&f.context, &ModelContext::didSave);
        f.home->deleteSelected();
        QVERIFY(f.home->selection().isEmpty());
        QCOMPARE(f.home->selectionAnchor(), std::nullopt);
        QVERIFY(f.settle());
        QCOMPARE(saves.size(), 1);
        QCOMPARE(f.home->connections(), QList<Connection *> {kept});
        QCOMPARE(f.keychain->itemCount(), 1);
    }

    void cancellingTheBulkDeletionKeepsTheSelection()
    {
        ActionsFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        f.home->toggleSelection(*a);
        f.home->requestBulkDelete();
        f.home->setShowingBulkDeleteConfirm(false);
        QCOMPARE(f.home->selection(), QSet<QUuid> {a->id()});
        QCOMPARE(f.home->connections().size(), 1);
    }

    // A connection deleted from its own menu leaves the selection, so the bar and the
    // dialog count only what a bulk deletion would remove.
    void aConnectionThatGoesLeavesTheSelection()
    {
        ActionsFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        Connection *b = f.add(QStringLiteral("b"));
        Connection *c = f.add(QStringLiteral("c"));
        f.home->toggleSelection(*a);
        f.home->toggleSelection(*b);
        f.home->toggleSelection(*c);
        QSignalSpy changed(f.home.get(), &ConnectionsHome::selectionChanged);
        f.home->deleteConnection(*c);
        QVERIFY(f.settle());
        QCOMPARE(f.home->selection(), (QSet<QUuid> {a->id(), b->id()}));
        QCOMPARE(f.home->selectionAnchor(), std::nullopt);
        QCOMPARE(changed.size(), 1);
        f.home->deleteSelected();
        QVERIFY(f.settle());
        QVERIFY(f.home->connections().isEmpty());
    }

    void bulkMoveToUngroupedKeepsOldOrders()
    {
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        f.context.insert(group);
        Connection *loose = f.add(QStringLiteral("loose"), QStringLiteral("h"), 1);
        Connection *first = f.add(QStringLiteral("first"), QStringLiteral("h"), 0);
        Connection *last = f.add(QStringLiteral("last"), QStringLiteral("h"), 7);
        first->setGroup(group);
        last->setGroup(group);
        f.context.save();
        f.home->toggleSelection(*first);
        f.home->toggleSelection(*last);
        QSignalSpy saves(&f.context, &ModelContext::didSave);
        f.home->moveSelected(nullptr);
        QCOMPARE(saves.size(), 1);
        QVERIFY(f.home->selection().isEmpty());
        QCOMPARE(f.home->sectionConnections(nullptr), (QList<Connection *> {first, loose, last}));
        QCOMPARE(first->sortOrder(), 0);
        QCOMPARE(loose->sortOrder(), 1);
        QCOMPARE(last->sortOrder(), 2);
        QVERIFY(f.home->sectionConnections(group).isEmpty());
    }

    void confirmingTheGroupDeletionUngroupsByOldOrder()
    {
        ActionsFixture f;
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        f.context.insert(group);
        Connection *older = f.add(QStringLiteral("older"), QStringLiteral("h"), 2);
        Connection *loose = f.add(QStringLiteral("loose"), QStringLiteral("h"), 2);
        Connection *newer = f.add(QStringLiteral("newer"), QStringLiteral("h"), 0);
        older->setGroup(group);
        newer->setGroup(group);
        f.context.save();
        f.home->setGroupPendingDelete(group);
        QSignalSpy sheets(f.home.get(), &ConnectionsHome::sheetsChanged);
        f.home->confirmGroupDelete();
        QCOMPARE(f.home->groupPendingDelete(), nullptr);
        QCOMPARE(sheets.size(), 1);
        QVERIFY(f.home->groups().isEmpty());
        // Nothing renumbered: ties newest first.
        QCOMPARE(f.home->sectionConnections(nullptr), (QList<Connection *> {newer, loose, older}));
        QCOMPARE(older->sortOrder(), 2);
    }

    void disconnectOfAnUnknownConnectionRegistersNothing()
    {
        ActionsFixture f;
        Connection *c = f.add(QStringLiteral("c"));
        f.home->disconnect(*c);
        QVERIFY(!f.service.existingSession(c->id()));
    }
};

QTEST_GUILESS_MAIN(ConnectionActionsTest)
#include "tst_connection_actions.moc"
