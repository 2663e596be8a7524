#pragma once

#include "core/database/DatabaseEngine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

class ModelContext;

// What the connection editor asks about the TablePlus app on this machine, and the import of
// the app's encrypted connection export. The two questions only read, and are cheap enough to
// ask when a view is shown.
class TablePlusBulkImporter
{
public:
    // The outcome of one import.
    struct Summary
    {
        int imported = 0;
        int groupsCreated = 0;
        int skippedUnsupported = 0;
        int skippedSSH = 0;
        int skippedInvalid = 0;
        bool operator==(const Summary &) const = default;
    };

    // One connection of an export, checked and trimmed, ready to be created.
    struct Entry
    {
        DatabaseEngine engine = DatabaseEngine::postgres;
        QString name;
        QString host;
        qint64 port = 0;
        QString database;
        QString username;
        QString password;
        QString filePath;
        QString groupName;
    };

    // What a file holds: the connections to create, in file order, and what was skipped.
    struct Decoded
    {
        QList<Entry> entries;
        int skippedUnsupported = 0;
        int skippedSSH = 0;
        int skippedInvalid = 0;
    };

    // Exports are small; a bigger file is refused before it is read.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    explicit TablePlusBulkImporter(qint64 maxFileBytes = kMaxFileBytes)
        : m_maxFileBytes(maxFileBytes)
    { }

    // Reads, decrypts and checks the file, then creates its connections and groups, writes
    // their passwords and saves the context. Throws (a TablePlusImportError, a store or a
    // keychain error) with the store and the keychain left as they were.
    Summary importFile(const QString &path, const QString &password, ModelContext &context) const;

    // The first half, touching neither store nor keychain: safe on any thread.
    Decoded decodeFile(const QString &path, const QString &password) const;
    static Decoded decode(const QByteArray &container, const QString &password);
    // The plaintext's connection list.
    static Decoded readConnectionList(const QByteArray &json);
    // The second half, on the context's thread: all of it or nothing.
    static Summary apply(const Decoded &decoded, ModelContext &context);

    // A "tableplus" program on PATH, or its desktop entry in the XDG application folders.
    static bool isTablePlusInstalled();
    // The number of connections of the supported drivers in the app's own connection list
    // under HOME; absent when there is no list or it is not an XML property list holding an
    // array of dictionaries or a dictionary of dictionaries.
    static std::optional<qint64> localConnectionCount();

    // The count of one list's bytes, by the same rules.
    static std::optional<qint64> connectionCountOf(const QByteArray &propertyList);
    // The lists looked for under HOME, first found first.
    static QStringList connectionListPaths();

private:
    qint64 m_maxFileBytes;
};

} // namespace vantorel
