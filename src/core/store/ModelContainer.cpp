#include "ModelContainer.h"

#include "StoreDatabase.h"
#include "StoreMigrations.h"

#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

namespace {

const QString kOpenFailed = QStringLiteral("The store couldn't be opened.");
const QString kNotAStore = QStringLiteral("The file isn't a store of this version of Vantorel.");

[[noreturn]] void failNotAStore(const QString &why,
                                StoreError::Code code = StoreError::Code::notAStore)
{
    throw StoreError(code, kNotAStore, ErrorDetails {StoreError::errorDomain(), 0, why});
}

// What a store file's header says it is.
struct StoreIdentity
{
    qint64 applicationID = 0;
    qint64 version = 0;
    qint64 objects = 0;
};

StoreIdentity readIdentity(detail::StoreDatabase &db)
{
    // sqlite3_open accepts any file; the first read of the header is what fails on one that
    // is not a database.
    StoreIdentity identity;
    identity.objects = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema")).toLongLong();
    identity.applicationID = db.scalar(QStringLiteral("PRAGMA application_id")).toLongLong();
    identity.version = db.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
    return identity;
}

bool isNewStore(const StoreIdentity &identity)
{
    return identity.applicationID == 0 && identity.version == 0 && identity.objects == 0;
}

qint64 latestVersion()
{
    return detail::storeMigrations().constLast().number;
}

// Refuses a file of another program or of a newer version before anything is written to it.
void requireOwnStore(const StoreIdentity &identity)
{
    if (isNewStore(identity))
        return;
    if (identity.applicationID != ModelContainer::applicationID)
        failNotAStore(QStringLiteral("the file belongs to another program"),
                      StoreError::Code::belongsToAnotherProgram);
    if (identity.version > latestVersion())
        failNotAStore(
            QStringLiteral("the store was made by a newer version (%1)").arg(identity.version),
            StoreError::Code::madeByNewerVersion);
}

// Looks at an existing file without changing it: the immutable read takes no lock and makes
// no "-wal" or "-shm" file. Only the main file is seen, so a header still waiting in a log
// beside it is left to the real open to judge.
void recogniseUntouched(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // A store of ours always has its header written; an empty file is what is left of one.
    if (st.st_size == 0)
        failNotAStore(QStringLiteral("the store file is empty"));
    const QString uri
        = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?immutable=1");
    std::optional<StoreIdentity> identity;
    try {
        detail::StoreDatabase reader(uri, detail::StoreDatabase::Access::immutable);
        identity = readIdentity(reader);
    } catch (const detail::SQLiteFailure &) {
        return; // damage is judged, and reported, by the real open
    }
    if (QFile::exists(path + QStringLiteral("-wal")) && identity->applicationID == 0)
        return;
    requireOwnStore(*identity);
}

// A new store file holds hosts, users and saved SQL: it is the user's alone from the start.
// SQLite gives its "-wal" and "-shm" files the main file's mode.
void createPrivateFileIfMissing(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void prepareStore(detail::StoreDatabase &db, const ModelSchema &schema)
{
    const StoreIdentity identity = readIdentity(db);
    requireOwnStore(identity);
    if (!db.isInMemory()) {
        const QString mode = db.scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString();
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw detail::SQLiteFailure {
                {QStringLiteral("SQLite"), SQLITE_CANTOPEN,
                 QStringLiteral("the store could not be switched to WAL mode")}};
        // SQLite quietly opens a file it may not write read-only; every save would then fail.
        if (db.isReadOnly())
            throw detail::SQLiteFailure {{QStringLiteral("SQLite"), SQLITE_READONLY,
                                          QStringLiteral("the store file is read-only")}};
        // A damaged page deep in the file would otherwise only show at some later read.
        const QString check = db.scalar(QStringLiteral("PRAGMA quick_check(1)")).toString();
        if (check != QLatin1String("ok"))
            throw detail::SQLiteFailure {{QStringLiteral("SQLite"), SQLITE_CORRUPT, check}};
    }
    if (isNewStore(identity))
        db.exec(QStringLiteral("PRAGMA application_id = %1").arg(ModelContainer::applicationID));
    if (identity.version < latestVersion())
        detail::migrateStore(db, int(identity.version));
    if (!detail::storeMatchesSchema(db, schema))
        failNotAStore(QStringLiteral("the store's tables do not match its version"));
}

} // namespace

ModelContainer::ModelContainer(const ModelSchema &schema, const ModelConfiguration &configuration)
    : m_schema(&schema), m_configuration(configuration)
{
    try {
        if (configuration.path) {
            recognise(*configuration.path);
            createPrivateFileIfMissing(*configuration.path);
        }
        m_db = std::make_shared<detail::StoreDatabase>(configuration.path.value_or(QString()));
        // Until the store has proved sound, closing must leave its files as they are: a
        // checkpoint would fold the WAL into a damaged file and delete it before the files
        // can be set aside.
        m_db->setCheckpointOnClose(false);
        prepareStore(*m_db, schema);
        m_db->setCheckpointOnClose(true);
    } catch (const detail::SQLiteFailure &failure) {
        m_db.reset();
        throw StoreError(StoreError::Code::openFailed, kOpenFailed, failure.details);
    } catch (...) {
        m_db.reset();
        throw;
    }
}

void ModelContainer::recognise(const QString &path)
{
    recogniseUntouched(path);
}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset();
}

ModelContext &ModelContainer::mainContext()
{
    if (!m_mainContext)
        m_mainContext = std::make_unique<ModelContext>(*this);
    return *m_mainContext;
}

} // namespace vantorel
