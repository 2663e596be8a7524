/*
 * Builds system prompts from a table of small cases and compares them, character for character,
 * with golden text files. A case picks the engine, the switches, the schema catalogue, the
 * referenced tables and the saved queries; makeIndex turns the catalogue into a schema store,
 * input adds a fixed clock, locale and platform, and buildSystemPrompt turns the result into text.
 * The store loads through a provider, so a test that needs a loaded schema waits for its relations
 * before it builds the prompt. Two further tests cover text inserted into the prompt and the way
 * the current time is written.
 */
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"

#include "core/ai/SystemPrompt.h"
#include "core/database/PostgresDialect.h"
#include "core/schema/SchemaIndexStore.h"

#include <QFile>
#include <QTimeZone>
#include <QtTest>
#include <map>

using namespace vantorel;

namespace {

RelationInfo relation(qint64 id, const char *schema, const char *name, RelationKind kind)
{
    RelationInfo r;
    r.id = id;
    r.schema = QString::fromLatin1(schema);
    r.name = QString::fromLatin1(name);
    r.kind = kind;
    return r;
}

ColumnInfo column(const char *name, const char *type, bool pk, bool notNull,
                  std::optional<FKTarget> fk = std::nullopt)
{
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.dataType = QString::fromLatin1(type);
    c.isPrimaryKey = pk;
    c.notNull = notNull;
    c.fkTarget = std::move(fk);
    return c;
}

// The catalogues the cases read: a bare name that two schemas share, a relation whose columns
// are not loaded, a sequence that does not count, and one never loaded at all.
enum class Catalogue { full, empty, one, two, unloaded };

struct Index
{
    // The store's initialiser uses the provider, so the provider has to be declared first. The
    // tests keep the handle to it because it is where the catalogue is set before a refresh.
    std::shared_ptr<test::FakeSchemaProvider> provider = std::make_shared<test::FakeSchemaProvider>();
    std::unique_ptr<SchemaIndexStore> store
        = std::make_unique<SchemaIndexStore>(provider, std::make_shared<PostgresDialect>());
};

// Relation ids tie the columns to their relations: 1 is public.users with three columns and 3 is
// sales.users with one. Ids 2, 4 and 5 get no entry, which leaves public.teams as a relation that
// exists without known columns.
std::unique_ptr<Index> makeIndex(Catalogue catalogue)
{
    const RelationInfo users = relation(1, "public", "users", RelationKind::table);
    const RelationInfo teams = relation(2, "public", "teams", RelationKind::table);
    const RelationInfo salesUsers = relation(3, "sales", "users", RelationKind::table);
    const RelationInfo sequence = relation(4, "public", "users_id_seq", RelationKind::sequence);
    const RelationInfo view = relation(5, "public", "active_users", RelationKind::view);
    QList<RelationInfo> relations;
    switch (catalogue) {
    case Catalogue::full:
        relations = {users, teams, salesUsers, sequence, view};
        break;
    case Catalogue::one:
        relations = {users};
        break;
    // Three relations go in, but the sequence is not counted, so the row that uses this catalogue
    // is named count-2.
    case Catalogue::two:
        relations = {users, sequence, view};
        break;
    // Both start from an empty list and part further down: an empty catalogue is still handed over
    // and refreshed, while an unloaded one returns before that and its store is not asked to load.
    case Catalogue::empty:
    case Catalogue::unloaded:
        break;
    }
    auto index = std::make_unique<Index>();
    if (catalogue == Catalogue::unloaded)
        return index;
    SchemaTopLevel top;
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    // The foreign key of team_id leads to public.teams.id, a column whose own relation has no
    // columns here. These entries are inserted whatever the catalogue, even when the relation they
    // belong to is not in its list.
    top.allColumns.insert(1, {column("id", "bigint", true, true), column("email", "text", false, true),
                              column("team_id", "integer", false, false,
                                     FKTarget {QStringLiteral("public"), QStringLiteral("teams"),
                                               QStringLiteral("id")})});
    top.allColumns.insert(3, {column("ref", "uuid", false, false)});
    index->provider->setTopLevel(top);
    // The refresh has to follow setTopLevel, since it reads from the provider. Callers still wait
    // for isLoaded rather than count on the result being there on return.
    index->store->refresh();
    return index;
}

QList<SavedQuerySummary> numbered(int count)
{
    // Numbers run from 1, and each third query gets a shortcut: with a count of 25 those are q3,
    // q6 and so on up to q24, eight in all. A count of zero gives an empty list.
    QList<SavedQuerySummary> queries;
    for (int i = 1; i <= count; ++i) {
        std::optional<QString> shortcut;
        if (i % 3 == 0)
            shortcut = QStringLiteral("q%1").arg(i);
        queries.append({QUuid::createUuid(), QStringLiteral("Query %1").arg(i), shortcut,
                        QStringLiteral("SELECT %1").arg(i)});
    }
    return queries;
}

// Line breaks of both kinds, a text right at the limit, an emoji of two code points where the
// cut falls, and a shortcut that is present but empty.
QList<SavedQuerySummary> oddShapes()
{
    // The last text is 299 letters, then an emoji of two surrogate pairs, then one more letter, so
    // 304 UTF-16 units. A plain cut after 300 units would keep only the first half of a pair and
    // leave an invalid character.
    return {{QUuid::createUuid(), QStringLiteral("Monthly signups"), QStringLiteral("⌘⇧1"),
             QStringLiteral("SELECT date_trunc('month', created_at) AS month,\n       count(*)\n"
                            "FROM users\nGROUP BY 1")},
            {QUuid::createUuid(), QStringLiteral("Windows paste"), std::nullopt,
             QStringLiteral("SELECT 1\r\nUNION ALL\r\nSELECT 2")},
            {QUuid::createUuid(), QStringLiteral("Exactly 300"), std::nullopt, QString(300, u'x')},
            {QUuid::createUuid(), QStringLiteral("Emoji at the cut"), QString(),
             QString(299, u'a') + QStringLiteral("👍🏽b")}};
}

struct Case
{
    // The defaults describe the plain case, so a row names only the fields it changes. Designated
    // initialisers must follow the order of declaration, which matters when a field is added or
    // moved.
    std::optional<DatabaseEngine> engine = DatabaseEngine::postgres;
    bool executionAuto = true;
    bool readResults = true;
    bool readOnly = false;
    Catalogue catalogue = Catalogue::full;
    QStringList referenced;
    QList<SavedQuerySummary> saved;
};

QString golden(const QString &name)
{
    // A file that is not found or cannot be opened gives a text naming it instead of an empty
    // string, so the comparison fails with a message that says which golden file to look for.
    QFile file(QFINDTESTDATA(QStringLiteral("prompts/") + name + QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden file %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

// The first line where two prompts part, for a failure that can be read.
QString firstDifference(const QString &actual, const QString &expected)
{
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList e = expected.split(QLatin1Char('\n'));
    // The loop runs to the end of the longer text, and value() fills in a marker for lines the
    // shorter one lacks. A prompt that merely stops early is therefore reported at its first
    // absent line.
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QString left = a.value(i, QStringLiteral("<end>"));
        const QString right = e.value(i, QStringLiteral("<end>"));
        // Both lines are put in by a single arg call, so a percent sign and digit inside the first
        // line is not taken for the slot of the second. Line numbers are reported from 1.
        if (left != right)
            return QStringLiteral("line %1:\n  got:      %2\n  expected: %3").arg(i + 1).arg(left, right);
    }
    return {};
}

} // namespace

// Lets a Case travel through the data table as a QVariant. The macro specialises a Qt template and
// so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Case)

class SystemPromptTest : public QObject
{
    Q_OBJECT

private:
    // The store is borrowed as a raw pointer and must outlive the prompt being built. It may be
    // null, as in the test of the locale and zone.
    static SystemPromptInput input(const Case &c, const SchemaIndexStore *store)
    {
        SystemPromptInput in;
        in.engine = c.engine;
        in.schemaStore = store;
        in.executionAuto = c.executionAuto;
        in.readResults = c.readResults;
        in.readOnly = c.readOnly;
        in.referencedTables = c.referenced;
        in.savedQueries = c.saved;
        // A fixed instant in a zone of its own, so the text is the same on every machine.
        in.now = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 42),
                           QTimeZone(3600));
        in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        in.platformName = QStringLiteral("Linux");
        return in;
    }

private Q_SLOTS:
    void matchesGoldenText_data()
    {
        QTest::addColumn<Case>("promptCase");
        QTest::addColumn<QString>("goldenName");
        // The row name is also the name of the golden file under prompts/, so renaming a row means
        // renaming its file.
        auto row = [](const char *name, Case c) {
            QTest::newRow(name) << c << QString::fromLatin1(name);
        };
        row("query-running-rows", {});
        row("query-running-no-rows", {.readResults = false});
        row("query-proposing-rows", {.executionAuto = false});
        row("query-proposing-no-rows", {.executionAuto = false, .readResults = false});
        // Without a session nothing could run the SQL, whatever the switch says.
        row("no-session-auto-rows", {.engine = std::nullopt});
        row("no-session-auto-no-rows", {.engine = std::nullopt, .readResults = false});
        row("dialect-mysql", {.engine = DatabaseEngine::mysql});
        row("dialect-sqlite", {.engine = DatabaseEngine::sqlite});
        row("dialect-sqlserver", {.engine = DatabaseEngine::sqlserver});
        row("dialect-clickhouse", {.engine = DatabaseEngine::clickhouse});
        row("count-0", {.catalogue = Catalogue::empty});
        row("count-1", {.catalogue = Catalogue::one});
        row("count-2", {.catalogue = Catalogue::two});
        row("count-schema-not-loaded", {.catalogue = Catalogue::unloaded});
        row("access-read-only-then-referenced-and-saved",
            {.readOnly = true, .referenced = {QStringLiteral("teams")}, .saved = numbered(1)});
        row("access-writable-then-saved", {.saved = numbered(2)});
        // One name for each way a reference can turn out: bare users exists in two schemas,
        // public.teams has no loaded columns, sales.users names its schema, and ghost matches
        // nothing.
        row("referenced-loaded",
            {.referenced = {QStringLiteral("users"), QStringLiteral("public.teams"),
                            QStringLiteral("sales.users"), QStringLiteral("ghost")}});
        row("referenced-schema-not-loaded",
            {.catalogue = Catalogue::unloaded, .referenced = {QStringLiteral("users")}});
        row("referenced-no-match",
            {.referenced = {QStringLiteral("ghost"), QStringLiteral("public.nothing")}});
        // Two neighbouring sizes, so the golden files show what a single query more changes in the
        // text.
        row("saved-25", {.saved = numbered(25)});
        row("saved-26", {.saved = numbered(26)});
        row("saved-shapes", {.saved = oddShapes()});
    }
    void matchesGoldenText()
    {
        QFETCH(Case, promptCase);
        QFETCH(QString, goldenName);
        const std::unique_ptr<Index> index = makeIndex(promptCase.catalogue);
        // An unloaded store was not refreshed, so waiting for it would only run into the timeout.
        if (promptCase.catalogue != Catalogue::unloaded)
            QTRY_VERIFY(index->store->relations().isLoaded());

        const QString prompt = buildSystemPrompt(input(promptCase, index->store.get()));
        const QString expected = golden(goldenName);
        QVERIFY2(prompt == expected, qPrintable(firstDifference(prompt, expected)));
    }

