/*
 * Builds keys of the three forms and translates each form to and from its text name. The payload
 * is stored as given; hex digits and key files are not examined here.
 */
#include "SQLiteKey.h"

#include <QHash>

namespace vantorel {

SQLiteKey SQLiteKey::passphrase(const QString &text)
{
    return SQLiteKey(Mode::passphrase, text);
}

SQLiteKey SQLiteKey::rawHex(const QString &hex)
{
    return SQLiteKey(Mode::rawHex, hex);
}

SQLiteKey SQLiteKey::keyFile(const QString &path)
{
    return SQLiteKey(Mode::keyFile, path);
}

QString rawValue(SQLiteKey::Mode mode)
{
    switch (mode) {
    case SQLiteKey::Mode::passphrase:
        return QStringLiteral("passphrase");
    case SQLiteKey::Mode::rawHex:
        return QStringLiteral("rawHex");
    case SQLiteKey::Mode::keyFile:
        return QStringLiteral("keyFile");
    }
    return QString();
}

std::optional<SQLiteKey::Mode> sqliteKeyModeFromRawValue(const QString &raw)
{
    // Compares against rawValue itself, so both directions share one spelling; "rawhex" matches
    // nothing because case counts.
    for (const auto mode :
         {SQLiteKey::Mode::passphrase, SQLiteKey::Mode::rawHex, SQLiteKey::Mode::keyFile}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

size_t qHash(SQLiteKey::Mode mode, size_t seed) noexcept
{
    return ::qHash(rawValue(mode), seed);
}

} // namespace vantorel
