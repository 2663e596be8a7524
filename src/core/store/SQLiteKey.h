#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The key of an encrypted SQLite file: a passphrase, a raw key in hexadecimal digits, or the
// location of a key file. Secrets never enter the store; this value lives only while a file
// is being opened.
class SQLiteKey
{
public:
    enum class Mode { passphrase, rawHex, keyFile };

    static SQLiteKey passphrase(const QString &text) { return SQLiteKey(Mode::passphrase, text); }
    static SQLiteKey rawHex(const QString &hexDigits) { return SQLiteKey(Mode::rawHex, hexDigits); }
    static SQLiteKey keyFile(const QString &path) { return SQLiteKey(Mode::keyFile, path); }

    Mode mode() const { return m_mode; }
    // The passphrase, the hexadecimal digits or the key file's path, by mode.
    const QString &payload() const { return m_payload; }

    bool operator==(const SQLiteKey &other) const = default;

private:
    SQLiteKey(Mode mode, const QString &payload) : m_mode(mode), m_payload(payload) { }

    Mode m_mode;
    QString m_payload;
};

QList<SQLiteKey::Mode> allSQLiteKeyModes();
QString rawValue(SQLiteKey::Mode mode);
std::optional<SQLiteKey::Mode> sqliteKeyModeFromRaw(const QString &raw);

} // namespace vantorel
