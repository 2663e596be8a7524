/*
 * Checks the rules behind the connection form: when the values signal a change, how the encryption
 * bindings write one cipher parameter at a time, what choosing an SQLite file does to the name,
 * path and encryption switch, and two display texts. Most tests come in pairs, where a _data slot
 * fills a table and the slot of the same name runs once per row. The bindings and form parts work
 * on a ConnectionFormValues that the test owns, so results are read back from there. The tests
 * share one temporary directory, so a file made for one row is still there for the next.
 */
#include "core/connections/ConnectionFormRules.h"
#include "core/connections/DriverCardContent.h"
#include "core/connections/SQLiteEncryptionBindings.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {
using OptInt = std::optional<qint64>;
using OptBool = std::optional<bool>;
} // namespace

// Qt Test keeps column values by meta type, so both optional types are declared before addColumn
// and QFETCH use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(OptBool)

class TestConnectionForm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty string if the file can't be opened, which callers check. Opening for
    // writing empties an existing file, and the bytes are flushed when the QFile goes out of
    // scope, before the caller uses the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

    // The bindings hold the pointer they are given, so values must outlive the returned parts.
    // With encryption set to false, parts.encryption is left as it was constructed, which stands
    // for a form without encryption settings.
    static ConnectionFormParts sqliteParts(ConnectionFormValues *values, bool encryption = true)
    {
        ConnectionFormParts parts;
        parts.bindsEngine = true;
        parts.bindsFilePath = true;
        if (encryption)
            parts.encryption = SQLiteEncryptionBindings {values, QString()};
        return parts;
    }

