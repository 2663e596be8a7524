/*
 * Turns an encrypted export into stored connections, and counts the connections in the app's own
 * list without importing them. An import runs in two halves: decoding reads, decrypts and sorts
 * the entries into a Decoded value, and apply writes that value to the keychain and the store. Bad
 * entries are counted and passed over, while a bad file throws. During apply, ImportUndo records
 * each write and takes them back unless the final save succeeds. The count takes a separate path
 * through ListReader, which parses XML rather than JSON and looks just at drivers.
 */
#include "TablePlusBulkImporter.h"

#include "RNCryptorContainer.h"
#include "TablePlusImportError.h"
#include "core/platform/BlankText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <memory>

namespace vantorel {

namespace {

// Relative on purpose: connectionListPaths puts two different folders in front of it.
const QString kListFile = QStringLiteral("com.tinyapp.TablePlus/Data/Connections.plist");

// Keep this set in step with engineOfDriver, or the count will include drivers that the import
// skips or leave out ones it takes. The count can still exceed what an import creates, since SSH
// and incomplete entries are not told apart here.
bool isSupportedDriver(const QString &driver)
{
    static const QSet<QString> drivers {
        QStringLiteral("PostgreSQL"), QStringLiteral("MySQL"), QStringLiteral("MariaDB"),
        QStringLiteral("MicrosoftSQLServer"), QStringLiteral("SQLite")};
    return drivers.contains(driver);
}

// Reads a property list just far enough to count connections: every element of the top
// container must be a dictionary, and of each only its "Driver" string matters.
class ListReader
{
public:
    explicit ListReader(const QByteArray &bytes) : m_xml(bytes) { }

    std::optional<qint64> count()
    {
        // The first start element must be plist and the next one its top container; anything else
        // is not a list that can be counted.
        if (!nextStart() || m_xml.name() != u"plist" || !nextStart())
            return std::nullopt;
        const bool isArray = m_xml.name() == u"array";
        if (!isArray && m_xml.name() != u"dict")
            return std::nullopt;
        qint64 supported = 0;
        while (nextChildOfContainer()) {
            // In a dictionary the children alternate between key and value, so the key is consumed
            // here and the reader moved on to its value. An array's children are the values
            // themselves.
            if (!isArray) {
                if (m_xml.name() != u"key")
                    return std::nullopt;
                m_xml.readElementText();
                if (!nextChildOfContainer())
                    return std::nullopt;
            }
            if (m_xml.name() != u"dict")
                return std::nullopt;
            const std::optional<QString> driver = readDriver();
            // Checked before the driver is used, because readDriver answers nothing both for a
            // dictionary without a driver, which is fine, and for a malformed one, which voids the
            // whole count.
            if (m_xml.hasError())
                return std::nullopt;
            if (driver && isSupportedDriver(*driver))
                ++supported;
        }
        // The rest must be well formed too: a cut-off list is no list.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            return std::nullopt;
        // An empty but well-formed container gives 0, which differs from the absent value given
        // for an unreadable list.
        return supported;
    }

private:
    bool nextStart()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
        }
        return false;
    }

    // The next child element of the open container, or false at its end (or on an error).
    bool nextChildOfContainer()
    {
        // Relies on the previous child having been read through to its end tag. The next end tag
        // must then be the container's own; a child left half read would end the loop too early.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
        }
        return false;
    }

    // Reads one dictionary to its end; answers its "Driver" value when that is a string.
    std::optional<QString> readDriver()
    {
        std::optional<QString> driver;
        while (nextChildOfContainer()) {
            if (m_xml.name() != u"key") {
                // Raising an error on the reader makes count() reject the list, rather than treat
                // this as a connection without a driver.
                m_xml.raiseError(QStringLiteral("a dictionary entry without a key"));
                return std::nullopt;
            }
            const QString key = m_xml.readElementText();
            if (!nextChildOfContainer()) {
                m_xml.raiseError(QStringLiteral("a key without a value"));
                return std::nullopt;
            }
            // Both branches stop at the value's end tag, as nextChildOfContainer needs. A Driver
            // value that is not a string is skipped like any other value, and if the key is
            // repeated the last string wins.
            if (key == u"Driver" && m_xml.name() == u"string")
                driver = m_xml.readElementText();
            else
                m_xml.skipCurrentElement();
        }
        return driver;
    }

    QXmlStreamReader m_xml;
};

