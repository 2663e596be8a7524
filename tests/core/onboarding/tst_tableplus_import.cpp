#include "core/onboarding/RNCryptorContainer.h"
#include "core/onboarding/TablePlusBulkImporter.h"
#include "core/onboarding/TablePlusImportError.h"
#include "core/onboarding/TablePlusImportTexts.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "fixtures/LockableStore.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace vantorel;
using Summary = TablePlusBulkImporter::Summary;

namespace {

const QString kService = QStringLiteral("com.vantorel.connection");
const QString kPassword = QStringLiteral("export pass");

// A keychain whose n-th write (counting from 1) fails.
class FailingWriteKeychain : public InMemoryKeychainBackend
{
public:
    explicit FailingWriteKeychain(int failingWrite) : m_failingWrite(failingWrite) { }
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        if (++m_writes == m_failingWrite)
            return KeychainStore::kStatusAuthFailed;
        return InMemoryKeychainBackend::write(service, account, data);
    }

private:
    int m_failingWrite;
    int m_writes = 0;
};

QJsonObject connection(const QString &driver, const QString &name, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("Driver"), driver);
    fields.insert(QStringLiteral("ConnectionName"), name);
    fields.insert(QStringLiteral("ID"), QStringLiteral("TP-") + name);
    return fields;
}

