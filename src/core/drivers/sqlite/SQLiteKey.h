#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// The key of an encrypted SQLite file. A plain value: copied freely, never persisted.
class SQLiteKey
{
public:
    // The key forms without their payload, as forms and saved connections name them.
    enum class Mode { passphrase, rawHex, keyFile };

    // The passphrase's UTF-8 bytes are the key.
    static SQLiteKey passphrase(const QString &text);
    // A raw key in hexadecimal; characters that are not hexadecimal digits are ignored.
    static SQLiteKey rawHex(const QString &hex);
    // A file whose bytes are the raw key.
    static SQLiteKey keyFile(const QString &path);

    Mode mode() const { return m_mode; }
    // The passphrase, the hex text or the key file's path, by mode.
    const QString &value() const { return m_value; }

    bool operator==(const SQLiteKey &other) const = default;

private:
    SQLiteKey(Mode mode, const QString &value) : m_mode(mode), m_value(value) { }

    Mode m_mode;
    QString m_value;
};

QString rawValue(SQLiteKey::Mode mode);
// Exact match of "passphrase", "rawHex" or "keyFile"; nothing for any other text.
std::optional<SQLiteKey::Mode> sqliteKeyModeFromRawValue(const QString &raw);
size_t qHash(SQLiteKey::Mode mode, size_t seed = 0) noexcept;

} // namespace vantorel