// The names an export uses, in one place. An export is a list whose elements are groups
// (a name and their connections) or connections outside any group.
namespace keys {
const QString name = QStringLiteral("ConnectionName");
const QString driver = QStringLiteral("Driver");
const QString host = QStringLiteral("DatabaseHost");
const QString port = QStringLiteral("DatabasePort");
const QString user = QStringLiteral("DatabaseUser");
const QString password = QStringLiteral("DatabasePassword");
const QString database = QStringLiteral("DatabaseName");
const QString filePath = QStringLiteral("DatabasePath");
const QString overSSH = QStringLiteral("isOverSSH");
const QString groupName = QStringLiteral("Name");
// The presence of this key is what marks an element as a group rather than a connection.
const QString groupConnections = QStringLiteral("Connections");
} // namespace keys

// MariaDB shares the MySQL engine. An empty or unknown name gives no engine, which the caller
// counts as unsupported; the match is case-sensitive.
std::optional<DatabaseEngine> engineOfDriver(const QString &driver)
{
    if (driver == u"PostgreSQL")
        return DatabaseEngine::postgres;
    if (driver == u"MySQL" || driver == u"MariaDB")
        return DatabaseEngine::mysql;
    if (driver == u"SQLite")
        return DatabaseEngine::sqlite;
    if (driver == u"MicrosoftSQLServer")
        return DatabaseEngine::sqlserver;
    return std::nullopt;
}

// The 0 is no usable port: SQLite has none, and engineOfDriver does not produce clickhouse.
qint64 defaultPort(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return 5432;
    case DatabaseEngine::mysql:
        return 3306;
    case DatabaseEngine::sqlserver:
        return 1433;
    case DatabaseEngine::sqlite:
    case DatabaseEngine::clickhouse:
        break;
    }
    return 0;
}

// Reads the values of one entry; a value of the wrong type marks the entry bad.
class EntryReader
{
public:
    explicit EntryReader(const QJsonObject &object) : m_object(object) { }

    bool bad() const { return m_bad; }

    // A missing or null value reads as empty without harm. Another type also gives an empty string
    // but sets m_bad, which stays set, so a caller can read several values and check bad() once at
    // the end.
    QString text(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isString())
            m_bad = true;
        return value.toString();
    }

    // Takes a boolean, a number or a string, since the flag may be written in any of these forms:
    // true, 1 and " TRUE " all mean true, while 0, "0" and "" mean false. A string such as "yes",
    // an array or an object marks the entry bad.
    bool flag(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return false;
        if (value.isBool())
            return value.toBool();
        if (value.isDouble())
            return value.toDouble() != 0;
        const QString raw = value.toString().trimmed().toLower();
        if (value.isString() && (raw.isEmpty() || raw == u"0" || raw == u"false"))
            return false;
        if (value.isString() && (raw == u"1" || raw == u"true"))
            return true;
        m_bad = true;
        return false;
    }

    // Absent or blank: the engine's port; otherwise a whole number from 1 to 65535.
    qint64 port(const QString &key, qint64 fallback)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return fallback;
        std::optional<qint64> port;
        if (value.isDouble()) {
            const double number = value.toDouble();
            // The range is tested before the conversion because casting a double that does not fit
            // an integer is undefined. The last comparison rejects fractions: 5432.5 becomes 5432
            // and no longer matches.
            if (number >= 1 && number <= 65535 && number == double(qint64(number)))
                port = qint64(number);
        } else if (value.isString()) {
            // " 5433 " is accepted as 5433 and a blank string falls back, but "abc" and "70000"
            // leave the port unset and so mark the entry bad.
            const QString raw = value.toString().trimmed();
            if (raw.isEmpty())
                return fallback;
            bool ok = false;
            const qint64 number = raw.toLongLong(&ok);
            if (ok && number >= 1 && number <= 65535)
                port = number;
        }
        if (!port)
            m_bad = true;
        // The 0 goes with m_bad, so callers must check bad() before using the port.
        return port.value_or(0);
    }

