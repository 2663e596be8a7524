/*
 * Checks the persistent model layer against real stores, some in memory and some in a temporary
 * file. The usual path is to build model objects, hand them to a container's main context, save,
 * then read back through a second context or a reopened container, so that the check sees stored
 * rows and not the objects still in memory. Table-driven tests feed typed accessors with raw texts
 * and compare what they read. The later tests provoke failing saves and opens, partly through the
 * SQLite C interface, and check both the reported error and what stays pending or stored
 * afterwards.
 */
#include "fixtures/TestSupport.h"

#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/ChartSpec.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/FetchObserver.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContainer.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreDatabase.h"
#include "core/store/StoreDiagnostics.h"
#include "core/store/StoreStatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <sqlite3.h>

using namespace vantorel;

namespace {

// Gives a plain, valid connection for tests that care about one or two fields. The caller owns the
// raw pointer: tests that keep it out of a context wrap it in a unique_ptr, while those that
// insert it, directly or through a group, leave its deletion to the store.
Connection *newConnection(const QString &name, DatabaseEngine engine = DatabaseEngine::postgres)
{
    // The id and the creation time are left to the constructor's defaults, so two calls give
    // connections that can be saved side by side. Tests of duplicate ids have to call the
    // constructor themselves.
    return new Connection(name, engine, QStringLiteral("localhost"), 5432, QStringLiteral("app"),
                          QStringLiteral("app"), SSLMode::prefer, false, QString());
}

// A store on disk that tests open, close and open again to see what really was written.
class StoreFile
{
public:
    // The path is made from the directory, so m_dir has to stay declared before m_path: members
    // are initialised in the order of their declaration.
    StoreFile() : m_path(m_dir.filePath(QStringLiteral("Test.store"))) { }
    QString path() const { return m_path; }
    // Builds a new container on the same path at each call. Dropping the returned pointer closes
    // it, and calling again while one is still held gives two containers on one file, which the
    // tests of concurrent changes rely on.
    std::unique_ptr<ModelContainer> open() const
    {
        return std::make_unique<ModelContainer>(makeModelSchema(),
                                                ModelConfiguration::file(m_path));
    }

private:
    // Removes the directory with the store in it when the StoreFile goes. Tests therefore declare
    // the StoreFile before their containers, so that the containers are destroyed first.
    QTemporaryDir m_dir;
    QString m_path;
};

// Runs SQL on the file without going through the container, to prepare databases that the store
// itself would not make. sqlite3_open creates the file if it does not exist yet.
void execRaw(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Turns parameters into one comparable text. QJsonObject keeps its keys sorted and the compact
// form has no blanks, so expected texts must list keys alphabetically: kdfIter, legacy,
// sqlcipherCompatibility.
QString paramsText(const SQLiteCipherParams &p)
{
    return QString::fromUtf8(QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row. The slots share no
// members: what a test needs, it makes itself.
class StoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- Connection model -------------------------------------------------------------

    void newConnectionHoldsTheDeclaredDefaults()
    {
        // The object is not inserted anywhere, so this also shows that a connection can be read
        // without a context.
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        QCOMPARE(c->sqliteEncrypted(), false);
        QCOMPARE(c->sqliteCipherRaw(), QStringLiteral("sqlcipher"));
        QCOMPARE(c->sqliteKeyModeRaw(), QStringLiteral("passphrase"));
        // An optional without a value, which is not the same as an empty byte array. The round
        // trip through a file checks that difference.
        QVERIFY(!c->sqliteKeyFileBookmark());
        QCOMPARE(c->sqliteCipherParamsJSON(), QString());
        QCOMPARE(c->sshEnabled(), false);
        QCOMPARE(c->sshHost(), QString());
        QCOMPARE(c->sshPort(), 22);
        QCOMPARE(c->sshUsername(), QString());
        QCOMPARE(c->sshAuthModeRaw(), QStringLiteral("password"));
        QCOMPARE(c->sshKeyPath(), QString());
        QVERIFY(!c->sshKeyFileBookmark());
        QCOMPARE(c->sshSecretPersistenceRaw(), QStringLiteral("keychain"));
        QVERIFY(!c->group());
        QCOMPARE(c->sortOrder(), 0);
        QCOMPARE(c->themeID(), QStringLiteral("default"));
        QCOMPARE(c->exposeToAgents(), true);
        QVERIFY(!c->lastUsedAt());
        QVERIFY(!c->id().isNull());
        QVERIFY(c->createdAt().isValid());

        // Before an initialiser has run (as when a stored row is read).
        std::unique_ptr<PersistentModel> empty(Connection::staticModelClass().makeEmpty());
        // makeEmpty returns the base class, hence the cast. What is read here comes from the field
        // declarations and not from constructor arguments, so these defaults must hold on their
        // own.
        auto *blank = static_cast<Connection *>(empty.get());
        QCOMPARE(blank->engineRaw(), QStringLiteral("postgres"));
        QCOMPARE(blank->filePath(), QString());
        QVERIFY(!blank->fileBookmark());
    }

    // Each row names a raw field, the text put into it and the raw value of the enum the typed
    // getter then gives. Texts that match a known value exactly come back unchanged, others come
    // back as the fallback of that field.
    void rawTextsReadBackWithTheirFallbacks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("reads");
        // The columns are QString, and newRow's stream takes the type it is given, so the literals
        // are converted here once instead of in each row.
        const auto row
            = [](const char *name, const char *field, const char *raw, const char *reads) {
                  QTest::newRow(name) << QString::fromUtf8(field) << QString::fromUtf8(raw)
                                      << QString::fromUtf8(reads);
              };
        // An unreadable SSL mode falls back to require, not to the prefer that newConnection
        // passes. Hyphens, an empty text and a leading blank each prevent a match, while
        // verifyFull in its exact spelling is kept.
        row("ssl verify-full", "sslModeRaw", "verify-full", "require");
        row("ssl empty", "sslModeRaw", "", "require");
        row("ssl verifyFull", "sslModeRaw", "verifyFull", "verifyFull");
        row("ssl padded", "sslModeRaw", " prefer", "require");
        row("engine postgresql", "engineRaw", "postgresql", "postgres");
        row("engine sqlserver", "engineRaw", "sqlserver", "sqlserver");
        row("cipher mixed case", "sqliteCipherRaw", "SQLCipher", "sqlcipher");
        row("cipher rc4", "sqliteCipherRaw", "rc4", "rc4");
        // Matching respects case: Key is not read as the key mode but falls back to password. The
        // same goes for keyfile against keyFile further down.
        row("auth capitalised", "sshAuthModeRaw", "Key", "password");
        row("auth opensshConfig", "sshAuthModeRaw", "opensshConfig", "opensshConfig");
        row("secret ask", "sshSecretPersistenceRaw", "ask", "keychain");
        row("secret askEachTime", "sshSecretPersistenceRaw", "askEachTime", "askEachTime");
        row("key mode lower case", "sqliteKeyModeRaw", "keyfile", "passphrase");
        row("key mode keyFile", "sqliteKeyModeRaw", "keyFile", "keyFile");
    }

    void rawTextsReadBackWithTheirFallbacks()
    {
        QFETCH(QString, field);
        QFETCH(QString, raw);
        QFETCH(QString, reads);
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        // The field name from the row picks the setter and the getter. The last branch takes what
        // no other matched, so a row for a further field needs its own branch, or it would be
        // tested as sqliteKeyModeRaw.
        QString actual;
        if (field == QLatin1String("sslModeRaw")) {
            c->setSslModeRaw(raw);
            // rawValue turns the enum back into text, so the check covers how the typed getter
            // reads the stored text. The raw text itself is not compared.
            actual = rawValue(c->sslMode());
        } else if (field == QLatin1String("engineRaw")) {
            c->setEngineRaw(raw);
            actual = rawValue(c->engine());
        } else if (field == QLatin1String("sqliteCipherRaw")) {
            c->setSqliteCipherRaw(raw);
            actual = rawValue(c->sqliteCipher());
        } else if (field == QLatin1String("sshAuthModeRaw")) {
            c->setSshAuthModeRaw(raw);
            actual = rawValue(c->sshAuthMode());
        } else if (field == QLatin1String("sshSecretPersistenceRaw")) {
            c->setSshSecretPersistenceRaw(raw);
            actual = rawValue(c->sshSecretPersistence());
        } else {
            c->setSqliteKeyModeRaw(raw);
            actual = rawValue(c->sqliteKeyMode());
        }
        QCOMPARE(actual, reads);
    }

    // The typed setters write through the raw fields, so a change made by either route has to show
    // up as a change of the raw field, once, and not at all if the value stays the same.
    void derivedWritersAreOneObservedWriteOfTheRawField()
    {
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        QSignalSpy ssl(c.get(), &Connection::sslModeRawChanged);
        QSignalSpy engine(c.get(), &Connection::engineRawChanged);
        // Fires for changes of whichever field, with the field's number as first argument, so it
        // counts across the three setters used below.
        QSignalSpy any(c.get(), &PersistentModel::fieldChanged);
        c->setSSLMode(SSLMode::require);
        QCOMPARE(c->sslModeRaw(), QStringLiteral("require"));
        c->setSSLMode(SSLMode::require); // unchanged: no notification
        c->setEngine(DatabaseEngine::mysql);
        c->setSQLiteCipher(SQLiteCipher::ascon128);
        QCOMPARE(ssl.count(), 1);
        QCOMPARE(engine.count(), 1);
        QCOMPARE(c->engineRaw(), QStringLiteral("mysql"));
        QCOMPARE(c->sqliteCipherRaw(), QStringLiteral("ascon128"));
        // Four calls, three changes: SSL mode from prefer to require, engine from postgres to
        // mysql, cipher from sqlcipher to ascon128. The repeated setSSLMode adds nothing.
        QCOMPARE(any.count(), 3);
        QCOMPARE(any.at(0).at(0).toInt(), int(Connection::Field::sslModeRaw));
    }

    // Gives stored texts and what is left of them after decoding. Unset parameters are not
    // encoded, so {} in the second column means that nothing was read.
    void cipherParametersDecodeAllOrNothing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reads"); // the decoded value re-encoded
        QTest::newRow("empty text") << QString() << "{}";
        QTest::newRow("empty object") << "{}"
                                      << "{}";
        QTest::newRow("legacy only") << R"({"legacy":true})"
                                     << R"({"legacy":true})";
        // A number written as text is not converted. The type has to fit, or the whole object is
        // dropped.
        QTest::newRow("kdfIter as string") << R"({"kdfIter":"64000"})"
                                           << "{}";
        QTest::newRow("extra key ignored") << R"({"kdfIter":64000,"page":4096})"
                                           << R"({"kdfIter":64000})";
        // Two of the three values are fine here, yet none survives: a half-read set of cipher
        // parameters must not be mistaken for a complete one.
        QTest::newRow("one bad value discards all")
            << R"({"sqlcipherCompatibility":4,"legacy":"yes","kdfIter":64000})"
            << "{}";
        QTest::newRow("fraction is no integer") << R"({"kdfIter":1.5})"
                                                << "{}";
        // A decimal point alone does no harm: 64000.0 has an integral value and reads as 64000,
        // while 1.5 in the row before makes the text unreadable.
        QTest::newRow("integral number") << R"({"kdfIter":64000.0})"
                                         << R"({"kdfIter":64000})";
        QTest::newRow("legacy as number") << R"({"legacy":1})"
                                          << "{}";
        QTest::newRow("all three")
            << R"({"kdfIter":256000,"legacy":false,"sqlcipherCompatibility":4})"
            << R"({"kdfIter":256000,"legacy":false,"sqlcipherCompatibility":4})";
        // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
        // would come back as 9007199254740992, so the row demands a 64-bit integer path in both
        // directions.
        QTest::newRow("large integer") << R"({"kdfIter":9007199254740993})"
                                       << R"({"kdfIter":9007199254740993})";
        QTest::newRow("not json") << "kdfIter=1"
                                  << "{}";
        QTest::newRow("array") << "[64000]"
                               << "{}";
        QTest::newRow("trailing garbage") << R"({"legacy":true} x)"
                                          << "{}";
    }

    void cipherParametersDecodeAllOrNothing()
    {
        QFETCH(QString, stored);
        QFETCH(QString, reads);
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        // The raw setter takes the text as it stands, without checking it. Its name differs from
        // the typed setSQLiteCipherParams mainly in the case of the letters, so mind which one is
        // called.
        c->setSqliteCipherParamsJSON(stored);
        QCOMPARE(paramsText(c->sqliteCipherParams()), reads);
    }

    // Covers the other direction: the typed setter writes compact JSON that has a key just for the
    // parameters with a value.
    void cipherParametersEncodeOnlyWhatIsSet()
    {
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        // Setting empty parameters stores {} and not the empty text of a new connection. Both
        // decode to the same value, as the rows of the decoding test show.
        c->setSQLiteCipherParams({});
        QCOMPARE(c->sqliteCipherParamsJSON(), QStringLiteral("{}"));
        SQLiteCipherParams params;
        params.legacy = true;
        params.kdfIter = 64000;
        c->setSQLiteCipherParams(params);
        QVERIFY(!c->sqliteCipherParamsJSON().contains(QLatin1Char(' ')));
        // sqlcipherCompatibility was left unset above, so its key must be missing altogether
        // rather than written as null or zero.
        QVERIFY(!c->sqliteCipherParamsJSON().contains(QStringLiteral("sqlcipherCompatibility")));
        QCOMPARE(c->sqliteCipherParams(), params);
    }

    // SQLite connections show the last part of the file path, or a fixed text without a path. The
    // others show username@host:port.
    void displayAddress_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("address");
        QTest::newRow("sqlite file") << "sqlite"
                                     << "/Users/me/data/shop.db"
                                     << ""
                                     << "" << qint64(0) << "shop.db";
        // The trailing slash has to be dropped before the last part is taken, otherwise the name
        // would be empty.
        QTest::newRow("sqlite trailing slash") << "sqlite"
                                               << "/data/shop.db/"
                                               << ""
                                               << "" << qint64(0) << "shop.db";
        // User, host and port are filled in on purpose: for SQLite they must not show up in the
        // address.
        QTest::newRow("sqlite no path") << "sqlite"
                                        << ""
                                        << "u"
                                        << "h" << qint64(1) << "SQLite database";
        QTest::newRow("postgres") << "postgres"
                                  << ""
                                  << "app"
                                  << "localhost" << qint64(5432) << "app@localhost:5432";
        // An empty user name leaves the @ in place. The address is put together without special
        // cases for missing parts.
        QTest::newRow("no user") << "mysql"
                                 << ""
                                 << ""
                                 << "db.example" << qint64(3306) << "@db.example:3306";
        // The engine text differs from sqlite in case, so it reads as the fallback postgres. The
        // address then follows the typed engine and ignores the file path, although one is set.
        QTest::newRow("unknown engine is postgres") << "SQLite"
                                                    << "/x/shop.db"
                                                    << "u"
                                                    << "h" << qint64(7) << "u@h:7";
    }

