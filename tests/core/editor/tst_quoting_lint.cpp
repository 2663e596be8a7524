/*
 * Runs the strict quoting check over short SQL texts and small hand-built catalogues, then
 * compares the ranges, fixes and messages that come back. A data row names its catalogue and
 * carries its SQL; storeNamed turns the name into a filled store, and markedText splits marked SQL
 * into plain text and expected ranges. The remaining tests take one store through idle, loading,
 * failed and loaded relations, keep a single lint object across refreshes, and read the setting
 * that turns the check on.
 */
#include "FilledStore.h"
#include "fixtures/TestSupport.h"

#include "core/database/MySQLDialect.h"
#include "core/editor/StrictQuoting.h"
#include "core/platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<TextRange>)

namespace {

using test::relationInfo;

// Both lists are wrapped as loaded because the check stays silent until the relations are.
SchemaTopLevel snapshotOf(QList<RelationInfo> relations)
{
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}, {2, u"sales"_s, {}}});
    top.relations = Loaded<QList<RelationInfo>>::loaded(std::move(relations));
    return top;
}

// PostgreSQL names that only quotes reach, beside plain ones.
SchemaTopLevel mixedCase()
{
    // Several rows exist for one case each: Items and ITEMS differ by schema, Counter is a
    // sequence, and Stats sits beside a sequence called stats.
    return snapshotOf({
        relationInfo(1, u"public"_s, u"Users"_s),
        relationInfo(2, u"public"_s, u"orders"_s),
        relationInfo(3, u"public"_s, u"Items"_s),
        relationInfo(4, u"sales"_s, u"ITEMS"_s),
        relationInfo(5, u"public"_s, u"Counter"_s, RelationKind::sequence),
        relationInfo(6, u"public"_s, u"Audit Log"_s),
        relationInfo(7, u"public"_s, u"Stats"_s),
        relationInfo(8, u"public"_s, u"stats"_s, RelationKind::sequence),
    });
}

// A name that matches neither branch, such as the empty string in the data rows, gets the
// mixedCase catalogue. A misspelt catalogue name would therefore run against that one without
// complaint.
std::unique_ptr<test::FilledStore> storeNamed(const QString &name)
{
    if (name == u"users and Users") {
        return std::make_unique<test::FilledStore>(snapshotOf(
            {relationInfo(1, u"public"_s, u"users"_s), relationInfo(2, u"public"_s, u"Users"_s)}));
    }
    // Here condition is stored in lower case, so it is the reserved word and not the spelling that
    // calls for quotes.
    if (name == u"mysql") {
        return std::make_unique<test::FilledStore>(
            snapshotOf({relationInfo(1, u"shop"_s, u"condition"_s),
                        relationInfo(2, u"shop"_s, u"Users"_s)}),
            std::make_shared<MySQLDialect>());
    }
    return std::make_unique<test::FilledStore>(mixedCase());
}

// The text with each flagged word between « and », and the ranges of those words.
std::pair<QString, QList<TextRange>> markedText(QString marked)
{
    QList<TextRange> ranges;
    // The opening mark is removed before the closing one is sought, so both offsets count in the
    // unmarked text. For "SELECT * FROM «users»" the first is found at 14, the second then at 19,
    // giving {14, 5}. Later marks lie further right and leave earlier ranges valid. Each « needs a
    // » after it, or the length comes out negative.
    for (qsizetype open = marked.indexOf(u'«'); open >= 0; open = marked.indexOf(u'«')) {
        marked.remove(open, 1);
        const qsizetype close = marked.indexOf(u'»', open);
        marked.remove(close, 1);
        ranges.append({open, close - open});
    }
    return {marked, ranges};
}

} // namespace

namespace vantorel {

// QCOMPARE finds this by argument-dependent lookup, so it has to sit in the namespace of
// TextRange. The returned buffer is freed by QtTest.
char *toString(const TextRange &range)
{
    return QTest::toString(u"{%1, %2}"_s.arg(range.location).arg(range.length));
}

} // namespace vantorel

