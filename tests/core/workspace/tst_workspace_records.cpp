/*
 * Checks the small value types a workspace tab is described by: the title made from a table's
 * filter, the equality and hash of tab kinds, and the parsing of composer modes. Nearly all cases
 * are rows of data tables that give an input and the exact expected result, with no workspace or
 * database behind them. Equality matters beyond this test, as a kind can serve as the key of a
 * QHash, so equal kinds must hash alike.
 */
#include "fixtures/TestSupport.h"

#include "core/workspace/ComposerMode.h"
#include "core/workspace/WorkspaceTab.h"

using namespace vantorel;
using Kind = WorkspaceTab::Kind;

// These types appear as columns in the data tables below and need a metatype for that.
Q_DECLARE_METATYPE(QList<FilterClause>)
Q_DECLARE_METATYPE(WorkspaceTab::Kind)
Q_DECLARE_METATYPE(std::optional<ComposerMode>)

namespace {

// Leaves the connector and the clause's id at what a new clause comes with. Rows that need another
// connector or id set it afterwards.
FilterClause clause(const QString &column, FilterOperator op, const QString &value,
                    bool anyColumn = false)
{
    FilterClause c;
    c.column = column;
    c.op = op;
    c.value = value;
    c.isAnyColumn = anyColumn;
    return c;
}

CompositeFilter filterOf(QList<FilterClause> clauses)
{
    return CompositeFilter {std::move(clauses)};
}

} // namespace

class WorkspaceRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the shape of the title: the bare table name without a clause, the clause written out
    // when there is one, and only a number for the three-clause case.
    void tableDataTitle_data()
    {
        QTest::addColumn<QList<FilterClause>>("clauses");
        QTest::addColumn<QString>("title");

        const auto eq = FilterOperator::equal;
        QTest::newRow("no clause") << QList<FilterClause> {} << QStringLiteral("orders");
        QTest::newRow("one clause")
            << QList<FilterClause> {clause(QStringLiteral("status"), eq, QStringLiteral("paid"))}
            << QStringLiteral("orders (status = paid)");
        // For a clause on any column the word "any" replaces the column's name, even when a name
        // is still set. An empty value shows as "?" so that the title does not end in nothing.
        QTest::newRow("any column, empty value") << QList<FilterClause> {clause(
            QStringLiteral("ignored"), FilterOperator::contains, QString(), true)}
                                                 << QStringLiteral("orders (any contains ?)");
        // The lambda is called on the spot, because the connector has to be set after the clause
        // is built. With a single clause there is nothing to connect, so it must not show in the
        // title.
        QTest::newRow("connector plays no part") << [] {
            FilterClause c
                = clause(QStringLiteral("id"), FilterOperator::greaterEq, QStringLiteral("10"));
            c.connector = FilterConnector::or_;
            return QList<FilterClause> {c};
        }() << QStringLiteral("orders (id >= 10)");
        QTest::newRow("three clauses")
            << QList<FilterClause> {clause(QStringLiteral("a"), eq, QStringLiteral("1")),
                                    clause(QStringLiteral("b"), eq, QStringLiteral("2")),
                                    clause(QStringLiteral("c"), eq, QStringLiteral("3"))}
            << QStringLiteral("orders (3 filters)");
        // 24 characters is the longest value that is shown whole.
        QTest::newRow("24 characters whole")
            << QList<FilterClause> {clause(QStringLiteral("note"), eq, QString(24, u'x'))}
            << QStringLiteral("orders (note = %1)").arg(QString(24, u'x'));
        // One character more and the value is cut to its first 21, here a to u, followed by the
        // ellipsis.
        QTest::newRow("25 characters cut")
            << QList<FilterClause> {clause(QStringLiteral("note"), eq,
                                           QStringLiteral("abcdefghijklmnopqrstuvwxy"))}
            << QStringLiteral("orders (note = abcdefghijklmnopqrstu…)");
        // é as e and a combining acute accent: two code units, one character.
        const QString accented = QStringLiteral("e\u0301");
        // Lengths are counted in characters as a reader sees them. 25 letters are 50 code units
        // here, and the cut keeps 21 letters, or 42 units. Cutting after 21 units would part the
        // last e from its accent.
        QTest::newRow("accented letters cut between characters")
            << QList<FilterClause> {clause(QStringLiteral("name"), eq, accented.repeated(25))}
            << QStringLiteral("orders (name = %1…)").arg(accented.repeated(21));
        // 48 code units but only 24 characters, so nothing is cut. A limit that went by
        // QString::size() would shorten this one.
        QTest::newRow("24 accented letters whole")
            << QList<FilterClause> {clause(QStringLiteral("name"), eq, accented.repeated(24))}
            << QStringLiteral("orders (name = %1)").arg(accented.repeated(24));
        // A family emoji: several code points joined into one character.
        const QString family = QStringLiteral("👨‍👩‍👧");
        // One family is eight UTF-16 code units: three emoji of two units each and two joiners.
        // The cut must keep 21 whole families, since one split inside would show as different
        // people.
        QTest::newRow("emoji cut between characters")
            << QList<FilterClause> {clause(QStringLiteral("tag"), eq, family.repeated(30))}
            << QStringLiteral("orders (tag = %1…)").arg(family.repeated(21));
        // The operator takes no operand, so a value left over from an earlier operator must not
        // appear in the title.
        QTest::newRow("IS NULL hides its value") << QList<FilterClause> {clause(
            QStringLiteral("deleted_at"), FilterOperator::isNull, QStringLiteral("left over"))}
                                                 << QStringLiteral("orders (deleted_at IS NULL)");
        QTest::newRow("IS NOT NULL hides its value") << QList<FilterClause> {clause(
            QStringLiteral("x"), FilterOperator::isNotNull, QStringLiteral("left over"), true)}
                                                     << QStringLiteral("orders (any IS NOT NULL)");
        // The value is shown as typed; the title adds no brackets around the list.
        QTest::newRow("operator label is its raw text") << QList<FilterClause> {clause(
            QStringLiteral("id"), FilterOperator::notInList, QStringLiteral("1,2"))}
                                                        << QStringLiteral("orders (id NOT IN 1,2)");
    }

    void tableDataTitle()
    {
        QFETCH(QList<FilterClause>, clauses);
        QFETCH(QString, title);
        QCOMPARE(WorkspaceTab::tableDataTitle(QStringLiteral("orders"), clauses), title);
    }

    // Each row gives two kinds and whether they count as the same tab content. Rows marked equal
    // are also used to check the hash.
    void kindEquality_data()
    {
        QTest::addColumn<Kind>("a");
        QTest::addColumn<Kind>("b");
        QTest::addColumn<bool>("equal");

        const QString s = QStringLiteral("public");
        const QString t = QStringLiteral("orders");
        const QUuid board = QUuid::createUuid();
        const FilterClause paid
            = clause(QStringLiteral("status"), FilterOperator::equal, QStringLiteral("paid"));
        // Same column, operator and value as paid, but a different id. This pair shows whether the
        // id takes part in the comparison.
        FilterClause paidAgain = paid;
        paidAgain.id = QUuid::createUuid();

        QTest::newRow("sql kinds") << Kind::sql() << Kind::sql() << true;
        QTest::newRow("same board") << Kind::board(board) << Kind::board(board) << true;
        QTest::newRow("other board")
            << Kind::board(board) << Kind::board(QUuid::createUuid()) << false;
        // Leaving the filter out and passing one without clauses mean the same.
        QTest::newRow("unfiltered tables")
            << Kind::tableData(s, t) << Kind::tableData(s, t, filterOf({})) << true;
        QTest::newRow("unfiltered vs one clause")
            << Kind::tableData(s, t) << Kind::tableData(s, t, filterOf({paid})) << false;
        QTest::newRow("same clause") << Kind::tableData(s, t, filterOf({paid}))
                                     << Kind::tableData(s, t, filterOf({paid})) << true;
        // The id counts, so two filters that read alike are still different kinds. Filtered tabs
        // opened separately with new clauses therefore never compare equal.
        QTest::newRow("clauses differing only by id")
            << Kind::tableData(s, t, filterOf({paid}))
            << Kind::tableData(s, t, filterOf({paidAgain})) << false;
        QTest::newRow("clause order counts")
            << Kind::tableData(s, t, filterOf({paid, paidAgain}))
            << Kind::tableData(s, t, filterOf({paidAgain, paid})) << false;
        QTest::newRow("other schema")
            << Kind::tableData(s, t) << Kind::tableData(QStringLiteral("sales"), t) << false;
        QTest::newRow("structure vs data")
            << Kind::tableStructure(s, t) << Kind::tableData(s, t) << false;
        QTest::newRow("same structure")
            << Kind::tableStructure(s, t) << Kind::tableStructure(s, t) << true;
        // The case itself must be compared. Going by the contents alone, a board with a null id
        // could pass for a kind that has no id at all.
        QTest::newRow("sql vs board of null id") << Kind::sql() << Kind::board(QUuid()) << false;
    }

    void kindEquality()
    {
        QFETCH(Kind, a);
        QFETCH(Kind, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Only equal kinds must have equal hashes; different ones may collide, so nothing is asked
        // of them. Both calls use the same seed, as hashes with different seeds cannot be
        // compared.
        if (equal)
            QCOMPARE(qHash(a, 7), qHash(b, 7));
    }

    void equalKindsKeyOneEntry()
    {
        const QUuid board = QUuid::createUuid();
        QHash<Kind, int> tabs;
        tabs.insert(Kind::sql(), 1);
        tabs.insert(Kind::tableData(QStringLiteral("public"), QStringLiteral("orders")), 2);
        tabs.insert(Kind::board(board), 3);
        tabs.insert(Kind::tableStructure(QStringLiteral("public"), QStringLiteral("orders")), 4);

        // QHash::insert replaces the value when an equal key is present. Six inserts therefore
        // leave four entries, with 5 and 6 in place of 1 and 3.
        tabs.insert(Kind::sql(), 5);
        tabs.insert(Kind::board(board), 6);
        QCOMPARE(tabs.size(), 4);
        QCOMPARE(tabs.value(Kind::sql()), 5);
        QCOMPARE(tabs.value(Kind::board(board)), 6);
        QCOMPARE(tabs.value(Kind::tableData(QStringLiteral("public"), QStringLiteral("orders"))),
                 2);
        // Schema and table are swapped here. The two names must be compared each in its own place
        // and not as an unordered pair.
        QVERIFY(
            !tabs.contains(Kind::tableData(QStringLiteral("orders"), QStringLiteral("public"))));
    }

    // Only the exact raw text is recognised. Case is not folded, blanks are not trimmed, and
    // anything else, the empty text included, gives no mode instead of a default.
    void composerModeFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<ComposerMode>>("mode");
        QTest::newRow("ask") << QStringLiteral("ask") << std::optional(ComposerMode::ask);
        QTest::newRow("sql") << QStringLiteral("sql") << std::optional(ComposerMode::sql);
        QTest::newRow("capitalised") << QStringLiteral("Ask") << std::optional<ComposerMode>();
        QTest::newRow("upper case") << QStringLiteral("SQL") << std::optional<ComposerMode>();
        QTest::newRow("empty") << QString() << std::optional<ComposerMode>();
        QTest::newRow("padded") << QStringLiteral(" ask") << std::optional<ComposerMode>();
    }

    void composerModeFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<ComposerMode>, mode);
        // The namespace has to be written out, because inside the class the plain name finds the
        // test slot of the same name and hides the function.
        QCOMPARE(vantorel::composerModeFromRawValue(raw), mode);
    }

    void composerModesRoundTripInOrder()
    {
        // The order of the list is part of the check, and the loop after it takes each mode to its
        // raw text and back, so a mode without a matching parse would fail.
        QCOMPARE(allComposerModes(), (QList<ComposerMode> {ComposerMode::ask, ComposerMode::sql}));
        for (ComposerMode mode : allComposerModes())
            QCOMPARE(vantorel::composerModeFromRawValue(rawValue(mode)), std::optional(mode));
    }
};

VANTOREL_TEST_MAIN(WorkspaceRecordsTest)
#include "tst_workspace_records.moc"