    // What a name or a query brings into the prompt stays as it is, even when it looks like
    // one of the prompt's own placeholders.
    void insertedTextIsNeverFilledIn()
    {
        const std::unique_ptr<Index> index = makeIndex(Catalogue::full);
        QTRY_VERIFY(index->store->relations().isLoaded());
        Case c;
        c.saved = {{QUuid::createUuid(), QStringLiteral("⟨ENGINE⟩ report"), std::nullopt,
                    QStringLiteral("SELECT '⟨NOW⟩'")}};
        const QString prompt = buildSystemPrompt(input(c, index->store.get()));
        // One bracket comes from the query's name and one from its SQL. A third would be a slot of
        // the prompt left unfilled, and fewer would mean the inserted text had been replaced.
        QVERIFY(prompt.endsWith(QStringLiteral("- ⟨ENGINE⟩ report: SELECT '⟨NOW⟩'\n")));
        QCOMPARE(prompt.count(QStringLiteral("⟨")), 2);
    }

    // The current instant is read in the user's zone and language.
    void nowFollowsTheLocaleAndZone()
    {
        Case c;
        SystemPromptInput in = input(c, nullptr);
        // 23:30 UTC plus two hours is 01:30 on the next day, so the weekday and date must change
        // along with the hour: Saturday the 14th becomes Sunday the 15th.
        in.now = QDateTime(QDate(2026, 3, 14), QTime(23, 30), Qt::UTC)
                     .toTimeZone(QTimeZone(2 * 3600));
        in.locale = QLocale(QLocale::German, QLocale::Germany);
        const QString prompt = buildSystemPrompt(in);
        QVERIFY2(prompt.contains(QStringLiteral("Current date and time: Sonntag, 15. März 2026 01:30 "
                                                "(the user's local time).")),
                 qPrintable(prompt.section(QLatin1Char('\n'), 2, 2)));
    }
};

VANTOREL_TEST_MAIN(SystemPromptTest)
#include "tst_system_prompt.moc"
