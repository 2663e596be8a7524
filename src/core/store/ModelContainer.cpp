#include "ModelContainer.h"

#include "StoreDatabase.h"
#include "StoreMigrations.h"

#include <sqlite3.h>

namespace vantorel {

namespace {

const QString kOpenFailed = QStringLiteral("The store couldn't be opened.");
const QString kNotAStore = QStringLiteral("The file isn't a store of this version of Vantorel.");

[[noreturn]] void failNotAStore(const QString &why,
                                StoreError::Code code = StoreError::Code::notAStore)
{
    throw StoreError(code, kNotAStore, ErrorDetails {StoreError::errorDomain(), 0, why});
}

void prepareStore(detail::StoreDatabase &db, const ModelSchema &schema)
{
    // sqlite3_open accepts any file; the first read of the header is what fails on one that
    // is not a database.
    const qint64 objects
        = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema")).toLongLong();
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
    const qint64 applicationID = db.scalar(QStringLiteral("PRAGMA application_id")).toLongLong();
    const qint64 version = db.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
    const qint64 latest = detail::storeMigrations().constLast().number;
    if (applicationID == 0 && version == 0 && objects == 0) {
        db.exec(QStringLiteral("PRAGMA application_id = %1").arg(ModelContainer::applicationID));
    } else if (applicationID != ModelContainer::applicationID) {
        failNotAStore(QStringLiteral("the file belongs to another program"),
                      StoreError::Code::belongsToAnotherProgram);
    } else if (version > latest) {
        failNotAStore(QStringLiteral("the store was made by a newer version (%1)").arg(version),
                      StoreError::Code::madeByNewerVersion);
    }
    if (version < latest)
        detail::migrateStore(db, int(version));
    if (!detail::storeMatchesSchema(db, schema))
        failNotAStore(QStringLiteral("the store's tables do not match its version"));
}

} // namespace

ModelContainer::ModelContainer(const ModelSchema &schema, const ModelConfiguration &configuration)
    : m_schema(&schema), m_configuration(configuration)
{
    try {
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