private:
    // A reference, so the object must outlive the reader; readConnection keeps it in a local
    // declared first.
    const QJsonObject &m_object;
    bool m_bad = false;
};

bool isServer(DatabaseEngine engine)
{
    return engine != DatabaseEngine::sqlite;
}

// Sorts one element of the list into the decoded connections or the skipped counts.
void readConnection(const QJsonValue &value, const QString &groupName,
                    TablePlusBulkImporter::Decoded &decoded)
{
    if (!value.isObject()) {
        ++decoded.skippedInvalid;
        return;
    }
    const QJsonObject object = value.toObject();
    EntryReader reader(object);
    const QString driver = reader.text(keys::driver);
    // Checked before the engine lookup so that a driver of the wrong type counts as invalid. A
    // missing driver is not bad: it reads as empty and counts as unsupported.
    if (reader.bad()) {
        ++decoded.skippedInvalid;
        return;
    }
    const std::optional<DatabaseEngine> engine = engineOfDriver(driver);
    if (!engine) {
        ++decoded.skippedUnsupported;
        return;
    }
    TablePlusBulkImporter::Entry entry;
    entry.engine = *engine;
    entry.groupName = groupName;
    entry.name = trimmedOfSpacesAndTabs(reader.text(keys::name));
    if (isServer(*engine)) {
        const bool overSSH = reader.flag(keys::overSSH);
        // Decided before the other fields are read, so an SSH entry counts as SSH even if it lacks
        // a host. An unreadable flag falls through to the check below and counts as invalid.
        if (overSSH && !reader.bad()) {
            ++decoded.skippedSSH;
            return;
        }
        entry.host = trimmedOfSpacesAndTabs(reader.text(keys::host));
        entry.port = reader.port(keys::port, defaultPort(*engine));
        entry.database = trimmedOfSpacesAndTabs(reader.text(keys::database));
        entry.username = trimmedOfSpacesAndTabs(reader.text(keys::user));
        // Not trimmed, unlike the other fields, because leading or trailing blanks can be part of
        // a password.
        entry.password = reader.text(keys::password);
        // The one check for all the reads above. Host and user are required; an empty name,
        // database or password is accepted.
        if (reader.bad() || entry.host.isEmpty() || entry.username.isEmpty()) {
            ++decoded.skippedInvalid;
            return;
        }
    } else {
        // A file needs just its path; host, port, database and username keep the defaults of
        // Entry.
        entry.filePath = trimmedOfSpacesAndTabs(reader.text(keys::filePath));
        entry.password = reader.text(keys::password);
        if (reader.bad() || entry.filePath.isEmpty()) {
            ++decoded.skippedInvalid;
            return;
        }
    }
    decoded.entries.append(entry);
}

// The keychain account for a connection's password. Saving and undoing both build it here, since
// the two must agree on the exact string, including its upper case.
QString accountOf(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

template<typename Model>
QList<Model *> fetchOrNone(ModelContext &context)
{
    // A failed fetch is treated as an empty store, so groups are then created afresh and sort
    // orders start at 0.
    try {
        return context.fetch<Model>();
    } catch (const std::exception &) {
        return {};
    }
}

// What one import has written so far, taken back when a later step fails.
class ImportUndo
{
public:
    explicit ImportUndo(ModelContext &context) : m_context(context) { }
    ~ImportUndo()
    {
        // Without done(), this runs on any way out of apply, including an exception. Connections
        // go before the groups they may point to, and the passwords last.
        if (m_done)
            return;
        for (Connection *connection : std::as_const(m_connections))
            m_context.remove(connection);
        for (ConnectionGroup *group : std::as_const(m_groups))
            m_context.remove(group);
        for (const QString &account : std::as_const(m_accounts)) {
            // Each deletion has its own try, so one failure does not stop the rest. An exception
            // leaving a destructor would end the program.
            try {
                KeychainStore::deleteSecret(KeychainServices::connection, account);
            } catch (const std::exception &) {
                // The item may be gone already; the import's own error is the one to show.
            }
        }
    }

    void wroteSecret(const QString &account) { m_accounts.append(account); }
    void inserted(Connection *connection) { m_connections.append(connection); }
    void inserted(ConnectionGroup *group) { m_groups.append(group); }
    void done() { m_done = true; }

private:
    ModelContext &m_context;
    QStringList m_accounts;
    QList<Connection *> m_connections;
    QList<ConnectionGroup *> m_groups;
    bool m_done = false;
};

} // namespace

