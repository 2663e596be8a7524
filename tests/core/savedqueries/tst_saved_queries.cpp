/*
 * Checks the search, rename, validation, save and delete rules for saved queries against a
 * SavedQueryStore that each test run creates for itself. The functions ending in _data build
 * tables of rows; the function of the same name then runs once per row and reads its columns with
 * QFETCH. The editing calls work on the store's context, and results are read back through a
 * fetch, an observer or a second container opened on the same file. Failures are compared by
 * message text, so rewording a message means changing the expected text here.
 */
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TestSupport.h"

#include "core/editor/SavedQueryEditing.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/FetchObserver.h"

#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
namespace E = SavedQueryEditing;

namespace {

// The two ids differ only in their first group. Rows stored under kOther show that lists and
// shortcut checks stop at one connection.
const QUuid kConnection
    = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kOther = QUuid::fromString(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QStringList namesOf(const QList<SavedQuery *> &queries)
{
    QStringList names;
    for (const SavedQuery *q : queries)
        names.append(q->name());
    return names;
}

// The connection filter and the sort order come from queriesOf, so a test that calls this checks
// them too instead of imposing its own.
QList<SavedQuery *> fetchQueries(ModelContext &context, const QUuid &connection = kConnection)
{
    return context.fetch<SavedQuery>(E::queriesOf(connection));
}

} // namespace

class SavedQueriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSearchFilters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        // Listed by latest change, not in the order the test adds them, because filtering must
        // keep the order of the list it is given.
        const QStringList all {QStringLiteral("Newest"), QStringLiteral("Active users"),
                               QStringLiteral("Oldest")};
        QTest::newRow("empty") << QString() << all;
        // A search of nothing but whitespace has to act like the null string above and keep all
        // the queries.
        QTest::newRow("blanks") << QStringLiteral(" \t\n ") << all;
        // Only the SQL of "Active users" contains "select", and in lower case, so this match needs
        // a case-blind look at the SQL.
        QTest::newRow("SQL in another case")
            << QStringLiteral("SELECT") << QStringList {QStringLiteral("Active users")};
        // Trimmed and compared without case, this is found in the shortcut "act_users". "Active
        // users" has no underscore after "act" and must stay out.
        QTest::newRow("shortcut only")
            << QStringLiteral(" ACT_U ") << QStringList {QStringLiteral("Newest")};
        QTest::newRow("name") << QStringLiteral("old") << QStringList {QStringLiteral("Oldest")};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList();
    }

    void theSearchFilters()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        SavedQueryStore store;
        // The queries are added oldest first, at 30, 20 and 10 seconds ago. Insertion order is
        // thus the reverse of the expected order and cannot pass by accident.
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        store.add(kConnection, QStringLiteral("Oldest"), std::nullopt, QStringLiteral("update t"),
                  t0.addSecs(-30));
        store.add(kConnection, QStringLiteral("Active users"), std::nullopt,
                  QStringLiteral("select * from users"), t0.addSecs(-20));
        store.add(kConnection, QStringLiteral("Newest"), QStringLiteral("act_users"),
                  QStringLiteral("delete from t"), t0.addSecs(-10));
        // Its SQL contains "select" as well, so it would turn up in the "SELECT" row if the
        // connection filter let it through.
        store.add(kOther, QStringLiteral("Another connection's"), std::nullopt,
                  QStringLiteral("select 1"));
        const QList<SavedQuery *> queries = fetchQueries(store.context());
        QCOMPARE(queries.size(), 3); // newest change first, this connection only
        QCOMPARE(namesOf(E::filtered(queries, search)), names);
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("movesToTop");
        QTest::newRow("blank keeps name and date") << QStringLiteral("  \n") << "Second" << false;
        QTest::newRow("trimmed, moves to the top")
            << QStringLiteral("  Renamed ") << "Renamed" << true;
    }

    void renaming()
    {
        QFETCH(QString, draft);
        QFETCH(QString, name);
        QFETCH(bool, movesToTop);
        SavedQueryStore store;
        // "Second" is dated 60 seconds ago and "First" 50, so "First" leads the list until a
        // rename gives "Second" a current date.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-60);
        SavedQuery *second = store.add(kConnection, QStringLiteral("Second"), std::nullopt,
                                       QStringLiteral("select 2"), t0);
        store.add(kConnection, QStringLiteral("First"), std::nullopt, QStringLiteral("select 1"),
                  t0.addSecs(10));
        // The blank draft also returns nullopt: it is ignored without an error, not refused.
        QCOMPARE(E::commitRename(store.context(), *second, draft), std::nullopt);
        QCOMPARE(second->name(), name);
        // Comparing two booleans serves both rows. The blank draft must leave the date equal to
        // t0, the real rename must change it.
        QCOMPARE(second->updatedAt() == t0, !movesToTop);
        // A second container on the same file sees what was written to disk, not the objects held
        // by the first context.
        ModelContainer reopened(makeModelSchema(), ModelConfiguration::file(store.path()));
        const QList<SavedQuery *> stored = fetchQueries(reopened.mainContext());
        // After the blank draft "First" is still on top, so both sides are false; after the rename
        // "Renamed" leads and both are true.
        QCOMPARE(stored.first()->name() == name, movesToTop);
        QCOMPARE(namesOf(stored).contains(name), true);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("error");
        const QString form = QStringLiteral(
            "Shortcut must start with a letter and contain only a-z, 0-9, _ or -.");
        // The shortcut "1abc" is invalid too. Expecting the name message fixes the order of the
        // checks: name, then SQL (next row), then shortcut.
        QTest::newRow("blank name") << " "
                                    << "select 1"
                                    << "1abc"
                                    << "Name is required.";
        QTest::newRow("blank SQL") << "n"
                                   << " \n "
                                   << "1abc"
                                   << "SQL is empty.";
        QTest::newRow("digit first") << "n"
                                     << "select 1"
                                     << "1abc" << form;
        QTest::newRow("blank inside") << "n"
                                      << "select 1"
                                      << "a b" << form;
        // With the next row this marks the length limit: 41 characters are refused with the form
        // message, 40 are accepted.
        QTest::newRow("41 characters") << "n"
                                       << "select 1" << QString(41, QLatin1Char('a')) << form;
        QTest::newRow("40 characters") << "n"
                                       << "select 1" << QString(40, QLatin1Char('a')) << QString();
        QTest::newRow("a-b_c9") << "n"
                                << "select 1"
                                << "a-b_c9" << QString();
        QTest::newRow("unicode letter") << "n"
                                        << "select 1"
                                        << "ünits" << QString();
        // A blank shortcut means none was given, so the form rule does not apply to it.
        QTest::newRow("blank shortcut") << "n"
                                        << "select 1"
                                        << "  " << QString();
        // The shortcut is trimmed and lower-cased before the comparison, and the message quotes
        // that form, not the text typed.
        QTest::newRow("in use, any case")
            << "n"
            << "select 1"
            << " Taken "
            << "Shortcut \"taken\" is already used by another saved query for this connection.";
        QTest::newRow("used by another connection") << "n"
                                                    << "select 1"
                                                    << "elsewhere" << QString();
    }

    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, sql);
        QFETCH(QString, shortcut);
        QFETCH(QString, error);
        SavedQueryStore store;
        // Each connection starts with one query that has a shortcut, which the last two rows try
        // to reuse.
        store.add(kConnection, QStringLiteral("t"), QStringLiteral("taken"), QStringLiteral("s"));
        store.add(kOther, QStringLiteral("e"), QStringLiteral("elsewhere"), QStringLiteral("s"));
        const E::NewSavedQuery request {kConnection, name, shortcut, sql};
        const auto outcome = E::save(store.context(), request, fetchQueries(store.context()));
        if (!error.isEmpty()) {
            // The outcome holds either the error text or the saved query. std::get throws when it
            // holds the other one, so an unexpected success ends the test here.
            QCOMPARE(std::get<QString>(outcome), error);
            // Only the query added above is left, so a refused request has inserted nothing into
            // the context.
            QCOMPARE(fetchQueries(store.context()).size(), 1);
            return;
        }
        SavedQuery *saved = std::get<SavedQuery *>(outcome);
        QCOMPARE(saved->name(), name.trimmed());
        QCOMPARE(saved->sql(), sql.trimmed());
        QCOMPARE(saved->shortcut(), SavedQuery::normalizedShortcut(shortcut.trimmed()));
        QCOMPARE(saved->createdAt(), saved->updatedAt());
        QCOMPARE(saved->connectionID(), kConnection);
        // Saving commits by itself; the caller has nothing left to write.
        QVERIFY(!store.context().hasChanges());
    }

    void theSavedRecordIsTrimmed()
    {
        SavedQueryStore store;
        const auto outcome = E::save(store.context(),
                                     {kConnection, QStringLiteral("  Users "), QString(),
                                      QStringLiteral("\n select * from users ;\n ")},
                                     {});
        SavedQuery *saved = std::get<SavedQuery *>(outcome);
        QCOMPARE(saved->name(), QStringLiteral("Users"));
        // Only the outer whitespace goes. The semicolon and the blank before it belong to the SQL
        // and stay.
        QCOMPARE(saved->sql(), QStringLiteral("select * from users ;"));
        QCOMPARE(saved->shortcut(), std::nullopt);
    }

    // A save the store refuses undoes the query's own change: nothing looks saved that is not,
    // and another unsaved change in the shared context stays for its own save.
    void refusedSavesLeaveNothingPending_data()
    {
        // The value is both the kind of statement the store is told to refuse and the switch that
        // picks the matching edit below.
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("save") << QByteArray("INSERT");
        QTest::newRow("rename") << QByteArray("UPDATE");
        QTest::newRow("delete") << QByteArray("DELETE");
    }

    void refusedSavesLeaveNothingPending()
    {
        QFETCH(QByteArray, change);
        SavedQueryStore store;
        const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-60);
        SavedQuery *kept = store.add(kConnection, QStringLiteral("Kept"), std::nullopt,
                                     QStringLiteral("select 1"), then);
        FetchObserver observer(&store.context(), E::queriesOf(kConnection));
        // An unrelated pending change, made before the refused edit. Undoing the edit by rolling
        // back the whole context would lose it.
        auto *group = new ConnectionGroup(QStringLiteral("Unsaved elsewhere"), 0);
        store.context().insert(group);
        store.refuse(change.constData());
        std::optional<QString> failure;
        if (change == "INSERT") {
            const auto outcome = E::save(
                store.context(),
                {kConnection, QStringLiteral("New"), QString(), QStringLiteral("select 2")},
                observer.typedResults<SavedQuery>());
            failure = std::get<QString>(outcome);
        } else if (change == "UPDATE") {
            failure = E::commitRename(store.context(), *kept, QStringLiteral("Renamed"));
        } else {
            failure = E::deleteQuery(store.context(), kept);
        }
        QVERIFY(failure);
        QVERIFY(failure->startsWith(QStringLiteral("Couldn't save: ")));
        const QList<SavedQuery *> shown = observer.typedResults<SavedQuery>();
        // One comparison covers the three rows: "New" is gone after the refused save, "Kept" has
        // its old name after the rename and is back after the delete.
        QCOMPARE(namesOf(shown), QStringList {QStringLiteral("Kept")});
        QCOMPARE(shown.first()->updatedAt(), then);
        QVERIFY(!group->isDeleted());
        QVERIFY(store.context().hasChanges());
        // Writes what is still pending. The reader below must find the group but no trace of the
        // refused edit, so a change left behind would show up there.
        store.context().save();
        ModelContainer reader(makeModelSchema(), ModelConfiguration::file(store.path()));
        QCOMPARE(namesOf(reader.mainContext().fetch<SavedQuery>()), QStringList {"Kept"});
        QCOMPARE(reader.mainContext().fetch<ConnectionGroup>().size(), 1);
    }
};

VANTOREL_TEST_MAIN(SavedQueriesTest)
#include "tst_saved_queries.moc"