class TestQuotingLint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flagged_data();
    void flagged();
    void diagnosticTexts_data();
    void diagnosticTexts();
    void nothingUntilRelationsLoad();
    void aKeptLintFollowsTheRelations();
    void switchIsOnUntilWritten();
};

// A row without marks expects no diagnostic, so its fix is compared only if one turns up
// unexpectedly.
void TestQuotingLint::flagged_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("fix");

    const QString users = u"\"Users\""_s;
    QTest::newRow("lower case") << "" << u"SELECT * FROM «users»"_s << users;
    QTest::newRow("upper case") << "" << u"select * from «USERS» u"_s << users;
    // Unquoted, the server folds it to users, which names nothing.
    QTest::newRow("the stored spelling unquoted") << "" << u"SELECT * FROM «Users»"_s << users;
    // The plain table orders stays unmarked because its lower-case name is reached without quotes.
    QTest::newRow("every place a relation is named")
        << ""
        << u"UPDATE «users» SET a = 1; INSERT INTO «users» VALUES (1);\n"
           "DELETE FROM ONLY «users»; TRUNCATE «users»;\n"
           "SELECT * FROM orders o JOIN «users» u ON true;\n"
           "CREATE TABLE «users» (id int REFERENCES «users»)"_s
        << users;
    QTest::newRow("quoted") << "" << u"SELECT * FROM \"Users\""_s << users;
    // The relation itself is quoted, which leaves users as qualifier, column and alias; none of
    // those places names a relation.
    QTest::newRow("columns and aliases spelled like the table")
        << "" << u"SELECT users.id, users FROM \"Users\" users WHERE users = 1 ORDER BY Users"_s
        << users;
    QTest::newRow("qualified names")
        << "" << u"SELECT * FROM public.users; SELECT users.id FROM public.Users"_s << users;
    QTest::newRow("strings and comments")
        << "" << u"SELECT 'FROM users' -- FROM users\n/* JOIN users */ FROM orders"_s << users;
    QTest::newRow("a sequence is never matched") << "" << u"SELECT * FROM counter"_s << users;
    // STATS folds to stats, which exists as a sequence, so the table Stats is not offered.
    QTest::newRow("a word that reaches a sequence") << "" << u"SELECT * FROM STATS"_s << users;
    // The text reads as a relation audit with the alias log, and neither word matches "Audit Log".
    QTest::newRow("a name with a space falls apart") << "" << u"SELECT * FROM audit log"_s << users;
    // Both public.Items and sales.ITEMS match items, yet one diagnostic is expected, with the
    // spelling from public.
    QTest::newRow("the first of two schemas wins")
        << "" << u"SELECT * FROM «items»"_s << u"\"Items\""_s;
    QTest::newRow("a plain table reached by folding")
        << "users and Users" << u"SELECT * FROM users"_s << users;
    QTest::newRow("upper case still folds onto the plain table")
        << "users and Users" << u"SELECT * FROM USERS JOIN Users ON true"_s << users;
    QTest::newRow("MySQL reserved word in another case")
        << "mysql" << u"SELECT * FROM «Condition»"_s << u"`condition`"_s;
    QTest::newRow("MySQL exact spelling")
        << "mysql" << u"SELECT * FROM condition"_s << u"`condition`"_s;
    // Users differs from users by case alone, which is not reported on MySQL.
    QTest::newRow("MySQL does not fold") << "mysql" << u"SELECT * FROM users"_s << u""_s;
}

void TestQuotingLint::flagged()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, marked);
    QFETCH(QString, fix);
    const auto store = storeNamed(catalogue);
    const auto [text, ranges] = markedText(marked);
    QList<TextRange> got;
    // The fix is checked per diagnostic and the ranges afterwards, so a missing, extra or
    // misplaced diagnostic fails the last comparison.
    for (const SQLDiagnostic &diagnostic : checkStrictQuoting(text, store->store())) {
        got.append(diagnostic.range);
        QCOMPARE(diagnostic.fix, fix);
    }
    QCOMPARE(got, ranges);
}

