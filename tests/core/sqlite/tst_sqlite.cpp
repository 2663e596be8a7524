#include "fixtures/TestSupport.h"

#include "core/drivers/sqlite/SQLiteCellText.h"
#include "core/drivers/sqlite/SQLiteCipher.h"
#include "core/drivers/sqlite/SQLiteCipherParams.h"
#include "core/drivers/sqlite/SQLiteKey.h"

#include <QSet>
#include <sqlite3.h>

using namespace vantorel;

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(vantorel::SQLiteCipher)

class SQLiteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- cipher and key options ---

    void cipherRawValuesRoundTrip()
    {
        const QStringList expected
            = {"sqlcipher", "chacha20", "aes256cbc", "aes128cbc", "rc4", "ascon128"};
        QStringList names;
        for (const SQLiteCipher cipher : allSQLiteCiphers()) {
            names << rawValue(cipher);
            QCOMPARE(sqliteCipherFromRawValue(rawValue(cipher)), cipher);
            QCOMPARE(qHash(cipher, 7), qHash(rawValue(cipher), 7));
        }
        QCOMPARE(names, expected);
        QCOMPARE(sqliteCipherFromRawValue(QStringLiteral("SQLCipher")), std::nullopt);
        QCOMPARE(sqliteCipherFromRawValue(QString()), std::nullopt);
    }

    void keyModeRawValues()
    {
        QCOMPARE(sqliteKeyModeFromRawValue(QStringLiteral("passphrase")),
                 SQLiteKey::Mode::passphrase);
        QCOMPARE(sqliteKeyModeFromRawValue(QStringLiteral("rawHex")), SQLiteKey::Mode::rawHex);
        QCOMPARE(sqliteKeyModeFromRawValue(QStringLiteral("keyFile")), SQLiteKey::Mode::keyFile);
        QCOMPARE(sqliteKeyModeFromRawValue(QString()), std::nullopt);
        QCOMPARE(sqliteKeyModeFromRawValue(QStringLiteral("rawhex")), std::nullopt);
        QCOMPARE(rawValue(SQLiteKey::keyFile(QStringLiteral("/k")).mode()),
                 QStringLiteral("keyFile"));
    }

    void pragmasFollowTheScheme_data()
    {
        QTest::addColumn<SQLiteCipher>("cipher");
        QTest::addColumn<std::optional<qint64>>("compatibility");
        QTest::addColumn<std::optional<bool>>("legacy");
        QTest::addColumn<std::optional<qint64>>("kdfIter");
        QTest::addColumn<QStringList>("expected");
        const std::optional<qint64> none;
        const std::optional<bool> noFlag;
        QTest::newRow("sqlcipher bare") << SQLiteCipher::sqlcipher << none << noFlag << none
                                        << QStringList {"PRAGMA legacy = 4"};
        QTest::newRow("sqlcipher 3 with kdf, legacy flag ignored")
            << SQLiteCipher::sqlcipher << std::optional<qint64>(3) << std::optional<bool>(true)
            << std::optional<qint64>(64000)
            << QStringList {"PRAGMA legacy = 3", "PRAGMA kdf_iter = 64000"};
        QTest::newRow("chacha20 bare")
            << SQLiteCipher::chacha20 << none << noFlag << none << QStringList {};
        QTest::newRow("chacha20 legacy off")
            << SQLiteCipher::chacha20 << none << std::optional<bool>(false) << none
            << QStringList {"PRAGMA legacy = 0"};
        QTest::newRow("aes256cbc legacy on, negative kdf")
            << SQLiteCipher::aes256cbc << none << std::optional<bool>(true)
            << std::optional<qint64>(-5)
            << QStringList {"PRAGMA legacy = 1", "PRAGMA kdf_iter = -5"};
        QTest::newRow("rc4 ignores compatibility")
            << SQLiteCipher::rc4 << std::optional<qint64>(2) << noFlag << none << QStringList {};
    }

    void pragmasFollowTheScheme()
    {
        QFETCH(SQLiteCipher, cipher);
        QFETCH(std::optional<qint64>, compatibility);
        QFETCH(std::optional<bool>, legacy);
        QFETCH(std::optional<qint64>, kdfIter);
        QFETCH(QStringList, expected);
        SQLiteCipherParams params;
        params.sqlcipherCompatibility = compatibility;
        params.legacy = legacy;
        params.kdfIter = kdfIter;
        QCOMPARE(params.pragmas(cipher), expected);
    }

    void paramsJsonRoundTrip()
    {
        QCOMPARE(SQLiteCipherParams().toJson(), QByteArray("{}"));
        QCOMPARE(SQLiteCipherParams::fromJson("{}"), SQLiteCipherParams());

        SQLiteCipherParams all;
        all.sqlcipherCompatibility = 3;
        all.legacy = false;
        all.kdfIter = 256000;
        const QByteArray json = all.toJson();
        QCOMPARE(json,
                 QByteArray(R"({"sqlcipherCompatibility":3,"legacy":false,"kdfIter":256000})"));
        QCOMPARE(SQLiteCipherParams::fromJson(json), all);

        SQLiteCipherParams onlyKdf;
        onlyKdf.kdfIter = 1;
        QCOMPARE(onlyKdf.toJson(), QByteArray(R"({"kdfIter":1})"));
        QVERIFY(!(onlyKdf == SQLiteCipherParams()));
    }

    void paramsJsonDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QByteArray>("reencoded");
        QTest::newRow("nulls are absent")
            << QByteArray(R"({"sqlcipherCompatibility":null,"legacy":null,"kdfIter":null})") << true
            << QByteArray("{}");
        QTest::newRow("unknown keys ignored") << QByteArray(R"({"cipher":"rc4","legacy":true})")
                                              << true << QByteArray(R"({"legacy":true})");
        QTest::newRow("legacy as text fails")
            << QByteArray(R"({"legacy":"yes","kdfIter":2})") << false << QByteArray();
        QTest::newRow("fractional kdf fails")
            << QByteArray(R"({"kdfIter":1.5})") << false << QByteArray();
        QTest::newRow("number as text fails")
            << QByteArray(R"({"kdfIter":"4000"})") << false << QByteArray();
        QTest::newRow("array fails") << QByteArray("[]") << false << QByteArray();
        QTest::newRow("empty text fails") << QByteArray() << false << QByteArray();
        QTest::newRow("broken fails") << QByteArray(R"({"kdfIter":)") << false << QByteArray();
    }

    void paramsJsonDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QByteArray, reencoded);
        const auto params = SQLiteCipherParams::fromJson(json);
        QCOMPARE(params.has_value(), decodes);
        if (params)
            QCOMPARE(params->toJson(), reencoded);
    }

    // --- cell texts ---

    void cellTexts_data()
    {
        QTest::addColumn<int>("storageClass");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("integer") << SQLITE_INTEGER << QByteArray("-42") << QByteArray("-42");
        QTest::newRow("real") << SQLITE_FLOAT << QByteArray("1.5") << QByteArray("1.5");
        QTest::newRow("text") << SQLITE_TEXT << QByteArray("h\xc3\xa9") << QByteArray("h\xc3\xa9");
        QTest::newRow("text with zero byte kept whole")
            << SQLITE_TEXT << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
        QTest::newRow("ill-formed text")
            << SQLITE_TEXT << QByteArray("a\xff") << QByteArray("a\xef\xbf\xbd");
        QTest::newRow("empty text") << SQLITE_TEXT << QByteArray("") << QByteArray("");
        QTest::newRow("blob that is text") << SQLITE_BLOB << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("blob with zero byte")
            << SQLITE_BLOB << QByteArray("ab\0\xff", 4) << QByteArray("0x616200ff");
        QTest::newRow("binary blob")
            << SQLITE_BLOB << QByteArray("\x89PNG") << QByteArray("0x89504e47");
        QTest::newRow("empty blob") << SQLITE_BLOB << QByteArray() << QByteArray("");
    }

    void cellTexts()
    {
        QFETCH(int, storageClass);
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, expected);
        const auto text = sqliteCellText(storageClass, raw.isNull() ? nullptr : raw.constData(),
                                         int(raw.size()));
        QVERIFY(text.has_value());
        QCOMPARE(*text, expected);
    }

    void nullCellHasNoText()
    {
        QCOMPARE(sqliteCellText(SQLITE_NULL, nullptr, 0), std::nullopt);
        QCOMPARE(sqliteCellText(SQLITE_NULL, "x", 1), std::nullopt);
        QCOMPARE(hexString(QByteArray("\x00\xff", 2)), QByteArray("00ff"));
    }
};

VANTOREL_TEST_MAIN(SQLiteTest)
#include "tst_sqlite.moc"
