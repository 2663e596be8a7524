/*
 * Translates between the SQLite encryption controls and the stored cipher parameters. The static
 * methods give the choices and their labels; the others read from or write to the values pointer,
 * which must be set before they are called. Each setter copies the whole record, changes one
 * member and writes the record back.
 */
#include "SQLiteEncryptionBindings.h"

namespace vantorel {

QList<KitOption> SQLiteEncryptionBindings::cipherOptions()
{
    return {
        {QStringLiteral("SQLCipher (AES-256)"), int(SQLiteCipher::sqlcipher)},
        {QStringLiteral("ChaCha20-Poly1305"), int(SQLiteCipher::chacha20)},
    };
}

QList<SQLiteKey::Mode> SQLiteEncryptionBindings::segmentModes()
{
    return {SQLiteKey::Mode::passphrase, SQLiteKey::Mode::keyFile};
}

QString SQLiteEncryptionBindings::segmentTitle(SQLiteKey::Mode mode)
{
    switch (mode) {
    case SQLiteKey::Mode::passphrase:
        return QStringLiteral("Passphrase");
    case SQLiteKey::Mode::rawHex:
        // Has a title although segmentModes does not list this mode.
        return QStringLiteral("Raw key (hex)");
    case SQLiteKey::Mode::keyFile:
        return QStringLiteral("Key file");
    }
    return {};
}

QList<KitOption> SQLiteEncryptionBindings::compatibilityItems()
{
    // The tags are qint64 like the result of compatibilityTag, and run from 0 for the default to
    // 4.
    QList<KitOption> items {{QStringLiteral("Default (4)"), qint64(0)}};
    for (qint64 level = 1; level <= 4; ++level)
        items.append({QString::number(level), level});
    return items;
}

QString SQLiteEncryptionBindings::keyFileBoxText(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("No key file selected");
    // "/keys/app.key" gives "app.key", and a path without a slash comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

qint64 SQLiteEncryptionBindings::compatibilityTag() const
{
    return values->sqliteParams().sqlcipherCompatibility.value_or(0);
}

void SQLiteEncryptionBindings::setCompatibilityTag(qint64 tag) const
{
    SQLiteCipherParams params = values->sqliteParams();
    // Tag 0 is stored as no value, which compatibilityTag reads back as 0, so the default survives
    // a round trip.
    params.sqlcipherCompatibility = tag == 0 ? std::nullopt : std::optional<qint64>(tag);
    values->setSqliteParams(params);
}

bool SQLiteEncryptionBindings::legacyOn() const
{
    return values->sqliteParams().legacy.value_or(false);
}

void SQLiteEncryptionBindings::setLegacyOn(bool on) const
{
    SQLiteCipherParams params = values->sqliteParams();
    params.legacy = on ? std::optional<bool>(true) : std::nullopt;
    values->setSqliteParams(params);
}

bool SQLiteEncryptionBindings::showsCompatibility() const
{
    return values->sqliteCipher() == SQLiteCipher::sqlcipher;
}

} // namespace vantorel
