#include "fixtures/TestSupport.h"

#include "core/store/Connection.h"
#include "core/store/ConnectionExport.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/ModelSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantorel;

namespace {

// Captures what the export writes to standard error.
class StderrCapture
{
public:
    StderrCapture() : m_file(m_dir.filePath(QStringLiteral("stderr")))
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd
            = ::open(QFile::encodeName(m_file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_file);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryDir m_dir;
    QString m_file;
    int m_saved = -1;
};

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class ConnectionExportTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<InMemoryKeychainBackend> m_keychain;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        m_keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(m_keychain);
    }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void noPathMeansNoExport()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        QVERIFY(!ConnectionExport::run(container, QString()).has_value());
    }

    void exportsEveryConnectionWithItsSecrets()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        ModelContext &context = container.mainContext();
        auto *group = new ConnectionGroup(QStringLiteral("Production"), 0);
        context.insert(group);
        auto *pg = new Connection(QStringLiteral("Shop"), DatabaseEngine::postgres,
                                  QStringLiteral("db.example.com"), 5432, QStringLiteral("shop"),
                                  QStringLiteral("alice"), SSLMode::require, true, QString());
        pg->setGroup(group);
        auto *lite = new Connection(QStringLiteral("Local"), DatabaseEngine::sqlite, QString(), 0,
                                    QString(), QString(), SSLMode::prefer, false,
                                    QStringLiteral("/data/local.db"));
        context.insert(pg);
        context.insert(lite);
        context.save();
        const QString account = pg->id().toString(QUuid::WithoutBraces).toUpper();
        KeychainStore::saveSecret(QStringLiteral("pw"), QStringLiteral("com.vantorel.connection"),
                                  account);
        KeychainStore::saveSecret(QStringLiteral("tunnel"), QStringLiteral("com.vantorel.ssh"),
                                  account);

        const QString path = m_dir.filePath(QStringLiteral("export.json"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();

        StderrCapture err;
        QCOMPARE(ConnectionExport::run(container, path), std::optional<int>(0));
        QCOMPARE(err.text(),
                 QStringLiteral("VANTOREL EXPORT: wrote 2 connections \u2192 %1\n").arg(path));

        struct stat st
        {
        };
        ::stat(QFile::encodeName(path).constData(), &st);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\\/data\\/local.db"));
        QVERIFY(bytes.indexOf("\"connections\"") < bytes.indexOf("\"version\""));

        const QJsonObject root = readJson(path);
        QCOMPARE(root.value("version").toInt(), 1);
        QCOMPARE(root.value("count").toInt(), 2);
        QVERIFY(QDateTime::fromString(root.value("exported").toString(), Qt::ISODate).isValid());
        QVERIFY(root.value("exported").toString().endsWith(QLatin1Char('Z')));
        const QJsonArray connections = root.value("connections").toArray();
        QCOMPARE(connections.size(), 2);
        for (const auto &value : connections) {
            const QJsonObject c = value.toObject();
            QCOMPARE(c.size(), 25);
            if (c.value("name").toString() == QLatin1String("Shop")) {
                QCOMPARE(c.value("id").toString(), account);
                QCOMPARE(c.value("password").toString(), QStringLiteral("pw"));
                QCOMPARE(c.value("sshSecret").toString(), QStringLiteral("tunnel"));
                QCOMPARE(c.value("group").toString(), QStringLiteral("Production"));
                QCOMPARE(c.value("readOnly").toBool(), true);
                QCOMPARE(c.value("port").toInt(), 5432);
            } else {
                QCOMPARE(c.value("password").toString(), QString());
                QCOMPARE(c.value("sshSecret").toString(), QString());
                QCOMPARE(c.value("group").toString(), QString());
                QCOMPARE(c.value("filePath").toString(), QStringLiteral("/data/local.db"));
            }
        }
    }

    void anEmptyStoreExportsAnEmptyList()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        const QString path = m_dir.filePath(QStringLiteral("empty.json"));
        StderrCapture err;
        QCOMPARE(ConnectionExport::run(container, path), std::optional<int>(0));
        QVERIFY(err.text().contains(QStringLiteral("wrote 0 connections")));
        const QJsonObject root = readJson(path);
        QCOMPARE(root.value("count").toInt(), 0);
        QVERIFY(root.value("connections").isArray());
    }

    void unreadableSecretsAreCountedAndWrittenEmpty()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        container.mainContext().insert(new Connection(
            QStringLiteral("A"), DatabaseEngine::mysql, QStringLiteral("h"), 3306,
            QStringLiteral("d"), QStringLiteral("u"), SSLMode::prefer, false, QString()));
        container.mainContext().save();
        m_keychain->failNextCall(-25293);
        const QString path = m_dir.filePath(QStringLiteral("partial.json"));
        StderrCapture err;
        QCOMPARE(ConnectionExport::run(container, path), std::optional<int>(0));
        QVERIFY(err.text().contains(QStringLiteral("1 secrets could not be read")));
        QCOMPARE(readJson(path)
                     .value("connections")
                     .toArray()
                     .first()
                     .toObject()
                     .value("password")
                     .toString(),
                 QString());
    }

    void aFailedWriteSaysWhyAndFails()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        StderrCapture err;
        QCOMPARE(ConnectionExport::run(container, m_dir.filePath(QStringLiteral("missing/x.json"))),
                 std::optional<int>(1));
        QVERIFY(err.text().startsWith(QStringLiteral("VANTOREL EXPORT FAILED: ")));
    }

    void aSymlinkAtThePathIsReplacedNotFollowed()
    {
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        const QString target = m_dir.filePath(QStringLiteral("victim.txt"));
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        const QString link = m_dir.filePath(QStringLiteral("link.json"));
        QVERIFY(QFile::link(target, link));
        StderrCapture err;
        QCOMPARE(ConnectionExport::run(container, link), std::optional<int>(0));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep me"));
    }
};

VANTOREL_TEST_MAIN(ConnectionExportTest)
#include "tst_connection_export.moc"