void TestQuotingLint::diagnosticTexts_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("message");

    QTest::newRow("PostgreSQL")
        << "" << u"SELECT * FROM users"_s << u"\"Users\""_s
        << u"Identifier \"Users\" must be quoted to refer to this object on PostgreSQL."_s;
    QTest::newRow("MySQL") << "mysql" << u"SELECT * FROM CONDITION"_s << u"`condition`"_s
                           << u"Identifier `condition` must be quoted to refer to this object "
                              "on MySQL."_s;
}

void TestQuotingLint::diagnosticTexts()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, text);
    QFETCH(QString, fix);
    QFETCH(QString, message);
    const auto store = storeNamed(catalogue);
    // The prefix "SELECT * FROM " is 14 characters long and the flagged word runs to the end:
    // users gives {14, 5}, CONDITION gives {14, 9}. A new row has to keep that shape.
    const SQLDiagnostic expected {{14, text.size() - 14},
                                  SQLDiagnostic::Severity::warning,
                                  message,
                                  fix,
                                  u"Replace with "_s + fix};
    QCOMPARE(checkStrictQuoting(text, store->store()), QList<SQLDiagnostic> {expected});
}

void TestQuotingLint::nothingUntilRelationsLoad()
{
    const QString text = u"SELECT * FROM users"_s;
    auto provider = std::make_shared<test::FakeSchemaProvider>();
    provider->setTopLevel(mixedCase());
    SchemaIndexStore store(provider, std::make_shared<PostgresDialect>());
    // Filling the provider does not fill the store; it stays idle until the first refresh.
    QVERIFY(store.relations().isIdle());
    QVERIFY(checkStrictQuoting(text, store).isEmpty());

    for (const auto &state : {Loaded<QList<RelationInfo>>::loading(),
                              Loaded<QList<RelationInfo>>::failed(u"permission denied"_s)}) {
        SchemaTopLevel top = mixedCase();
        top.relations = state;
        provider->setTopLevel(top);
        store.refresh();
        QTRY_VERIFY(!store.isRefreshing());
        // Confirms that the state reached the store, so the empty result below belongs to it and
        // not to an earlier one.
        QCOMPARE(store.relations().state(), state.state());
        QVERIFY(checkStrictQuoting(text, store).isEmpty());
    }

    // The same text and store now yield a fix, which shows that the empty results came from the
    // relation state.
    provider->setTopLevel(mixedCase());
    store.refresh();
    QTRY_VERIFY(!store.isRefreshing());
    const QList<SQLDiagnostic> found = checkStrictQuoting(text, store);
    QVERIFY(!found.isEmpty());
    QCOMPARE(found.first().fix, u"\"Users\""_s);
}

void TestQuotingLint::aKeptLintFollowsTheRelations()
{
    test::FilledStore filled(mixedCase());
    StrictQuotingLint lint(filled.get());
    const QString text = u"SELECT * FROM users"_s;
    // value(0) on an empty list gives a default diagnostic, so a missing result fails the
    // comparison instead of reading past the end.
    QCOMPARE(lint.check(text).value(0).fix, u"\"Users\""_s);

    // The table is renamed to users: the word now reaches it.
    SchemaTopLevel renamed = mixedCase();
    // Index 0 is Users, the first row of mixedCase, so the order there matters here.
    QList<RelationInfo> relations = *renamed.relations.value();
    relations[0].name = u"users"_s;
    renamed.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    filled.provider().setTopLevel(renamed);
    filled.refresh();
    QVERIFY(lint.check(text).isEmpty());

    filled.provider().setTopLevel(mixedCase());
    filled.refresh();
    QCOMPARE(lint.check(text).value(0).fix, u"\"Users\""_s);
}

void TestQuotingLint::switchIsOnUntilWritten()
{
    // The new directory holds no settings file yet, so the first read sees the default.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    QVERIFY(strictQuotingEnabled(defaults));
    defaults.setValue(u"sql.strictIdentifierQuoting"_s, false);
    QVERIFY(!strictQuotingEnabled(defaults));
    defaults.setValue(u"sql.strictIdentifierQuoting"_s, true);
    QVERIFY(strictQuotingEnabled(defaults));
}

VANTOREL_TEST_MAIN(TestQuotingLint)
#include "tst_quoting_lint.moc"