TablePlusBulkImporter::Summary TablePlusBulkImporter::importFile(const QString &path,
                                                                 const QString &password,
                                                                 ModelContext &context) const
{
    // Decoding finishes before apply starts, so a wrong password or an unreadable file throws
    // before anything is written.
    return apply(decodeFile(path, password), context);
}

TablePlusBulkImporter::Decoded TablePlusBulkImporter::decodeFile(const QString &path,
                                                                 const QString &password) const
{
    QFile file(path);
    // A missing file has size 0 here and passes, so that open() below can report the real reason.
    if (QFileInfo(path).size() > m_maxFileBytes)
        throw TablePlusImportError::notAnExport();
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(file.errorString());
    // The size may change between the check and the read.
    QByteArray container = file.read(m_maxFileBytes + 1);
    // Reading one byte past the limit is what makes a grown file noticeable: at a limit of 100, a
    // result of 101 bytes means there was too much, without reading the rest.
    if (container.size() > m_maxFileBytes)
        throw TablePlusImportError::notAnExport();
    return decode(container, password);
}

TablePlusBulkImporter::Decoded TablePlusBulkImporter::decode(const QByteArray &container,
                                                             const QString &password)
{
    QByteArray plain = RNCryptorContainer::open(container, password);
    // Declared after plain, so it is destroyed first, while the bytes still exist. It wipes the
    // decrypted text, passwords included, whether the list is read or the parser throws.
    struct Wiped
    {
        QByteArray &bytes;
        ~Wiped() { wipe(bytes); }
    } wiped {plain};
    return readConnectionList(plain);
}

TablePlusBulkImporter::Decoded TablePlusBulkImporter::readConnectionList(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw UserFacingError(error.errorString());
    if (!document.isArray())
        throw TablePlusImportError::notAList();
    Decoded decoded;
    for (const QJsonValue &element : document.array()) {
        // An element that is not an object gives an empty object here, so it goes to
        // readConnection, which counts it as invalid.
        const QJsonObject object = element.toObject();
        if (element.isObject() && object.contains(keys::groupConnections)) {
            const QJsonValue members = object.value(keys::groupConnections);
            if (!members.isArray()) {
                // The group counts as one skipped item, whatever it holds.
                ++decoded.skippedInvalid;
                continue;
            }
            // A missing name, or one that is not a string, becomes empty, and the members are then
            // imported outside any group.
            const QString groupName
                = trimmedOfSpacesAndTabs(object.value(keys::groupName).toString());
            // Groups are read one level deep. A group inside a group is treated as a connection,
            // and without a driver it counts as unsupported.
            for (const QJsonValue &member : members.toArray())
                readConnection(member, groupName, decoded);
        } else {
            readConnection(element, QString(), decoded);
        }
    }
    return decoded;
}