QJsonObject server(const QString &driver, const QString &name, const QString &password = {})
{
    return connection(driver, name,
                      {{QStringLiteral("DatabaseHost"), QStringLiteral("db.internal")},
                       {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
                       {QStringLiteral("DatabasePassword"), password}});
}

QJsonObject group(const QString &name, const QJsonArray &connections)
{
    return {{QStringLiteral("ID"), QStringLiteral("G-") + name},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Connections"), connections}};
}

QByteArray json(const QJsonArray &list)
{
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

using Store = test::LockableStore;

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("export.tableplusconnection"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return path;
}

QString accountOf(const Connection *connection)
{
    return connection->id().toString(QUuid::WithoutBraces).toUpper();
}

using Damage = std::function<QByteArray(const QByteArray &container)>;

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(Summary)

class TestTablePlusImport : public QObject
{
    Q_OBJECT

    std::shared_ptr<InMemoryKeychainBackend> m_keychain;

    void useKeychain(std::shared_ptr<InMemoryKeychainBackend> keychain)
    {
        m_keychain = std::move(keychain);
        KeychainStore::setBackend(m_keychain);
    }

private Q_SLOTS:
    void init() { useKeychain(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void importsGroupsConnectionsAndPasswords()
    {
        Store store;
        auto *work = new ConnectionGroup(QStringLiteral("Work"), 4);
        store.context().insert(work);
        store.context().save();

        QJsonObject pg = server(QStringLiteral("PostgreSQL"), QStringLiteral(" Prod\t"),
                                QStringLiteral(" pg secret "));
        pg.insert(QStringLiteral("DatabasePort"), 6543);
        pg.insert(QStringLiteral("DatabaseName"), QStringLiteral("\tsales "));
        pg.insert(QStringLiteral("DatabaseUser"), QStringLiteral(" alice "));
        QJsonObject mysql
            = server(QStringLiteral("MySQL"), QStringLiteral("Shop"), QStringLiteral("my secret"));
        mysql.insert(QStringLiteral("DatabasePort"), QStringLiteral("3307"));
        QJsonObject ssh = server(QStringLiteral("PostgreSQL"), QStringLiteral("Tunnel"));
        ssh.insert(QStringLiteral("isOverSSH"), 1);
        ssh.insert(QStringLiteral("ServerAddress"), QStringLiteral("bastion"));
        QJsonObject noUser = server(QStringLiteral("MySQL"), QStringLiteral("Nobody"));
        noUser.insert(QStringLiteral("DatabaseUser"), QStringLiteral("  "));
        const QJsonObject sqlite
            = connection(QStringLiteral("SQLite"), QStringLiteral("Local"),
                         {{QStringLiteral("DatabasePath"), QStringLiteral(" /data/app.sqlite ")}});

        const QJsonArray list {
            group(QStringLiteral("Work"),
                  {pg, mysql,
                   server(QStringLiteral("MicrosoftSQLServer"), QStringLiteral("Ledger"))}),
            group(QStringLiteral("Play"),
                  {server(QStringLiteral("MariaDB"), QStringLiteral("Maria"), QStringLiteral("m")),
                   server(QStringLiteral("Redis"), QStringLiteral("Cache")), ssh, noUser}),
            sqlite};
        const QString file = writeFile(store.dir, test::sealRNCryptorV3(json(list), kPassword));

        const Summary summary
            = TablePlusBulkImporter().importFile(file, kPassword, store.context());
        QCOMPARE(summary, (Summary {5, 1, 1, 1, 1}));

        QHash<QString, Connection *> byName;
        for (Connection *c : store.context().fetch<Connection>())
            byName.insert(c->name(), c);
        QCOMPARE(byName.size(), 5);
        Connection *prod = byName.value(QStringLiteral("Prod"));
        QVERIFY(prod);
        QCOMPARE(prod->engine(), DatabaseEngine::postgres);
        QCOMPARE(prod->host(), QStringLiteral("db.internal"));
        QCOMPARE(prod->port(), 6543);
        QCOMPARE(prod->database(), QStringLiteral("sales"));
        QCOMPARE(prod->username(), QStringLiteral("alice"));
        QCOMPARE(prod->group(), work);
        QCOMPARE(byName.value(QStringLiteral("Shop"))->engine(), DatabaseEngine::mysql);
        QCOMPARE(byName.value(QStringLiteral("Shop"))->port(), 3307);
        QCOMPARE(byName.value(QStringLiteral("Ledger"))->engine(), DatabaseEngine::sqlserver);
        QCOMPARE(byName.value(QStringLiteral("Ledger"))->port(), 1433);
        QCOMPARE(byName.value(QStringLiteral("Maria"))->engine(), DatabaseEngine::mysql);
        QCOMPARE(byName.value(QStringLiteral("Maria"))->port(), 3306);
        Connection *local = byName.value(QStringLiteral("Local"));
        QCOMPARE(local->engine(), DatabaseEngine::sqlite);
        QCOMPARE(local->filePath(), QStringLiteral("/data/app.sqlite"));
        QCOMPARE(local->group(), nullptr);

        ConnectionGroup *play = byName.value(QStringLiteral("Maria"))->group();
        QVERIFY(play && play != work);
        QCOMPARE(play->name(), QStringLiteral("Play"));
        QCOMPARE(play->sortOrder(), 5);
        QCOMPARE(work->connections().size(), 3);

        // Passwords exactly as exported, under the upper-case id; none for a blank one.
        QCOMPARE(KeychainStore::readSecret(kService, accountOf(prod)),
                 QStringLiteral(" pg secret "));
        QCOMPARE(
            KeychainStore::readSecret(kService, accountOf(byName.value(QStringLiteral("Shop")))),
            QStringLiteral("my secret"));
        QCOMPARE(m_keychain->itemCount(), 3);
        QVERIFY(!store.context().hasChanges());
        QCOMPARE(store.storedNames().size(), 7);
    }

    void entriesOfWrongShapeAreInvalid()
    {
        Store store;
        auto withField = [](const QString &key, const QJsonValue &value) {
            QJsonObject entry = server(QStringLiteral("PostgreSQL"), key);
            entry.insert(key, value);
            return entry;
        };
        const QJsonArray list {7,
                               QStringLiteral("text"),
                               QJsonObject {{QStringLiteral("Driver"), 5}},
                               withField(QStringLiteral("DatabasePort"), QStringLiteral("x")),
                               withField(QStringLiteral("DatabasePort"), 70000),
                               withField(QStringLiteral("DatabasePort"), 0),
                               withField(QStringLiteral("DatabasePort"), 5432.5),
                               withField(QStringLiteral("DatabaseHost"), QStringLiteral(" \t")),
                               withField(QStringLiteral("DatabaseHost"), QJsonArray {1}),
                               withField(QStringLiteral("DatabaseUser"), true),
                               withField(QStringLiteral("isOverSSH"), QJsonObject {}),
                               connection(QStringLiteral("SQLite"), QStringLiteral("NoFile")),
                               QJsonObject {{QStringLiteral("Name"), QStringLiteral("G")},
                                            {QStringLiteral("Connections"), 3}}};
        const TablePlusBulkImporter::Decoded decoded = TablePlusBulkImporter::decode(
            test::sealRNCryptorV3(json(list), kPassword), kPassword);
        const Summary summary = TablePlusBulkImporter::apply(decoded, store.context());
        QCOMPARE(summary, (Summary {0, 0, 0, 0, 13}));
        QCOMPARE(store.storedNames(), QStringList());
    }

    void badFilesLeaveEverythingAsItWas_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("message");
        const QString notExport = TablePlusImportError::notAnExport().message();
        const QString wrong = TablePlusImportError::wrongPassword().message();
        const QString corrupt = TablePlusImportError::corrupted().message();
        using C = RNCryptorContainer;
        auto cipherAt = [](const QByteArray &c) {
            return C::kHeaderSize + (c.size() - C::kHeaderSize - C::kHMACSize) / 2;
        };

        QTest::newRow("wrong password") << Damage([](const QByteArray &) {
            return test::sealRNCryptorV3(json({}), QStringLiteral("other"));
        }) << wrong;
        QTest::newRow("cut in the header")
            << Damage([](const QByteArray &c) { return c.left(20); }) << notExport;
        QTest::newRow("cut in the ciphertext") << Damage([cipherAt](const QByteArray &c) {
            return c.left(cipherAt(c)) + c.mid(cipherAt(c) + 16);
        }) << wrong;
        QTest::newRow("cut in the HMAC")
            << Damage([](const QByteArray &c) { return c.left(c.size() - 5); }) << wrong;
        QTest::newRow("flipped byte") << Damage([cipherAt](QByteArray c) {
            c[cipherAt(c)] = char(c[cipherAt(c)] ^ 0x40);
            return c;
        }) << wrong;
        QTest::newRow("version 2") << Damage([](QByteArray c) {
            c[0] = 2;
            return c;
        }) << QStringLiteral("Unsupported file version (2). Re-export from a current TablePlus.");
        QTest::newRow("options 0") << Damage([](QByteArray c) {
            c[1] = 0;
            return c;
        }) << notExport;
        QTest::newRow("empty") << Damage([](const QByteArray &) { return QByteArray(); })
                               << notExport;
        QTest::newRow("over the limit") << Damage([](const QByteArray &) {
            return test::sealRNCryptorV3(QByteArray(5000, ' ') + "[]", kPassword);
        }) << notExport;
        QTest::newRow("bad padding, signed") << Damage([](const QByteArray &) {
            // Fixed salts and IV: with random ones, one file in about 256 decrypts to a
            // padding that happens to be valid.
            const QByteArray c = test::sealRNCryptorV3("[]", kPassword, QByteArray(8, '\x01'),
                                                       QByteArray(8, '\x02'),
                                                       QByteArray(16, '\x03'));
            QByteArray body
                = c.left(C::kHeaderSize) + QByteArray(32, '\x5a') + c.right(C::kHMACSize);
            return test::resignRNCryptorV3(body, kPassword);
        }) << corrupt;
        QTest::newRow("partial block, signed") << Damage([](const QByteArray &c) {
            return test::resignRNCryptorV3(
                c.left(c.size() - C::kHMACSize - 3) + c.right(C::kHMACSize), kPassword);
        }) << corrupt;
        QJsonParseError parseError;
        QJsonDocument::fromJson("not json", &parseError);
        QTest::newRow("not JSON") << Damage([](const QByteArray &) {
            return test::sealRNCryptorV3("not json", kPassword);
        }) << parseError.errorString();
        QTest::newRow("an object") << Damage([](const QByteArray &) {
            return test::sealRNCryptorV3(R"({"Connections":[]})", kPassword);
        }) << TablePlusImportError::notAList().message();
    }

    void badFilesLeaveEverythingAsItWas()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, message);
        Store store;
        const QByteArray good = test::sealRNCryptorV3(
            json({group(QStringLiteral("G"),
                        {server(QStringLiteral("PostgreSQL"), QStringLiteral("A"),
                                QStringLiteral("pw"))})}),
            kPassword);
        const QString file = writeFile(store.dir, damage(good));
        const TablePlusBulkImporter importer(4096);
        try {
            importer.importFile(file, kPassword, store.context());
            QFAIL("the import should have failed");
        } catch (const UserFacingError &error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(store.storedNames(), QStringList());
        QVERIFY(!store.context().hasChanges());
        QCOMPARE(m_keychain->itemCount(), 0);
    }

    void failuresAfterDecodingTakeEverythingBack_data()
    {
        QTest::addColumn<int>("failingWrite");
        QTest::addColumn<bool>("lockStore");
        QTest::newRow("first password write") << 1 << false;
        QTest::newRow("second password write") << 2 << false;
        QTest::newRow("store save") << 0 << true;
    }

    void failuresAfterDecodingTakeEverythingBack()
    {
        QFETCH(int, failingWrite);
        QFETCH(bool, lockStore);
        useKeychain(std::make_shared<FailingWriteKeychain>(failingWrite));
        Store store;
        auto *existing = new ConnectionGroup(QStringLiteral("Work"), 0);
        store.context().insert(existing);
        store.context().save();
        const QStringList before = store.storedNames();

        const QByteArray file = test::sealRNCryptorV3(
            json({group(QStringLiteral("Work"),
                        {server(QStringLiteral("PostgreSQL"), QStringLiteral("A"),
                                QStringLiteral("1"))}),
                  group(QStringLiteral("New"),
                        {server(QStringLiteral("MySQL"), QStringLiteral("B"),
                                QStringLiteral("2"))})}),
            kPassword);
        if (lockStore)
            store.holdWriteLock();
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 TablePlusBulkImporter().importFile(writeFile(store.dir, file),
                                                                    kPassword, store.context()));
        store.release();
        QCOMPARE(m_keychain->itemCount(), 0);
        QCOMPARE(store.context().fetch<Connection>().size(), 0);
        QCOMPARE(store.context().fetch<ConnectionGroup>().size(), 1);
        QCOMPARE(existing->connections().size(), 0);
        // Nothing left pending that a later save would write.
        store.context().save();
        QCOMPARE(store.storedNames(), before);
    }

    void summaryTexts_data()
    {
        QTest::addColumn<Summary>("summary");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("lines");
        const QString ssh = QStringLiteral(" skipped — SSH support is coming soon.");
        QTest::newRow("one, no group") << Summary {1, 0, 0, 0, 0}
                                       << QStringLiteral("Imported 1 connection") << QStringList();
        QTest::newRow("three into one")
            << Summary {3, 1, 0, 1, 0}
            << QStringLiteral("Imported 3 connections into 1 new group")
            << QStringList {QStringLiteral("1 SSH-tunnel connection") + ssh};
        QTest::newRow("all kinds")
            << Summary {1000, 2, 1, 2, 3}
            << QStringLiteral("Imported 1,000 connections into 2 new groups")
            << QStringList {QStringLiteral("1 connection skipped — Vantorel imports PostgreSQL, "
                                           "MySQL, SQL Server, and SQLite for now."),
                            QStringLiteral("2 SSH-tunnel connections") + ssh,
                            QStringLiteral("3 connections skipped — missing required details "
                                           "(host/user or file path).")};
    }

    void summaryTexts()
    {
        QFETCH(Summary, summary);
        QFETCH(QString, headline);
        QFETCH(QStringList, lines);
        // Counts grouped as the user's locale writes numbers.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        QCOMPARE(TablePlusImportTexts::headline(summary), headline);
        QCOMPARE(TablePlusImportTexts::skippedLines(summary), lines);
        QCOMPARE(TablePlusImportTexts::nothingImportedMessage(summary), std::nullopt);
    }

    void mutatedContainersAlwaysEndInAMessage()
    {
        Store store;
        const QByteArray good = test::sealRNCryptorV3(
            json({group(QStringLiteral("G"),
                        {server(QStringLiteral("SQLite"), QStringLiteral("A"))}),
                  server(QStringLiteral("PostgreSQL"), QStringLiteral("B"), QStringLiteral("pw"))}),
            kPassword);
        QRandomGenerator random(20261219);
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = good;
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = random.bounded(qsizetype(bytes.size() + 1));
                switch (random.bounded(4)) {
                case 0:
                    if (at < bytes.size())
                        bytes[at] = char(random.bounded(256));
                    break;
                case 1:
                    bytes.truncate(at);
                    break;
                case 2:
                    bytes.insert(at, char(random.bounded(256)));
                    break;
                default:
                    bytes.remove(at, random.bounded(40));
                }
            }
            // Half the rounds signed again, so the damage reaches the decryption and parser.
            if (round % 2 && bytes.size() >= RNCryptorContainer::kHMACSize)
                bytes = test::resignRNCryptorV3(bytes, kPassword);
            try {
                TablePlusBulkImporter::apply(TablePlusBulkImporter::decode(bytes, kPassword),
                                             store.context());
            } catch (const UserFacingError &error) {
                QVERIFY2(!error.message().isEmpty(), qPrintable(QString::number(round)));
            }
        }
    }
};

VANTOREL_TEST_MAIN(TestTablePlusImport)
#include "tst_tableplus_import.moc"