private Q_SLOTS:
    void valuesSignalOnlyRealChanges()
    {
        ConnectionFormValues values;
        QSignalSpy name(&values, &ConnectionFormValues::nameChanged);
        QSignalSpy params(&values, &ConnectionFormValues::sqliteParamsChanged);
        QSignalSpy group(&values, &ConnectionFormValues::selectedGroupIDChanged);
        // Each property is first given a value that must stay silent or be counted once: the same
        // name twice, then default parameters and an empty group on a fresh object. Only the first
        // name, the 64000 and the new group id are real changes, so each spy ends at 1.
        values.setName(QStringLiteral("prod"));
        values.setName(QStringLiteral("prod"));
        values.setSqliteParams(SQLiteCipherParams {});
        values.setSqliteParams(SQLiteCipherParams {std::nullopt, std::nullopt, 64000});
        values.setSelectedGroupID(std::nullopt);
        values.setSelectedGroupID(QUuid::createUuid());
        QCOMPARE(name.size(), 1);
        QCOMPARE(params.size(), 1);
        QCOMPARE(group.size(), 1);
    }

    void compatibilityWritesKeepTheOtherParameters_data()
    {
        QTest::addColumn<OptInt>("stored");
        QTest::addColumn<qint64>("tag");
        QTest::addColumn<OptInt>("expected");
        // Tag 0 stands for the default and is stored as no value, so a stored 3 becomes empty.
        // Choosing 4 outright stores 4, even though the default is also labelled 4.
        QTest::newRow("Default (4) stores none") << OptInt(3) << qint64(0) << OptInt();
        QTest::newRow("4 stores 4") << OptInt() << qint64(4) << OptInt(4);
        QTest::newRow("1 over a stored 7") << OptInt(7) << qint64(1) << OptInt(1);
    }

    void compatibilityWritesKeepTheOtherParameters()
    {
        QFETCH(OptInt, stored);
        QFETCH(qint64, tag);
        QFETCH(OptInt, expected);
        ConnectionFormValues values;
        // The other two parameters get values of their own, so a write that rebuilt the whole
        // struct instead of changing one field would fail the last comparison.
        values.setSqliteParams({stored, true, 256000});
        const SQLiteEncryptionBindings b {&values, QString()};
        // No stored value reads as tag 0, while a stored 7 reads as 7 until it is overwritten.
        QCOMPARE(b.compatibilityTag(), stored.value_or(0));
        b.setCompatibilityTag(tag);
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {expected, true, 256000}));
    }

    void legacyStoresTrueOrNothing_data()
    {
        QTest::addColumn<OptBool>("stored");
        QTest::addColumn<bool>("readsOn");
        QTest::addColumn<bool>("write");
        QTest::addColumn<OptBool>("expected");
        // A two-way switch sits on a field with three states. On stores true and off clears the
        // field, so a stored false reads as off and becomes empty once off is written.
        QTest::newRow("on stores true") << OptBool() << false << true << OptBool(true);
        QTest::newRow("off stores none, not false") << OptBool(true) << true << false << OptBool();
        QTest::newRow("a stored false reads off") << OptBool(false) << false << false << OptBool();
    }

    void legacyStoresTrueOrNothing()
    {
        QFETCH(OptBool, stored);
        QFETCH(bool, readsOn);
        QFETCH(bool, write);
        QFETCH(OptBool, expected);
        ConnectionFormValues values;
        values.setSqliteParams({2, stored, 4000});
        const SQLiteEncryptionBindings b {&values, QString()};
        QCOMPARE(b.legacyOn(), readsOn);
        b.setLegacyOn(write);
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {2, expected, 4000}));
    }

    void keyFileBoxShowsTheLastComponent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << QStringLiteral("No key file selected");
        QTest::newRow("path") << QStringLiteral("/home/u/keys/db.key") << QStringLiteral("db.key");
        // The shown text is whatever follows the last slash, and the slash inside the closing tag
        // counts too: "/k/<b>x</b>.key" gives "b>.key".
        QTest::newRow("markup") << QStringLiteral("/k/<b>x</b>.key") << QStringLiteral("b>.key");
    }

    void keyFileBoxShowsTheLastComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(SQLiteEncryptionBindings::keyFileBoxText(path), shown);
    }

    void chosenFileNamesANamelessConnection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // Only the last extension is dropped, so "a.b.sqlite" gives "a.b".
        QTest::newRow("blank") << QString() << QStringLiteral("a.b.sqlite")
                               << QStringLiteral("a.b");
        QTest::newRow("spaces and tabs")
            << QStringLiteral(" \t ") << QStringLiteral("a.b.sqlite") << QStringLiteral("a.b");
        // A typed name is kept exactly, with its outer spaces, because it holds more than spaces
        // and tabs.
        QTest::newRow("typed name stays")
            << QStringLiteral(" Mine ") << QStringLiteral("a.b.sqlite") << QStringLiteral(" Mine ");
        QTest::newRow("no extension")
            << QString() << QStringLiteral("chinook") << QStringLiteral("chinook");
        // Nothing stands before the only dot, so the whole file name is used rather than an empty
        // one.
        QTest::newRow("hidden file")
            << QString() << QStringLiteral(".data") << QStringLiteral(".data");
        QTest::newRow("a line break is not blank")
            << QStringLiteral("\n") << QStringLiteral("x.db") << QStringLiteral("\n");
    }

    void chosenFileNamesANamelessConnection()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        ConnectionFormValues values;
        values.setName(name);
        // No file is created at this path; the suggested name comes from the path's text alone.
        const QString path = m_dir.filePath(file);
        ConnectionFormRules::applyChosenSQLiteFile(values, sqliteParts(&values), path);
        QCOMPARE(values.name(), expected);
        QCOMPARE(values.filePath(), path);
    }

    void chosenFilePathIsKeptOnlyWhenBound()
    {
        ConnectionFormValues values;
        values.setFilePath(QStringLiteral("/old.db"));
        ConnectionFormParts parts = sqliteParts(&values);
        // Without a bound path the old one stays, yet the file still names the connection, so the
        // two effects don't depend on each other.
        parts.bindsFilePath = false;
        ConnectionFormRules::applyChosenSQLiteFile(values, parts, m_dir.filePath("new.sqlite"));
        QCOMPARE(values.filePath(), QStringLiteral("/old.db"));
        QCOMPARE(values.name(), QStringLiteral("new"));
    }

    void encryptedFileSwitchesEncryptionOnAndNothingSwitchesItOff_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("withForm");
        QTest::addColumn<bool>("after");
        QTest::newRow("encrypted file, off") << "encrypted" << false << true << true;
        // Without encryption bindings the switch stays off, even for a file that is encrypted.
        QTest::newRow("encrypted file, no form") << "encrypted" << false << false << false;
        QTest::newRow("plain file, off") << "plain" << false << true << false;
        // The rows that start on show that the switch only moves one way: a plain, empty,
        // unreadable or missing file leaves it on.
        QTest::newRow("plain file, on") << "plain" << true << true << true;
        QTest::newRow("empty file, on") << "empty" << true << true << true;
        QTest::newRow("random bytes, on") << "random" << true << true << true;
        QTest::newRow("missing path, on") << "missing" << true << true << true;
        QTest::newRow("missing path, off") << "missing" << false << true << false;
    }

    void encryptedFileSwitchesEncryptionOnAndNothingSwitchesItOff()
    {
        QFETCH(QString, kind);
        QFETCH(bool, before);
        QFETCH(bool, withForm);
        QFETCH(bool, after);
        const QString path = m_dir.filePath(kind + QStringLiteral(".sqlite"));
        // Two rows use the encrypted file and two the plain one, so each is made once and then
        // reused. The "missing" kind matches no branch, so its path never exists.
        if (kind == u"encrypted" && !QFile::exists(path))
            QVERIFY(test::makeEncryptedSQLiteFile(path, QStringLiteral("s3cret")));
        if (kind == u"plain" && !QFile::exists(path))
            QVERIFY(test::makeSQLiteFile(path, {QStringLiteral("CREATE TABLE t (x)")}));
        if (kind == u"empty")
            QVERIFY(!write(QStringLiteral("empty.sqlite"), {}).isEmpty());
        if (kind == u"random")
            QVERIFY(!write(QStringLiteral("random.sqlite"), QByteArray::fromHex("8f03c2a9e1"))
                         .isEmpty());
        ConnectionFormValues values;
        values.setSqliteEncrypted(before);
        ConnectionFormRules::applyChosenSQLiteFile(values, sqliteParts(&values, withForm), path);
        QCOMPARE(values.sqliteEncrypted(), after);
    }

    void tablePlusTitle_data()
    {
        QTest::addColumn<OptInt>("count");
        QTest::addColumn<QString>("title");
        // An absent count and a count of 0 share the title without a number, and 1 takes the
        // singular.
        QTest::newRow("absent") << OptInt() << "Import from TablePlus";
        QTest::newRow("0") << OptInt(0) << "Import from TablePlus";
        QTest::newRow("1") << OptInt(1) << "Import 1 connection from TablePlus";
        QTest::newRow("2") << OptInt(2) << "Import 2 connections from TablePlus";
    }

    void tablePlusTitle()
    {
        QFETCH(OptInt, count);
        QFETCH(QString, title);
        QCOMPARE(DriverCardContent::tablePlusTitle(count), title);
    }
};

VANTOREL_TEST_MAIN(TestConnectionForm)
#include "tst_connection_form.moc"