TablePlusBulkImporter::Summary TablePlusBulkImporter::apply(const Decoded &decoded,
                                                            ModelContext &context)
{
    Summary summary;
    summary.skippedUnsupported = decoded.skippedUnsupported;
    summary.skippedSSH = decoded.skippedSSH;
    summary.skippedInvalid = decoded.skippedInvalid;

    QHash<QString, ConnectionGroup *> groupsByName;
    qint64 nextGroupOrder = 0;
    for (ConnectionGroup *group : fetchOrNone<ConnectionGroup>(context)) {
        // If several stored groups share a name, the first one fetched receives the imported
        // connections.
        if (!groupsByName.contains(group->name()))
            groupsByName.insert(group->name(), group);
        // New groups go after the existing ones: stored orders 0, 1 and 4 give 5, and an empty
        // store gives 0.
        nextGroupOrder = std::max(nextGroupOrder, group->sortOrder() + 1);
    }
    qint64 nextConnectionOrder = 0;
    for (Connection *connection : fetchOrNone<Connection>(context))
        nextConnectionOrder = std::max(nextConnectionOrder, connection->sortOrder() + 1);

    // Must exist before the first write below, so that every later throw is covered.
    ImportUndo undo(context);
    // Passwords first: a keychain that refuses one stops the import before the store changes.
    QList<QUuid> ids;
    ids.reserve(decoded.entries.size());
    for (const Entry &entry : decoded.entries) {
        // An id is made even for an entry without a password, which keeps ids[i] matched to
        // entries[i] in the second loop.
        ids.append(QUuid::createUuid());
        if (entry.password.isEmpty())
            continue;
        KeychainStore::saveSecret(entry.password, KeychainServices::connection,
                                  accountOf(ids.last()));
        // Recorded after the save has returned, so a password that was refused is not deleted
        // again.
        undo.wroteSecret(accountOf(ids.last()));
    }
    for (qsizetype i = 0; i < decoded.entries.size(); ++i) {
        const Entry &entry = decoded.entries[i];
        // The id made above is passed in because the password is already stored under it; a fresh
        // one would cut the connection off from its password.
        auto *connection = new Connection(entry.name, entry.engine, entry.host, entry.port,
                                          entry.database, entry.username, SSLMode::prefer, false,
                                          entry.filePath, std::nullopt, ids[i]);
        connection->setSortOrder(nextConnectionOrder++);
        context.insert(connection);
        undo.inserted(connection);
        if (!entry.groupName.isEmpty()) {
            // A reference into the hash: a missing name is added with a null pointer, and
            // assigning the new group fills that slot. Three entries in a new group "Work"
            // therefore create it once. Do not insert into the hash while the reference is in use.
            ConnectionGroup *&group = groupsByName[entry.groupName];
            if (!group) {
                group = new ConnectionGroup(entry.groupName, nextGroupOrder++);
                context.insert(group);
                undo.inserted(group);
                ++summary.groupsCreated;
            }
            connection->setGroup(group);
        }
        ++summary.imported;
    }
    context.save();
    // Comes after save() because a failing save must still be undone.
    undo.done();
    return summary;
}

bool TablePlusBulkImporter::isTablePlusInstalled()
{
    // Either sign is enough: a program on PATH is tried first, then the two desktop entry names.
    if (!QStandardPaths::findExecutable(QStringLiteral("tableplus")).isEmpty())
        return true;
    for (const QString &entry :
         {QStringLiteral("tableplus.desktop"), QStringLiteral("com.tinyapp.TablePlus.desktop")}) {
        if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry).isEmpty())
            return true;
    }
    return false;
}

QStringList TablePlusBulkImporter::connectionListPaths()
{
    const QDir home = QDir::home();
    // The order matters, since localConnectionCount uses the first path that exists.
    return {home.filePath(QStringLiteral("Library/Application Support/") + kListFile),
            home.filePath(QStringLiteral("Library/Containers/com.tinyapp.TablePlus/Data/Library/"
                                         "Application Support/")
                          + kListFile)};
}

std::optional<qint64> TablePlusBulkImporter::localConnectionCount()
{
    for (const QString &path : connectionListPaths()) {
        if (!QFile::exists(path))
            continue;
        QFile file(path);
        // A list that exists but cannot be opened ends the search with no answer; the second path
        // is tried just when the first does not exist.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return connectionCountOf(file.readAll());
    }
    return std::nullopt;
}

std::optional<qint64> TablePlusBulkImporter::connectionCountOf(const QByteArray &propertyList)
{
    // Binary lists ("bplist00…") are not read.
    if (propertyList.startsWith("bplist"))
        return std::nullopt;
    return ListReader(propertyList).count();
}

} // namespace vantorel
