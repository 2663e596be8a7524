#include "fixtures/StoreFileFaults.h"
#include "fixtures/TestSupport.h"

#include "core/app/AppStartup.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/ModelSchema.h"
#include "core/store/StoreStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using namespace vantorel;

namespace {

struct Launch
{
    int exitCode = -1;
    QString standardError;
};

QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("VANTOREL_EXPORT_CONNECTIONS"));
    return environment;
}

// Runs the program with its own home folders and the export variable.
Launch launch(const QTemporaryDir &home, const QString &exportPath)
{
    QProcessEnvironment environment = programEnvironment(home);
    environment.insert(QStringLiteral("VANTOREL_EXPORT_CONNECTIONS"), exportPath);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VANTOREL_APP_BINARY), {});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void writeStoreWithOneConnection(const QString &path)
{
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(path));
    container.mainContext().insert(
        new Connection(QStringLiteral("Local"), DatabaseEngine::sqlite, QString(), 0, QString(),
                       QString(), SSLMode::prefer, false, QStringLiteral("/data/local.db")));
    container.mainContext().save();
}

void insertConnections(ModelContext &context, const QString &prefix, int count)
{
    for (int i = 1; i <= count; ++i) {
        context.insert(new Connection(prefix + QString::number(i), DatabaseEngine::postgres,
                                      QStringLiteral("db"), 5432, QString(), QString(),
                                      SSLMode::prefer, false, QString()));
        context.save();
    }
}