    void displayAddress()
    {
        QFETCH(QString, engine);
        QFETCH(QString, filePath);
        QFETCH(QString, username);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, address);
        std::unique_ptr<Connection> c(newConnection(QStringLiteral("db")));
        // Sets the raw engine text so that a row can hold a value no enum has. The other fields
        // are set for each row too, which overwrites what newConnection put there.
        c->setEngineRaw(engine);
        c->setFilePath(filePath);
        c->setUsername(username);
        c->setHost(host);
        c->setPort(port);
        QCOMPARE(c->displayAddress(), address);
    }

    // Writes values that differ from the defaults, closes the store and reads them from disk,
    // including the cases that are easily lost: milliseconds, zero bytes and an empty but present
    // byte array.
    void connectionFieldsRoundTripThroughAFile()
    {
        StoreFile file;
        const QUuid id = QUuid::createUuid();
        // Ends in 123 milliseconds, so a store that kept whole seconds would fail the comparison
        // below.
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        {
            auto container = file.open();
            // The length 2 is given with the bytes because the first one is zero, and without a
            // length QByteArray would stop there and be empty. The three last arguments are the
            // id, the creation time and a last use 60 seconds later.
            auto *c = new Connection(QStringLiteral("Shop"), DatabaseEngine::sqlite, QString(), 0,
                                     QString(), QString(), SSLMode::disable, true,
                                     QStringLiteral("/tmp/shop.db"), QByteArray("\x00\x01", 2), id,
                                     created, created.addSecs(60));
            // Present but empty. It has to come back as a value and not as no value, whereas
            // sqliteKeyFileBookmark is left unset and has to stay so.
            c->setSshKeyFileBookmark(QByteArray());
            c->setThemeID(QStringLiteral("ocean"));
            c->setSortOrder(-4);
            c->setExposeToAgents(false);
            container->mainContext().insert(c);
            container->mainContext().save();
        }
        // The first container went out of scope with the block, so nothing read from here on can
        // come from its objects.
        auto container = file.open();
        const auto all = container->mainContext().fetch<Connection>();
        QCOMPARE(all.size(), 1);
        Connection *c = all.first();
        QCOMPARE(c->id(), id);
        QCOMPARE(c->engine(), DatabaseEngine::sqlite);
        QCOMPARE(c->sslModeRaw(), QStringLiteral("disable"));
        QCOMPARE(c->readOnly(), true);
        QCOMPARE(c->createdAt(), created);
        QCOMPARE(c->lastUsedAt(), std::optional<QDateTime>(created.addSecs(60)));
        QCOMPARE(c->fileBookmark(), std::optional<QByteArray>(QByteArray("\x00\x01", 2)));
        QCOMPARE(c->sshKeyFileBookmark(), std::optional<QByteArray>(QByteArray()));
        QVERIFY(!c->sqliteKeyFileBookmark());
        QCOMPARE(c->themeID(), QStringLiteral("ocean"));
        QCOMPARE(c->sortOrder(), -4);
        QCOMPARE(c->exposeToAgents(), false);
        // Was not set above, so this is the default 22 after a trip through the file.
        QCOMPARE(c->sshPort(), 22);
    }

    // Two connections with the same name and times are still two objects. Comparing model objects
    // means comparing pointers, and within one context a stored row has one object however often
    // it is fetched.
    void storeIdentityNotFieldValuesMakesEquality()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        const QUuid id = QUuid::createUuid();
        const QDateTime when = QDateTime::currentDateTimeUtc();
        auto *a
            = new Connection(QStringLiteral("x"), DatabaseEngine::postgres, QString(), 1, QString(),
                             QString(), SSLMode::prefer, false, QString(), {}, id, when);
        auto *b = new Connection(QStringLiteral("x"), DatabaseEngine::postgres, QString(), 1,
                                 QString(), QString(), SSLMode::prefer, false, QString(), {},
                                 QUuid::createUuid(), when);
        context.insert(a);
        context.insert(b);
        context.save();
        const auto first = context.fetch<Connection>();
        const auto second = context.fetch<Connection>();
        // Both lists hold pointers, so they are equal just if the second fetch returned the very
        // objects of the first, in the same order.
        QCOMPARE(first, second); // the same objects, not copies
        QVERIFY(first.at(0) != first.at(1));
        QVERIFY(first.contains(a));
        // Another context of the same store has objects of its own.
        ModelContext other(container);
        const auto elsewhere = other.fetch<Connection>();
        QCOMPARE(elsewhere.size(), 2);
        // Same row, different object: pointers from one context must not be looked up in or
        // compared with those from another. Use the id field for that.
        QVERIFY(!first.contains(elsewhere.at(0)));
    }

    // --- Groups ----------------------------------------------------------------------

    void deletingAGroupLeavesItsConnectionsUngrouped()
    {
        StoreFile file;
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            auto *group = new ConnectionGroup(QStringLiteral("Prod"), 0);
            context.insert(group);
            QVERIFY(group->connections().isEmpty());
            for (int i = 0; i < 3; ++i) {
                auto *c = newConnection(QStringLiteral("c%1").arg(i));
                c->setGroup(group); // inserts the connection along with the relationship
                QCOMPARE(c->modelContext(), &context);
            }
            // The group's list follows each setGroup at once, before a save.
            QCOMPARE(group->connections().size(), 3);
            context.save();
        }
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            const auto groups = context.fetch<ConnectionGroup>();
            QCOMPARE(groups.size(), 1);
            // A copy of the list, taken before the group is removed. The loop below still needs
            // the three connections when the group no longer lists them.
            const auto members = groups.first()->connections();
            QCOMPARE(members.size(), 3);
            QSignalSpy groupSignal(members.first(), &Connection::groupChanged);
            context.remove(groups.first());
            // The connection is told within remove, not at the save that follows, so views see the
            // lost group right away.
            QCOMPARE(groupSignal.count(), 1);
            for (Connection *c : members)
                QVERIFY(!c->group());
            context.save();
        }
        auto container = file.open();
        const auto connections = container->mainContext().fetch<Connection>();
        QCOMPARE(connections.size(), 3);
        for (Connection *c : connections)
            QVERIFY(!c->group());
        QCOMPARE(container->mainContext().count<ConnectionGroup>(), 0);
    }

    // Changes a relationship from either side, by addConnection on the group and by setGroup on
    // the connection, and checks that both lists and the stored rows agree.
    void movingAConnectionBetweenGroupsKeepsBothSidesInStep()
    {
        StoreFile file;
        QUuid connectionID;
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            auto *a = new ConnectionGroup(QStringLiteral("Same"), 0);
            auto *b = new ConnectionGroup(QStringLiteral("Same"), 1); // names need not be unique
            context.insert(a);
            context.insert(b);
            auto *c = newConnection(QStringLiteral("c"));
            connectionID = c->id();
            // The connection has not been inserted. Adding it to a group that is in a context is
            // enough for the save to write it.
            a->addConnection(c);
            context.save();
            QCOMPARE(a->connections(), QList<Connection *> {c});
        }
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            // Sorted by sortOrder since the two groups share a name: 0 is the group that has the
            // connection, 1 the one it moves to.
            auto groups = context.fetch<ConnectionGroup>(
                FetchDescriptor::of<ConnectionGroup>().sortedBy(ConnectionGroup::Field::sortOrder));
            ConnectionGroup *a = groups.at(0);
            ConnectionGroup *b = groups.at(1);
            QVERIFY(a->id() != b->id());
            // Load A's side first so that the move has to update a list already read.
            Connection *c = a->connections().value(0);
            // value(0) gives null for an empty list, so a missing member fails here instead of
            // stopping the program as first() or at(0) might.
            QVERIFY(c);
            QSignalSpy aSpy(a, &ConnectionGroup::connectionsChanged);
            QSignalSpy bSpy(b, &ConnectionGroup::connectionsChanged);
            c->setGroup(b);
            QVERIFY(a->connections().isEmpty());
            QCOMPARE(b->connections(), QList<Connection *> {c});
            // One call to setGroup, one notification for each of the two groups: the list that
            // loses the connection and the list that gains it.
            QCOMPARE(aSpy.count(), 1);
            QCOMPARE(bSpy.count(), 1);
            context.save();
        }
        auto container = file.open();
        ModelContext &context = container->mainContext();
        const auto groups = context.fetch<ConnectionGroup>(
            FetchDescriptor::of<ConnectionGroup>().sortedBy(ConnectionGroup::Field::sortOrder));
        QVERIFY(groups.at(0)->connections().isEmpty());
        QCOMPARE(groups.at(1)->connections().size(), 1);
        QCOMPARE(groups.at(1)->connections().first()->id(), connectionID);
        QCOMPARE(groups.at(1)->connections().first()->group(), groups.at(1));
    }

    // A saved query and a board hold their connection's id as a plain value and not as a
    // relationship. Removing the connection takes it out of the group's list but does not reach
    // them.
    void deletingAConnectionRemovesItFromItsGroupOnly()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        auto *c = newConnection(QStringLiteral("c"));
        context.insert(group);
        group->addConnection(c);
        auto *query = new SavedQuery(c->id(), QStringLiteral("q"), std::nullopt,
                                     QStringLiteral("select 1"));
        auto *board = new Board(c->id(), QStringLiteral("b"), 0);
        context.insert(query);
        context.insert(board);
        context.save();
        context.remove(c);
        context.save();
        QVERIFY(group->connections().isEmpty());
        QCOMPARE(context.count<ConnectionGroup>(), 1);
        // Both rows still carry the id of the removed connection. Code that looks up a connection
        // from them has to cope with not finding one.
        QCOMPARE(context.count<SavedQuery>(), 1);
        QCOMPARE(context.count<Board>(), 1);
    }

    // --- Saved queries ---------------------------------------------------------------

    void shortcutNormalisation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("accepted");
        // One visible letter made of two code points, an e and a combining accent. With it the
        // limit can be told apart from a count of code units: 40 of them are 80 units and are
        // accepted, 41 are 82 and are not.
        const QString decomposedE = QStringLiteral("e\u0301");
        // Takes two UTF-16 units but is one character, so 40 of these are 80 units long and still
        // within the limit.
        const QString scriptA = QString::fromUcs4(U"\U0001D49C"); // a letter outside the BMP
        QTest::newRow("trimmed and lower-cased") << "  Daily_Revenue "
                                                 << "daily_revenue" << true;
        QTest::newRow("hyphen and digits") << "top-10"
                                           << "top-10" << true;
        QTest::newRow("starts with a digit") << "10top"
                                             << "" << false;
        QTest::newRow("starts with underscore") << "_x"
                                                << "" << false;
        // Blanks are taken off at the ends alone. One in the middle makes the text unacceptable
        // instead of being removed or replaced.
        QTest::newRow("inner blank") << "my query"
                                     << "" << false;
        QTest::newRow("point") << "sales.q1"
                               << "" << false;
        QTest::newRow("40 letters")
            << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a')) << true;
        QTest::newRow("41 letters") << QString(41, QLatin1Char('a')) << "" << false;
        QTest::newRow("unicode letter") << "Éte"
                                        << "éte" << true;
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("blanks") << " \t\n "
                                << "" << false;
        // Digits outside ASCII count as digits. They stand after a letter here, since a digit in
        // first place is refused.
        QTest::newRow("arabic-indic digits") << "q\u0661\u0662"
                                             << "q\u0661\u0662" << true;
        QTest::newRow("40 decomposed letters")
            << decomposedE.repeated(40) << decomposedE.repeated(40) << true;
        QTest::newRow("41 decomposed letters") << decomposedE.repeated(41) << "" << false;
        QTest::newRow("40 astral letters")
            << scriptA.repeated(40) << scriptA.repeated(40).toLower() << true;
        QTest::newRow("emoji") << "sales\U0001F4B0"
                               << "" << false;
    }

    void shortcutNormalisation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normalized);
        QFETCH(bool, accepted);
        const auto result = SavedQuery::normalizedShortcut(typed);
        // Rejection is an optional without a value, not an empty text, so a caller can tell the
        // two apart.
        QCOMPARE(result.has_value(), accepted);
        if (accepted)
            QCOMPARE(*result, normalized);
    }

    // Queries belong to a connection by id, and no connection object is made here: the store does
    // not ask whether the id exists.
    void savedQueriesOfOneConnectionAreFetchedByItsID()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        const QUuid mine = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        auto *q1 = new SavedQuery(mine, QStringLiteral("b"), QStringLiteral("dup"),
                                  QStringLiteral("select 1"));
        auto *q2 = new SavedQuery(mine, QStringLiteral("a"), QStringLiteral("dup"),
                                  QStringLiteral("select 2"));
        auto *q3
            = new SavedQuery(other, QStringLiteral("c"), std::nullopt, QStringLiteral("select 3"));
        // A new query has to take one time for both fields. Two readings of the clock could differ
        // by a millisecond.
        QCOMPARE(q1->createdAt(), q1->updatedAt());
        context.insert(q1);
        context.insert(q2);
        context.insert(q3);
        context.save(); // equal shortcuts are the screens' business, not the store's
        const auto descriptor
            = FetchDescriptor::of<SavedQuery>()
                  .where(SavedQuery::Field::connectionID, QVariant::fromValue(mine))
                  .sortedBy(SavedQuery::Field::name);
        // The names are b for q1 and a for q2, so the sorted result is the reverse of the order of
        // insertion. q3 has another connection id and is filtered out.
        QCOMPARE(context.fetch<SavedQuery>(descriptor), (QList<SavedQuery *> {q2, q1}));
        QCOMPARE(context.count(descriptor), 2);
        // An empty QVariant asks for rows without a shortcut. In SQL a comparison with NULL by the
        // equals sign matches nothing, so the store has to treat this value on its own for q3 to
        // be found.
        const auto none
            = FetchDescriptor::of<SavedQuery>().where(SavedQuery::Field::shortcut, QVariant());
        QCOMPARE(context.fetch<SavedQuery>(none), QList<SavedQuery *> {q3});
    }

    // --- Boards and tiles ------------------------------------------------------------

    void tilesSortStablyAndSummariseInThatOrder()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *board = new Board(QUuid::createUuid(), QStringLiteral("Sales"), 0);
        context.insert(board);
        QVERIFY(board->sortedTiles().isEmpty());
        QVERIFY(board->summary().tileNames.isEmpty());
        QCOMPARE(board->createdAt(), board->updatedAt());
        // Makes a tile, checks that it begins without a board and with a span of 3, the default
        // when the last argument is left out, and then adds it to the board.
        const auto tile = [&](const char *name, qint64 order) {
            auto *t = new BoardTile(QString::fromUtf8(name), QStringLiteral("select 1"),
                                    BoardTileRender::table, std::nullopt, order);
            QVERIFY(!t->board());
            QCOMPARE(t->columnSpan(), 3);
            board->addTile(t);
        };
        // Added as 2, 0, 1, 1, 1. Sorting gives zero, then one-a, one-b and one-c as they came,
        // then two. An unstable sort could mix up the three in the middle.
        tile("two", 2);
        tile("zero", 0);
        tile("one-a", 1);
        tile("one-b", 1);
        tile("one-c", 1);
        const QStringList expected {QStringLiteral("zero"), QStringLiteral("one-a"),
                                    QStringLiteral("one-b"), QStringLiteral("one-c"),
                                    QStringLiteral("two")};
        QCOMPARE(board->summary().tileNames, expected);
        context.save();
        // Has objects of its own and so reads the tiles from the store. The ties must come out in
        // the same order there, although the rows hold no more than equal sortOrder values.
        ModelContext fresh(container);
        Board *stored = fresh.fetch<Board>().value(0);
        QVERIFY(stored);
        QCOMPARE(stored->summary(),
                 (BoardSummary {board->id(), QStringLiteral("Sales"), expected}));
        // Shows that the tile names take part in the comparison of summaries, without which the
        // check before it would prove little.
        QVERIFY(stored->summary() != (BoardSummary {board->id(), QStringLiteral("Sales"), {}}));
    }

    // Just the exact text chart reads as a chart. Other texts, among them Chart and the empty
    // text, do not.
    void tileRenderAndChartSpecification_data()
    {
        QTest::addColumn<QString>("renderRaw");
        QTest::addColumn<bool>("chart");
        QTest::newRow("chart") << "chart" << true;
        QTest::newRow("table") << "table" << false;
        QTest::newRow("capitalised") << "Chart" << false;
        QTest::newRow("empty") << "" << false;
    }

    void tileRenderAndChartSpecification()
    {
        QFETCH(QString, renderRaw);
        QFETCH(bool, chart);
        // Lives on the stack, without a board or a context. The constructor is given table, and
        // the raw setter below then replaces that by the row's text.
        BoardTile tile(QStringLiteral("t"), QStringLiteral("select 1"), BoardTileRender::table,
                       QStringLiteral(R"({"type":"pie","x":"k","y":["v"]})"), 0);
        tile.setRenderRaw(renderRaw);
        QCOMPARE(tile.render() == BoardTileRender::chart, chart);
        // The chart text is read whatever the render says.
        QVERIFY(tile.chartSpec());
        QCOMPARE(tile.chartSpec()->type, ChartSpec::Kind::pie);
    }

    // Type, x and y are required and have to be of the right kind; a title may be missing. In the
    // title column an empty text stands for a missing title or an unreadable row.
    void chartSpecDecoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("title");
        QTest::newRow("full") << R"({"type":"line","x":"day","y":["a","b"],"title":"T"})" << true
                              << "T";
        // An empty list of y columns is readable. It is the missing key that makes a specification
        // unreadable, as a later row shows.
        QTest::newRow("no title") << R"({"type":"bar","x":"day","y":[]})" << true << "";
        QTest::newRow("empty text") << "" << false << "";
        QTest::newRow("unknown type") << R"({"type":"area","x":"day","y":["a"]})" << false << "";
        QTest::newRow("type case") << R"({"type":"Bar","x":"day","y":["a"]})" << false << "";
        QTest::newRow("missing y") << R"({"type":"bar","x":"day"})" << false << "";
        QTest::newRow("missing x") << R"({"type":"bar","y":["a"]})" << false << "";
        QTest::newRow("y not texts") << R"({"type":"bar","x":"day","y":[1]})" << false << "";
        // The title is optional, but one of the wrong type spoils the whole text instead of being
        // ignored.
        QTest::newRow("title not text")
            << R"({"type":"bar","x":"d","y":["a"],"title":3})" << false << "";
        QTest::newRow("not json") << "bar chart" << false << "";
    }

    void chartSpecDecoding()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QString, title);
        BoardTile tile(QStringLiteral("t"), QStringLiteral("select 1"), BoardTileRender::chart,
                       text, 0);
        const auto spec = tile.chartSpec();
        QCOMPARE(spec.has_value(), readable);
        if (readable) {
            QCOMPARE(spec->title.value_or(QString()), title);
            // Tells a missing title from an empty one: the row without a title must give no value,
            // not an empty string.
            QCOMPARE(spec->title.has_value(), !title.isEmpty());
            // Encoding and decoding again has to give an equal value, which also covers the row
            // that has no title.
            QCOMPARE(ChartSpec::fromJsonText(spec->toJsonText()), spec);
        }
        // A tile without chart text gives no specification, just as one with unreadable text does.
        BoardTile none(QStringLiteral("t"), QStringLiteral("select 1"), BoardTileRender::chart,
                       std::nullopt, 0);
        QVERIFY(!none.chartSpec());
    }

    void chartSpecEncodesTitleOnlyWhenSet()
    {
        ChartSpec spec {
            ChartSpec::Kind::line, QStringLiteral("day"), {QStringLiteral("n")}, std::nullopt};
        // Compares the exact bytes: compact form with sorted keys and no title key, not even one
        // that is null.
        QCOMPARE(spec.toJsonText(), QByteArray(R"({"type":"line","x":"day","y":["n"]})"));
        spec.title = QStringLiteral("Daily");
        QCOMPARE(spec.toJson().value(QStringLiteral("title")).toString(), QStringLiteral("Daily"));
    }

    // Stepping goes 2, 3, 4, 6 and back to 2. A 5 goes on to 6, and values above 6 or below 2 lead
    // to 2, so a stored span that is out of range finds its way back into the cycle.
    void nextColumnSpan_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("next");
        QTest::newRow("2") << qint64(2) << qint64(3);
        QTest::newRow("3") << qint64(3) << qint64(4);
        QTest::newRow("4") << qint64(4) << qint64(6);
        QTest::newRow("5") << qint64(5) << qint64(6);
        QTest::newRow("6") << qint64(6) << qint64(2);
        QTest::newRow("7") << qint64(7) << qint64(2);
        QTest::newRow("1") << qint64(1) << qint64(2);
        QTest::newRow("0") << qint64(0) << qint64(2);
        QTest::newRow("negative") << qint64(-3) << qint64(2);
    }

    void nextColumnSpan()
    {
        QFETCH(qint64, span);
        QFETCH(qint64, next);
        QCOMPARE(BoardTile::nextColumnSpan(span), next);
    }

    // In contrast to a group and its connections, a board takes its tiles with it when it is
    // deleted. Two boards with three tiles each show that the other board's tiles stay.
    void deletingABoardDeletesItsTiles()
    {
        StoreFile file;
        const QUuid connectionID = QUuid::createUuid();
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            for (const char *name : {"keep", "drop"}) {
                auto *board = new Board(connectionID, QString::fromUtf8(name), 0);
                context.insert(board);
                for (int i = 0; i < 3; ++i)
                    board->addTile(new BoardTile(QStringLiteral("t%1").arg(i),
                                                 QStringLiteral("select 1"), BoardTileRender::table,
                                                 std::nullopt, i));
            }
            context.save();
        }
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            const auto drop = context.fetch<Board>(
                FetchDescriptor::of<Board>().where(Board::Field::name, QStringLiteral("drop")));
            QCOMPARE(drop.size(), 1);
            // Copied before the board is removed, so that its former tiles can still be asked
            // afterwards.
            const auto tiles = drop.first()->tiles();
            QCOMPARE(tiles.size(), 3);
            context.remove(drop.first());
            for (BoardTile *tile : tiles)
                QVERIFY(tile->isDeleted());
            // Six tiles are stored and three are marked as deleted, and the count leaves those out
            // before the save has removed their rows.
            QCOMPARE(context.count<BoardTile>(), 3);
            context.save();
        }
        auto container = file.open();
        ModelContext &context = container->mainContext();
        QCOMPARE(context.count<Board>(), 1);
        const auto tiles = context.fetch<BoardTile>();
        QCOMPARE(tiles.size(), 3);
        for (BoardTile *tile : tiles)
            QCOMPARE(tile->board()->name(), QStringLiteral("keep"));
        // Deleting a tile on its own takes it out of its board.
        Board *keep = tiles.first()->board();
        QCOMPARE(keep->tiles().size(), 3);
        context.remove(tiles.first());
        // The list follows the removal at once. This last change is not saved, and the container
        // goes away with it.
        QCOMPARE(keep->tiles().size(), 2);
    }

    // Adding a tile to a second board moves it: a tile has one board, so the first must let go of
    // it without being told to.
    void movingATileToAnotherBoard()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *a = new Board(QUuid::createUuid(), QStringLiteral("a"), 0);
        auto *b = new Board(QUuid::createUuid(), QStringLiteral("b"), 1);
        context.insert(a);
        context.insert(b);
        // The last argument sets the span to 6 instead of the default 3, so the final check also
        // shows that the moved tile kept its other values.
        auto *tile = new BoardTile(QStringLiteral("t"), QStringLiteral("select 1"),
                                   BoardTileRender::chart, std::nullopt, 0, 6);
        a->addTile(tile);
        context.save();
        b->addTile(tile);
        QVERIFY(a->tiles().isEmpty());
        QCOMPARE(b->tiles(), QList<BoardTile *> {tile});
        context.save();
        ModelContext fresh(container);
        // Sorted by name, which puts board a at 0 and board b at 1.
        const auto boards
            = fresh.fetch<Board>(FetchDescriptor::of<Board>().sortedBy(Board::Field::name));
        QVERIFY(boards.at(0)->tiles().isEmpty());
        QCOMPARE(boards.at(1)->tiles().size(), 1);
        QCOMPARE(boards.at(1)->tiles().first()->columnSpan(), 6);
    }

    // --- Assistant settings ----------------------------------------------------------

    void llmSettingsDefaultsAndRoundTrip()
    {
        StoreFile file;
        {
            std::unique_ptr<LLMSettings> fresh(new LLMSettings());
            QCOMPARE(fresh->providerID(), QString());
            QCOMPARE(fresh->modelID(), QString());
            QVERIFY(fresh->lastModelByProvider().isEmpty());
            QCOMPARE(fresh->autocompleteEnabled(), true);
            QCOMPARE(fresh->maxTokens(), 512);
            QCOMPARE(fresh->temperature(), 1.0);
            QCOMPARE(fresh->debounceMS(), 350);
            QCOMPARE(fresh->contextLevelRaw(), QStringLiteral("schemaSummary"));
            QCOMPARE(fresh->aiAutoRun(), false);
            QCOMPARE(fresh->aiReadResults(), false);
            QVERIFY(!fresh->modelContext());
        }
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            // A new store holds no settings row. Whoever needs the settings has to insert one.
            QVERIFY(context.fetch<LLMSettings>().isEmpty());
            LLMSettings *settings = new LLMSettings();
            context.insert(settings);
            settings->setProviderID(QStringLiteral("claude-code"));
            settings->setModelID(QStringLiteral("opus"));
            QSignalSpy remembered(settings, &LLMSettings::lastModelByProviderChanged);
            // The model comes first and its provider second; both are texts, so swapped arguments
            // would compile. The second call replaces the model remembered for the same provider
            // and the third adds a provider, which makes three notifications but two entries in
            // the map.
            settings->rememberModel(QStringLiteral("sonnet"), QStringLiteral("claude-code"));
            settings->rememberModel(QStringLiteral("opus"), QStringLiteral("claude-code"));
            settings->rememberModel(QStringLiteral("gpt-5"), QStringLiteral("openai"));
            QCOMPARE(remembered.count(), 3);
            settings->setMaxTokens(2048);
            settings->setTemperature(0.25);
            settings->setAiAutoRun(true);
            context.save();
        }
        auto container = file.open();
        const auto all = container->mainContext().fetch<LLMSettings>();
        QCOMPARE(all.size(), 1);
        LLMSettings *settings = all.first();
        QCOMPARE(settings->providerID(), QStringLiteral("claude-code"));
        QCOMPARE(settings->modelID(), QStringLiteral("opus"));
        const QMap<QString, QString> models {
            {QStringLiteral("claude-code"), QStringLiteral("opus")},
            {QStringLiteral("openai"), QStringLiteral("gpt-5")}};
        QCOMPARE(settings->lastModelByProvider(), models);
        QCOMPARE(settings->maxTokens(), 2048);
        QCOMPARE(settings->temperature(), 0.25);
        QCOMPARE(settings->aiAutoRun(), true);
        QCOMPARE(settings->aiReadResults(), false);
        QCOMPARE(settings->debounceMS(), 350);
        std::unique_ptr<LLMSettings> twin(new LLMSettings());
        QVERIFY(twin.get() != settings);
    }

    // --- Context: changes, fetches, saves --------------------------------------------

    void fetchesSeeUnsavedChanges()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *a = newConnection(QStringLiteral("b-stored"));
        auto *b = newConnection(QStringLiteral("a-stored"));
        context.insert(a);
        context.insert(b);
        context.save();
        a->setName(QStringLiteral("z-renamed"));
        auto *c = newConnection(QStringLiteral("m-new"));
        context.insert(c);
        context.remove(b);
        const auto sorted = context.fetch<Connection>(
            FetchDescriptor::of<Connection>().sortedBy(Connection::Field::name));
        // b is removed, c is called m-new and a is now z-renamed, so c comes first. By the stored
        // names a would sort as b-stored and come before c.
        QCOMPARE(sorted, (QList<Connection *> {c, a}));
        const auto byOldName = context.fetch<Connection>(FetchDescriptor::of<Connection>().where(
            Connection::Field::name, QStringLiteral("b-stored")));
        // The row in the store still has this name, but the object no longer does. The filter has
        // to go by the object.
        QVERIFY(byOldName.isEmpty());
        QCOMPARE(context.count<Connection>(), 2);
        const auto descending = context.fetch<Connection>(
            FetchDescriptor::of<Connection>().sortedBy(Connection::Field::name, false));
        QCOMPARE(descending, (QList<Connection *> {a, c}));
    }

    // Saves a state, makes one change of each sort on top of it, and expects rollback to bring
    // back the saved state in the same objects.
    void rollbackDropsEveryUnsavedChange()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *group = new ConnectionGroup(QStringLiteral("G"), 0);
        auto *kept = newConnection(QStringLiteral("kept"));
        auto *gone = newConnection(QStringLiteral("gone"));
        context.insert(group);
        group->addConnection(kept);
        context.insert(gone);
        context.save();

        // Attached after the save, so it sees just the rename and its undoing.
        QSignalSpy nameSpy(kept, &Connection::nameChanged);
        kept->setName(QStringLiteral("renamed"));
        kept->setGroup(nullptr);
        context.remove(gone);
        // The group is removed after its member has left it. Rollback has to restore both the
        // group and the membership, whichever of the two it undoes first.
        context.remove(group);
        auto *added = newConnection(QStringLiteral("added"));
        context.insert(added);
        QVERIFY(context.hasChanges());

        context.rollback();
        QVERIFY(!context.hasChanges());
        QCOMPARE(kept->name(), QStringLiteral("kept"));
        // Once for the rename and once for the way back: rollback notifies like an ordinary
        // change, so what is bound to the name is refreshed.
        QCOMPARE(nameSpy.count(), 2);
        QVERIFY(!gone->isDeleted());
        QVERIFY(!group->isDeleted());
        QCOMPARE(kept->group(), group);
        QCOMPARE(group->connections(), QList<Connection *> {kept});
        // An object that was never saved has no state to return to, so it ends up as deleted. The
        // pointer can still be asked for that here.
        QVERIFY(added->isDeleted());
        const auto names = context.fetch<Connection>(
            FetchDescriptor::of<Connection>().sortedBy(Connection::Field::name));
        // The same pointers as before the rollback, sorted as gone, then kept.
        QCOMPARE(names, (QList<Connection *> {gone, kept}));
        context.save(); // nothing left to write
        ModelContext fresh(container);
        QCOMPARE(fresh.count<Connection>(), 2);
    }

    // Reverting one object leaves every other change pending, and the groups it named and
    // names again list it as stored: a moved, a deleted and a new connection each.
    void revertPutsBackOneObjectAndItsGroupsLists()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *home = new ConnectionGroup(QStringLiteral("home"), 0);
        auto *away = new ConnectionGroup(QStringLiteral("away"), 1);
        auto *moved = newConnection(QStringLiteral("moved"));
        auto *gone = newConnection(QStringLiteral("gone"));
        auto *other = newConnection(QStringLiteral("other"));
        context.insert(home);
        context.insert(away);
        home->addConnection(moved);
        home->addConnection(gone);
        context.insert(other);
        context.save();
        // Reading both lists now means that the later changes and reverts have to update lists
        // already read, not just lists read afterwards.
        QCOMPARE(home->connections().size(), 2);
        QVERIFY(away->connections().isEmpty());

        moved->setGroup(away);
        moved->setName(QStringLiteral("renamed"));
        context.remove(gone);
        auto *added = newConnection(QStringLiteral("added"));
        context.insert(added);
        added->setGroup(away);
        other->setName(QStringLiteral("other, renamed"));
        // The moved and the added connection, both still unsaved.
        QCOMPARE(away->connections().size(), 2);

        QSignalSpy homeSpy(home, &ConnectionGroup::connectionsChanged);
        context.revert(moved);
        context.revert(gone);
        // Reverting a new object withdraws it, so it is marked as deleted and leaves the list of
        // the group it had joined.
        context.revert(added);
        QCOMPARE(moved->name(), QStringLiteral("moved"));
        QCOMPARE(moved->group(), home);
        QVERIFY(!gone->isDeleted());
        QCOMPARE(gone->group(), home);
        QVERIFY(added->isDeleted());
        const QList<Connection *> atHome = home->connections();
        // Compared as sets, because the order in which reverted members return to the list is not
        // part of what is checked.
        QCOMPARE(QSet<Connection *>(atHome.cbegin(), atHome.cend()),
                 (QSet<Connection *> {moved, gone}));
        QVERIFY(away->connections().isEmpty());
        // Two members return to this group. The test asks for some notification and leaves open
        // how many.
        QVERIFY(homeSpy.count() > 0);
        QCOMPARE(other->name(), QStringLiteral("other, renamed"));
        // Writes what is still pending, the rename of the connection that was not reverted.
        context.save();
        ModelContext fresh(container);
        const auto stored = fresh.fetch<Connection>(
            FetchDescriptor::of<Connection>().sortedBy(Connection::Field::name));
        QStringList names;
        // Gives name@group, with nothing after the @ for a connection without a group, so one
        // comparison covers both the names and the memberships.
        for (const Connection *c : stored)
            names.append(c->name() + QLatin1Char('@') + (c->group() ? c->group()->name() : QString()));
        QCOMPARE(names, (QStringList {"gone@home", "moved@home", "other, renamed@"}));
    }

    // The observer reports saves that touch the class it was made for. Changes that are not saved
    // yet and saves of other classes leave it silent.
    void fetchObserverFollowsSavesOfItsClassOnly()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        FetchObserver observer(&context, FetchDescriptor::of<SavedQuery>());
        QSignalSpy changed(&observer, &FetchObserver::changed);
        context.insert(newConnection(QStringLiteral("c")));
        context.save();
        QCOMPARE(changed.count(), 0);
        auto *q = new SavedQuery(QUuid::createUuid(), QStringLiteral("q"), std::nullopt,
                                 QStringLiteral("s"));
        context.insert(q);
        QCOMPARE(changed.count(), 0); // unsaved
        context.save();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(observer.typedResults<SavedQuery>(), QList<SavedQuery *> {q});
        q->setSql(QStringLiteral("select 2"));
        context.save();
        context.remove(q);
        context.save();
        // Three saves touched a saved query: the insertion, the change of its text and the
        // removal. Each gave one notification.
        QCOMPARE(changed.count(), 3);
        QVERIFY(observer.results().isEmpty());
    }

    // A save is all or nothing: one object that violates a constraint keeps the others of the same
    // save out of the store, while the context holds on to its changes.
    void aFailedSaveWritesNothingAndKeepsTheChanges()
    {
        StoreFile file;
        auto container = file.open();
        ModelContext &context = container->mainContext();
        const QUuid id = QUuid::createUuid();
        // Gives connections that share one id. Two of them cannot both be stored, because the id
        // column is unique.
        const auto make = [&](const QString &name) {
            return new Connection(name, DatabaseEngine::postgres, QString(), 1, QString(),
                                  QString(), SSLMode::prefer, false, QString(), {}, id);
        };
        context.insert(make(QStringLiteral("first")));
        context.save();
        // Nothing is wrong with this one. It is here to show that it does not slip into the store
        // with the failed save.
        context.insert(newConnection(QStringLiteral("innocent")));
        context.insert(make(QStringLiteral("duplicate id")));
        try {
            context.save();
            QFAIL("a second object with the same id was saved");
        } catch (const StoreError &error) {
            QCOMPARE(error.code(), StoreError::Code::saveFailed);
            QVERIFY(error.underlying());
            QCOMPARE(error.underlying()->domain, QStringLiteral("SQLite"));
            // This is SQLite's extended code: the primary code 19 for a constraint plus 8 * 256
            // for the unique kind, which gives the 2067 found in the text below.
            QCOMPARE(error.underlying()->code, SQLITE_CONSTRAINT_UNIQUE);
            StoreStatus status;
            status.setURL(file.path());
            // The text for the user has four lines: the description, the error's domain and code,
            // the underlying SQLite error, and the path of the store, which comes from the status
            // and not from the error.
            const QStringList lines = describeSaveFailure(error, status).split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines.at(0), error.localizedDescription());
            QCOMPARE(lines.at(1), QStringLiteral("vantorel.store 3"));
            QVERIFY(
                lines.at(2).startsWith(QStringLiteral("Underlying: SQLite 2067 \u2014 UNIQUE")));
            QCOMPARE(lines.at(3), QStringLiteral("Store: ") + file.path());
        }
        QVERIFY(context.hasChanges());
        ModelContext other(*container);
        // Counts through a context without pending changes. The one row is the connection saved
        // before the failure.
        QCOMPARE(other.count<Connection>(), 1);
    }

    // Two contexts on one file: the second deletes a row the first then changes. The first's
    // save fails, writes nothing of what it held (a new object with it, which takes the
    // deleted row's key), keeps its changes for the caller to revert, and the file keeps the
    // deletion. A row inserted elsewhere under the reused key is not overwritten either.
    void anUpdateOfARowDeletedElsewhereFails_data()
    {
        QTest::addColumn<bool>("ownConnection");
        QTest::addColumn<bool>("insertElsewhere");
        QTest::newRow("second context of the container") << false << false;
        QTest::newRow("second container on the file") << true << false;
        QTest::newRow("key reused by a row inserted elsewhere") << true << true;
    }

    void anUpdateOfARowDeletedElsewhereFails()
    {
        QFETCH(bool, ownConnection);
        QFETCH(bool, insertElsewhere);
        StoreFile file;
        auto container = file.open();
        ModelContext &first = container->mainContext();
        auto *renamed = newConnection(QStringLiteral("before"));
        first.insert(renamed);
        first.save();

        // Null if the second context is to share the first container. Declared before the context
        // that uses it, so it is also destroyed after it.
        std::unique_ptr<ModelContainer> elsewhere = ownConnection ? file.open() : nullptr;
        ModelContext second(elsewhere ? *elsewhere : *container);
        const QList<Connection *> seen = second.fetch<Connection>(FetchDescriptor::of<Connection>());
        QCOMPARE(seen.size(), 1);
        second.remove(seen.first());
        if (insertElsewhere)
            second.insert(newConnection(QStringLiteral("inserted elsewhere")));
        second.save();

        // The first context still believes its row exists. An UPDATE that finds no row is no error
        // to SQLite, so the store has to notice by itself that nothing was changed.
        renamed->setName(QStringLiteral("after"));
        first.insert(newConnection(QStringLiteral("new with it")));
        try {
            first.save();
            QFAIL("an update of a deleted row was saved");
        } catch (const StoreError &error) {
            QCOMPARE(error.code(), StoreError::Code::saveFailed);
            // Goes by part of the message, enough to know that the failure was reported as a
            // deleted row and not as some other failed save.
            QVERIFY2(error.localizedDescription().contains(QStringLiteral("deleted elsewhere")),
                     qPrintable(error.localizedDescription()));
            QVERIFY(error.underlying());
            QVERIFY2(error.underlying()->description.contains(QStringLiteral("Connection")),
                     qPrintable(error.underlying()->description));
        }
        QVERIFY(first.hasChanges());
        QCOMPARE(renamed->name(), QStringLiteral("after"));
        // A third view of the file, independent of both contexts. It must show neither the renamed
        // connection nor the new one that was to be saved with it.
        auto stored = file.open();
        QStringList names;
        for (const Connection *connection :
             stored->mainContext().fetch<Connection>(FetchDescriptor::of<Connection>()))
            names.append(connection->name());
        QCOMPARE(names, insertElsewhere ? QStringList {QStringLiteral("inserted elsewhere")}
                                        : QStringList {});
        // Revert works from what the context knows of the last saved state, and so brings back the
        // old name although the row itself is gone.
        first.revert(renamed);
        QCOMPARE(renamed->name(), QStringLiteral("before"));
        QVERIFY(first.hasChanges()); // the new object is still pending
    }

    // Another program holding the write lock refuses a save after a short wait, not after
    // the whole busy timeout; the changes stay pending and save once the lock is gone.
    void aHeldWriteLockRefusesTheSaveSoon()
    {
        StoreFile file;
        auto container = file.open();
        ModelContext &context = container->mainContext();
        auto *connection = newConnection(QStringLiteral("before"));
        context.insert(connection);
        context.save();

        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file.path()).constData(), &holder), SQLITE_OK);
        // Takes the write lock at once, without writing. A plain BEGIN would wait for the first
        // statement and leave the save free to go through.
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        connection->setName(QStringLiteral("after"));
        QElapsedTimer waited;
        waited.start();
        try {
            context.save();
            QFAIL("a save went through another connection's write lock");
        } catch (const StoreError &error) {
            QCOMPARE(error.code(), StoreError::Code::saveFailed);
            QVERIFY(error.underlying());
            // The low byte of an extended SQLite code is its primary code. Masking lets variants
            // of busy pass too: 517, for instance, gives 5, which is SQLITE_BUSY.
            QCOMPARE(error.underlying()->code & 0xff, SQLITE_BUSY);
        }
        // The busy timeout of every other statement is far above this.
        QVERIFY2(waited.elapsed() < detail::StoreDatabase::defaultBusyTimeoutMS * 3 / 4,
                 qPrintable(QString::number(waited.elapsed())));
        // The lower bound shows that the save did wait for the lock instead of giving up at once.
        // Half the time is allowed for, so that coarse timers do not fail the test.
        QVERIFY(waited.elapsed() >= ModelContext::saveLockWaitMS / 2);
        QVERIFY(context.hasChanges());
        QCOMPARE(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        // The change is not made again. It was still pending from the refused save, and now it
        // goes through.
        context.save();
        QCOMPARE(file.open()->mainContext().fetch<Connection>(FetchDescriptor::of<Connection>())
                     .first()
                     ->name(),
                 QStringLiteral("after"));
    }

    // --- Container -------------------------------------------------------------------

    void tablesHoldOneColumnPerFieldInDeclarationOrder()
    {
        StoreFile file;
        // Opens the store to have its tables made and closes it at once, before SQLite is used on
        // the file directly.
        file.open().reset();
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file.path()).constData(), &db), SQLITE_OK);
        const auto columns = [db](const char *table) {
            QStringList names;
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1, &stmt,
                               nullptr);
            // SQLITE_STATIC means that SQLite does not copy the text, so it has to last until the
            // statement is finalized. The callers pass literals, which do.
            sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                names.append(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
            sqlite3_finalize(stmt);
            return names.join(QLatin1Char(' '));
        };
        // The primary key _pk comes before the declared fields. The relationship is the group
        // column on this side; the table of groups below has no column for its connections, and
        // the same holds for boards and their tiles.
        QCOMPARE(
            columns("Connection"),
            QStringLiteral("_pk id name host port database username sslModeRaw readOnly createdAt "
                           "lastUsedAt engineRaw filePath fileBookmark sqliteEncrypted "
                           "sqliteCipherRaw sqliteKeyModeRaw sqliteKeyFileBookmark "
                           "sqliteCipherParamsJSON sshEnabled sshHost sshPort sshUsername "
                           "sshAuthModeRaw sshKeyPath sshKeyFileBookmark sshSecretPersistenceRaw "
                           "group sortOrder themeID exposeToAgents"));
        QCOMPARE(columns("ConnectionGroup"), QStringLiteral("_pk id name sortOrder createdAt"));
        QCOMPARE(columns("LLMSettings"),
                 QStringLiteral(
                     "_pk providerID modelID lastModelByProvider autocompleteEnabled "
                     "maxTokens temperature debounceMS contextLevelRaw aiAutoRun aiReadResults"));
        QCOMPARE(columns("SavedQuery"),
                 QStringLiteral("_pk id connectionID name shortcut sql createdAt updatedAt"));
        QCOMPARE(columns("Board"),
                 QStringLiteral("_pk id connectionID name sortOrder createdAt updatedAt"));
        QCOMPARE(
            columns("BoardTile"),
            QStringLiteral(
                "_pk id board name sql renderRaw chartSpecJSON sortOrder columnSpan createdAt"));
        sqlite3_close(db);

        const ModelSchema &schema = makeModelSchema();
        QCOMPARE(schema.version(), QVersionNumber(1, 0, 0));
        QStringList classes;
        for (const ModelClass *modelClass : schema.classes())
            classes.append(modelClass->name());
        // The order of the classes is checked as well as their names, so a class added to the
        // schema has to be added here in its place.
        QCOMPARE(
            classes.join(QLatin1Char(' ')),
            QStringLiteral("Connection ConnectionGroup LLMSettings SavedQuery Board BoardTile"));
    }

    // While the store is open, SQLite keeps the -wal and -shm files beside it. When the last
    // connection closes, it moves the log into the main file and deletes it.
    void aStoreOnDiskUsesWriteAheadLogging()
    {
        StoreFile file;
        auto container = file.open();
        container->mainContext().insert(newConnection(QStringLiteral("c")));
        container->mainContext().save();
        QVERIFY(QFile::exists(file.path() + QStringLiteral("-wal")));
        QVERIFY(QFile::exists(file.path() + QStringLiteral("-shm")));
        container.reset();
        QVERIFY(!QFile::exists(file.path() + QStringLiteral("-wal")));
        // The row must have come over from the log into the main file, since the log is gone by
        // now.
        QCOMPARE(file.open()->mainContext().count<Connection>(), 1);
    }

    // A row gives either raw bytes for the file or SQL that makes a database, and the error code
    // that opening has to end with. The codes differ so that a user can be told why the file was
    // refused.
    void openingFailsOnFilesThatAreNoStore_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("code");
        QTest::newRow("garbage") << QByteArray(8192, 'x') << QByteArray()
                                 << int(StoreError::Code::openFailed);
        QTest::newRow("another program's database")
            << QByteArray() << QByteArray("CREATE TABLE orders(id INTEGER);")
            << int(StoreError::Code::belongsToAnotherProgram);
        // Carries the store's own application id but a schema version far above the present one.
        // It must be refused as too new and not taken for a foreign or broken file.
        QTest::newRow("a newer store")
            << QByteArray()
            << QByteArray("PRAGMA application_id = 1448365138; PRAGMA user_version = 99;")
            << int(StoreError::Code::madeByNewerVersion);
        // Both numbers fit, but there are no tables. The marks in the header are not enough for
        // the file to count as a store.
        QTest::newRow("our id, tables gone")
            << QByteArray()
            << QByteArray("PRAGMA application_id = 1448365138; PRAGMA user_version = 1;")
            << int(StoreError::Code::notAStore);
    }

    void openingFailsOnFilesThatAreNoStore()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, sql);
        QFETCH(int, code);
        // The rows have the id written out in their SQL. If the constant changed, they would test
        // foreign databases without notice, so this comparison fails first.
        QCOMPARE(ModelContainer::applicationID, 1448365138);
        StoreFile file;
        if (!contents.isEmpty()) {
            // Local to this block, so the file is flushed and closed before the container opens
            // it.
            QFile f(file.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        } else {
            execRaw(file.path(), sql.constData());
        }
        try {
            file.open();
            QFAIL("opened a file that is no store");
        } catch (const StoreError &error) {
            QCOMPARE(int(error.code()), code);
        }
    }

    // Overwrites one page inside a store that was closed properly. The start of the file stays
    // intact, so opening has to look further than the header to notice.
    void aDamagedPageFailsTheOpen()
    {
        StoreFile file;
        {
            auto container = file.open();
            ModelContext &context = container->mainContext();
            // Enough rows to spread over many pages, so that the one overwritten later lies well
            // inside the file. The block then closes the container, which brings the log into the
            // main file.
            for (int i = 0; i < 400; ++i)
                context.insert(newConnection(QStringLiteral("connection %1").arg(i)));
            context.save();
        }
        QFile f(file.path());
        QVERIFY(f.size() > 16 * 4096);
        // Opened for reading and writing because write-only access would empty the file first.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // 8 * 4096 is 32768, and the size check has made sure that the file is longer than 65536
        // bytes. The write thus replaces existing content and does not extend the file.
        f.seek(8 * 4096);
        f.write(QByteArray(4096, '\xA5'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(StoreError, file.open());
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so moc's output has to
// be included after it. Without that line the test's meta-object code would be missing when
// linking.
VANTOREL_TEST_MAIN(StoreTest)
#include "tst_store.moc"