// A store with three connections in its main file and two more only in its write-ahead log,
// whose header is then damaged: only the three can be read.
void writeStoreWithDamagedLog(const QString &store)
{
    QTemporaryDir scratch;
    const QString open = scratch.filePath(QStringLiteral("open.store"));
    ModelContainer container(makeModelSchema(), ModelConfiguration::file(open));
    insertConnections(container.mainContext(), QStringLiteral("kept"), 3);
    test::execRaw(open, "PRAGMA wal_checkpoint(TRUNCATE);");
    insertConnections(container.mainContext(), QStringLiteral("logged"), 2);
    // Copied while the container is open: closing it would write the log back.
    QVERIFY(QFile::copy(open, store));
    QFile log(open + QStringLiteral("-wal"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QByteArray bytes = log.readAll();
    QVERIFY(bytes.size() > 32);
    bytes[12] = char(bytes[12] ^ 0x01);
    writeFile(store + QStringLiteral("-wal"), bytes);
}

StoreLocator locatorIn(const QTemporaryDir &home)
{
    StoreLocator locator = StoreLocator::defaultLocator();
    locator.root = home.filePath(QStringLiteral("data"));
    return locator;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ExportLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportsTheStoreAndItsSecretsThenEnds()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        Q_UNUSED(keyring);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/Vantorel"));
        QVERIFY(QDir().mkpath(folder));
        QString firstID;
        {
            ModelContainer container(
                makeModelSchema(),
                ModelConfiguration::file(folder + QStringLiteral("/Vantorel.store")));
            auto *pg = new Connection(QStringLiteral("Shop"), DatabaseEngine::postgres,
                                      QStringLiteral("db"), 5432, QStringLiteral("shop"),
                                      QStringLiteral("alice"), SSLMode::require, false, QString());
            auto *lite = new Connection(QStringLiteral("Local"), DatabaseEngine::sqlite, QString(),
                                        0, QString(), QString(), SSLMode::prefer, false,
                                        QStringLiteral("/data/local.db"));
            container.mainContext().insert(pg);
            container.mainContext().insert(lite);
            container.mainContext().save();
            firstID = pg->id().toString(QUuid::WithoutBraces).toUpper();
        }
        KeychainStore::saveSecret(QStringLiteral("s3cret/pw"),
                                  QStringLiteral("com.vantorel.connection"), firstID);

        const QString target = home.filePath(QStringLiteral("export.json"));
        writeFile(target, "previous export");

        const Launch run = launch(home, target);
        KeychainStore::deleteSecret(QStringLiteral("com.vantorel.connection"), firstID);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains(
                     QStringLiteral("VANTOREL EXPORT: wrote 2 connections \u2192 %1").arg(target)),
                 qPrintable(run.standardError));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("s3cret\\/pw"));
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(root.value(QStringLiteral("count")).toInt(), 2);
        for (const auto &value : root.value(QStringLiteral("connections")).toArray()) {
            const QJsonObject c = value.toObject();
            const bool first = c.value(QStringLiteral("id")).toString() == firstID;
            QCOMPARE(c.value(QStringLiteral("password")).toString(),
                     first ? QStringLiteral("s3cret/pw") : QString());
            QCOMPARE(c.value(QStringLiteral("sshSecret")).toString(), QString());
        }
    }

    // With the app already running, the export launch still exports, itself, and says so;
    // it never hands over to the running process and reports success for nothing.
    void exportsWhileTheAppRuns()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/Vantorel"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        writeStoreWithOneConnection(folder + QStringLiteral("/Vantorel.store"));
        QProcess running;
        running.setProcessEnvironment(programEnvironment(home));
        running.start(QStringLiteral(VANTOREL_APP_BINARY), {});
        QVERIFY(running.waitForStarted());
        const QString socket = home.filePath(QStringLiteral("runtime/Vantorel/instance.socket"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);

        const QString target = home.filePath(QStringLiteral("export.json"));
        const Launch run = launch(home, target);
        running.kill();
        running.waitForFinished();
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains(
                     QStringLiteral("VANTOREL EXPORT: wrote 1 connections \u2192 %1").arg(target)),
                 qPrintable(run.standardError));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("count")),
                 QJsonValue(1));
    }

    // A store start-up leaves where it is was never read: the export fails with the cause
    // and an earlier export at the target stays as it was.
    void anExportOfAStoreLeftInPlaceFails_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("cause");
        QTest::newRow("locked by the sqlite3 shell") << "locked"
                                                     << "is in use by another program";
        QTest::newRow("made by a newer version") << "newer"
                                                 << "was made by a newer version of Vantorel";
        QTest::newRow("another program's file") << "foreign"
                                                << "is not a Vantorel store";
        QTest::newRow("unreadable: a folder in its place") << "folder"
                                                           << "may not open";
        QTest::newRow("read-only") << "read-only"
                                   << "is read-only";
        QTest::newRow("disk full") << "full"
                                   << "The disk is full";
    }

    void anExportOfAStoreLeftInPlaceFails()
    {
        QFETCH(QString, situation);
        QFETCH(QString, cause);
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        std::unique_ptr<test::Mount> mount;
        if (situation == QLatin1String("full") || situation == QLatin1String("read-only")) {
            mount = std::make_unique<test::Mount>(data);
            VANTOREL_REQUIRE_MOUNT(*mount);
        }
        const QString folder = data + QStringLiteral("/Vantorel");
        const QString store = folder + QStringLiteral("/Vantorel.store");
        QVERIFY(QDir().mkpath(folder));
        QProcess holder;
        const auto release = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        if (situation == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(store));
        else if (situation == QLatin1String("foreign"))
            test::execRaw(store, "CREATE TABLE notes(body TEXT);");
        else
            writeStoreWithOneConnection(store);
        if (situation == QLatin1String("locked"))
            test::holdExclusiveLock(holder, store);
        else if (situation == QLatin1String("newer"))
            test::execRaw(store, "PRAGMA user_version = 99;");
        else if (situation == QLatin1String("read-only"))
            QVERIFY(mount->makeReadOnly(store));
        else if (situation == QLatin1String("full"))
            mount->fill();

        const QString target = home.filePath(QStringLiteral("export.json"));
        writeFile(target, "an earlier export");

        const Launch run = launch(home, target);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains(QStringLiteral("VANTOREL EXPORT FAILED: ")),
                 qPrintable(run.standardError));
        QVERIFY2(run.standardError.contains(cause), qPrintable(run.standardError));
        QVERIFY2(!run.standardError.contains(QStringLiteral("wrote")),
                 qPrintable(run.standardError));
        QCOMPARE(contentsOf(target), QByteArray("an earlier export"));
    }

    // A store the export's own start-up sets aside, or can read only in part, was not
    // exported: the export fails, and keeps failing on the fresh store that replaced it, until
    // a launch with a window has told the user what was set aside.
    void anExportOfADamagedStoreFailsUntilTheDamageIsShown_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("health");
        QTest::addColumn<int>("exportedAfterwards");
        QTest::newRow("garbage as the store")
            << "garbage" << int(StoreHealth::Case::recoveredFromCorruption) << 0;
        QTest::newRow("damaged write-ahead log")
            << "log" << int(StoreHealth::Case::logSetAside) << 3;
        QTest::newRow("unreadable legacy store")
            << "legacy" << int(StoreHealth::Case::legacyUnreadable) << 0;
    }

    void anExportOfADamagedStoreFailsUntilTheDamageIsShown()
    {
        QFETCH(QString, situation);
        QFETCH(int, health);
        QFETCH(int, exportedAfterwards);
        QTemporaryDir home;
        const StoreLocator locator = locatorIn(home);
        QVERIFY(QDir().mkpath(locator.directory()));
        if (situation == QLatin1String("garbage"))
            writeFile(locator.storeURL(), QByteArray(8192, 'x'));
        else if (situation == QLatin1String("log"))
            writeStoreWithDamagedLog(locator.storeURL());
        else
            writeFile(home.filePath(QStringLiteral("data/default.store")),
                      QByteArray(4096, 'x'));

        const QString target = home.filePath(QStringLiteral("export.json"));
        writeFile(target, "the last good export");
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Launch run = launch(home, target);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.standardError.contains(QStringLiteral("VANTOREL EXPORT FAILED: ")),
                     qPrintable(run.standardError));
            QVERIFY2(!run.standardError.contains(QStringLiteral("wrote")),
                     qPrintable(run.standardError));
            QCOMPARE(contentsOf(target), QByteArray("the last good export"));
        }

        // The next launch with a window shows what the export found, once.
        StoreStatus status;
        QVERIFY(AppStartup::run(locator, status));
        QCOMPARE(int(status.health().kind()), health);
        QVERIFY(status.health().needsAttention());
        QVERIFY(!status.health().payload().isEmpty());
        StoreStatus later;
        QVERIFY(AppStartup::run(locator, later));
        QCOMPARE(later.health(), StoreHealth::ok());

        // Told, the user's store exports again: what could be read of it.
        const Launch run = launch(home, target);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains(
                     QStringLiteral("wrote %1 connections").arg(exportedAfterwards)),
                 qPrintable(run.standardError));
    }

    void aFailedExportSaysSoAndFails()
    {
        QTemporaryDir home;
        const Launch run
            = launch(home, home.filePath(QStringLiteral("no/such/folder/export.json")));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains(QStringLiteral("VANTOREL EXPORT FAILED: ")),
                 qPrintable(run.standardError));
    }
};

VANTOREL_TEST_MAIN(ExportLaunchTest)
#include "tst_export_launch.moc"
