// Completion on every keystroke over a large catalogue: 10,000 tables of 10 columns (all
// loaded, each with a foreign key to another table), 500 routines and 50 saved queries.
// Thousands of complete() calls at six carets; prints the median and p99 per caret against
// the 2 ms / 10 ms goals, beside a peer measured in the same run: the least any completion
// does, lower-casing every relation name and keeping those that start with the prefix.
// Then the identifier-quoting lint, which runs on every keystroke too, over a 2,000-character
// text, beside the tokenizer pass the highlighter makes over the same text anyway: on the
// same store (no name needs quoting) and on one where every hundredth name is mixed case.

#include "core/database/PostgresDialect.h"
#include "core/editor/SQLCompletionEngine.h"
#include "core/editor/SQLTokenizer.h"
#include "core/editor/StrictQuoting.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

// These sizes are built into the catalogue and echoed in the printed headings. The ids in
// largeCatalogue rely on kTables staying below 100000: relations take 1 to kTables and foreign
// keys start at 100000.
constexpr int kTables = 10000;
constexpr int kColumns = 10;
constexpr int kRoutines = 500;
constexpr int kSavedQueries = 50;
// The default number of timed calls in measure(). A caret whose text passes a million characters
// gets 40 instead.
constexpr int kCalls = 2000;
constexpr double kMedianGoalMs = 2.0;
constexpr double kP99GoalMs = 10.0;

// tableName picks a stem with i % 10 and largeCatalogue a schema with i % 5, so the lengths of
// these two arrays are written into the index arithmetic and must change with it.
const char *const kStems[] = {"orders",   "order_items", "customers", "products", "invoices",
                              "payments", "shipments",   "users",     "accounts", "events"};
const char *const kSchemas[] = {"public", "sales", "billing", "crm", "ops"};

// Hands the store a catalogue built in memory, so no database is involved. Columns travel inside
// the top level's allColumns; the per-table loaders answer with empty lists.
class FixedProvider : public SchemaProvider
{
public:
    explicit FixedProvider(SchemaTopLevel top) : m_top(std::move(top)) { }
    // m_top is a member, so co_return copies it and the provider can answer a later load with the
    // same catalogue.
    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken) override { co_return m_top; }
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64, CancellationToken) override
    {
        co_return QList<ColumnInfo> {};
    }
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64, CancellationToken) override
    {
        co_return QList<IndexInfo> {};
    }
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64, CancellationToken) override
    {
        co_return QList<ConstraintInfo> {};
    }
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64, CancellationToken) override
    {
        co_return QList<TriggerInfo> {};
    }

private:
    SchemaTopLevel m_top;
};

// The number keeps names unique while the stem repeats every ten: 7 gives users_7, 12 gives
// customers_12. The carets and the lint text in main rely on this scheme to name tables that
// exist.
QString tableName(int i)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(kStems[i % 10])).arg(i);
}

// Every hundredth table is written with a capital first letter when mixedCase is set, so only
// quotes reach it.
SchemaTopLevel largeCatalogue(bool mixedCase = false)
{
    SchemaTopLevel top;
    QList<SchemaInfo> schemas;
    for (int s = 0; s < 5; ++s)
        schemas.append({s + 1, QString::fromLatin1(kSchemas[s]), QStringLiteral("owner")});
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(schemas);
    QList<RelationInfo> relations;
    for (int i = 0; i < kTables; ++i) {
        RelationInfo r;
        r.id = i + 1;
        // Ten stems over five schemas put each stem in a single schema: every orders_ and
        // payments_ name lands in public, every users_ name in billing.
        r.schema = QString::fromLatin1(kSchemas[i % 5]);
        r.name = tableName(i);
        // Multiples of 100 have the stem orders, so 100 becomes Orders_100. They are multiples of
        // 50 as well, so each mixed-case relation is also a view.
        if (mixedCase && i % 100 == 0)
            r.name[0] = r.name[0].toUpper();
        r.kind = i % 50 == 0 ? RelationKind::view : RelationKind::table;
        relations.append(r);
        QList<ColumnInfo> columns;
        for (int c = 0; c < kColumns; ++c) {
            ColumnInfo column;
            column.id = c + 1;
            column.name = c == 0 ? QStringLiteral("id") : QStringLiteral("field_%1").arg(c);
            column.dataType = c == 0 ? QStringLiteral("bigint") : QStringLiteral("text");
            columns.append(column);
        }
        // Keyed by the relation's own id, which is i + 1 and not i. Views get their columns and a
        // foreign key just as tables do.
        top.allColumns.insert(r.id, columns);
        ForeignKey key;
        key.constraintOID = 100000 + i;
        key.sourceTableOID = r.id;
        key.sourceColumn = QStringLiteral("field_1");
        // Each relation refers to the next one and the last wraps round to the first: 9999 points
        // at (9999 + 1) % 10000 = 0, orders_0 in public. The schema is worked out from the wrapped
        // number, so it agrees with the one given to that relation above.
        key.targetSchema = QString::fromLatin1(kSchemas[((i + 1) % kTables) % 5]);
        key.targetTable = tableName((i + 1) % kTables);
        key.targetColumn = QStringLiteral("id");
        top.foreignKeys.append(key);
    }
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    QList<RoutineInfo> routines;
    for (int i = 0; i < kRoutines; ++i) {
        RoutineInfo r;
        r.id = 200000 + i;
        r.schema = QStringLiteral("public");
        r.name = QStringLiteral("calc_%1").arg(i);
        r.resultType = QStringLiteral("numeric");
        routines.append(r);
    }
    top.routines = Loaded<QList<RoutineInfo>>::loaded(routines);
    return top;
}

// Passed to the engine as a function, not as a list; each call builds the 50 entries again with
// new UUIDs.
QList<SavedQuerySummary> savedQueries()
{
    QList<SavedQuerySummary> list;
    for (int i = 0; i < kSavedQueries; ++i) {
        // Odd entries carry a short text such as r1 or r3 and even ones carry none, so both cases
        // occur 25 times.
        list.append({QUuid::createUuid(), QStringLiteral("Saved report %1").arg(i),
                     i % 2 ? std::optional(QStringLiteral("r%1").arg(i)) : std::nullopt,
                     QStringLiteral("SELECT * FROM orders_%1").arg(i)});
    }
    return list;
}

// The text ends where the caret stands, so its length is the caret's offset. The label is printed
// and also decides, in main, whether a FROM clause follows the caret.
struct Caret
{
    const char *what;
    QString text;
};

struct Figures
{
    double medianMs;
    double p99Ms;
};

// Times each call on its own and reads both figures from the sorted samples. Results are added to
// sink, which main prints, so the measured work has a visible use. At least one call is required,
// since the median is read from the samples without a check for none.
Figures measure(const std::function<qsizetype()> &call, qsizetype &sink, int calls = kCalls)
{
    // Up to 20 untimed calls first, so that one-time costs such as cold caches stay out of the
    // samples.
    for (int i = 0; i < std::min(20, calls); ++i)
        sink += call();
    std::vector<double> ms;
    ms.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer timer;
        timer.start();
        sink += call();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 2,000 samples the median is entry 1000 and the p99 entry 1980, the twentieth slowest.
    // With 40 samples, 40 * 99 / 100 is 39, so the p99 is simply the slowest call.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The peer: lower-cases every relation name and keeps those starting with the prefix.
qsizetype naiveFilter(const QList<RelationInfo> &relations, const QString &prefix)
{
    QStringList kept;
    for (const RelationInfo &relation : relations) {
        const QString lower = relation.name.toLower();
        if (lower.startsWith(prefix))
            kept.append(relation.name);
    }
    return kept.size();
}

// About 2,000 characters of statements naming tables after FROM and JOIN, some of them
// (orders_100, orders_200 ...) spelled in lower case.
QString lintText()
{
    QString text;
    // Whole statements are added until the length reaches 2,000, so the text runs slightly over
    // and never stops mid-statement. The first names orders_0 and customers_2, the second
    // orders_100 and customers_102; only the multiples of 100 differ in case from the mixed-case
    // catalogue.
    for (int n = 0; text.size() < 2000; ++n) {
        text += QStringLiteral("SELECT o.id, c.field_1 FROM %1 o JOIN %2 c ON c.id = o.field_1 "
                               "WHERE o.field_2 = 'open' -- recent\n  AND c.field_3 > 10;\n")
                    .arg(tableName(n * 100), tableName(n * 100 + 2));
    }
    return text;
}

// Returns only once the refresh has ended. Events are pumped by hand because no event loop is
// running yet, so the application object must exist before this is called.
std::unique_ptr<SchemaIndexStore> loadedStore(SchemaTopLevel top)
{
    auto store = std::make_unique<SchemaIndexStore>(std::make_shared<FixedProvider>(std::move(top)),
                                                    std::make_shared<PostgresDialect>());
    store->refresh();
    while (store->isRefreshing())
        QCoreApplication::processEvents();
    return store;
}

// A value exactly on the goal counts as within.
const char *mark(double value, double goal)
{
    return value <= goal ? "within" : "OVER";
}

} // namespace

// The goals only choose the words printed; the exit code is 0 even when a figure is over.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto store = loadedStore(largeCatalogue());
    // The engine is given a bare pointer, so the store is declared first and thereby destroyed
    // after it.
    const SQLCompletionEngine engine(store.get(), savedQueries);
    std::printf("catalogue: %d tables x %d columns, %d foreign keys, %d routines, %d saved "
                "queries; %d calls per caret\n\n",
                kTables, kColumns, kTables, kRoutines, kSavedQueries, kCalls);

    const Caret carets[] = {
        {"FROM, empty prefix", QStringLiteral("SELECT * FROM ")},
        {"FROM ord", QStringLiteral("SELECT * FROM ord")},
        {"SELECT, table in scope", QStringLiteral("SELECT ")},
        {"u. qualifier", QStringLiteral("SELECT * FROM users_7 u WHERE u.")},
        {"statement start", QStringLiteral("SELECT 1;\n")},
        {"after JOIN", QStringLiteral("SELECT * FROM orders_0 o JOIN ")},
        // One statement of 3 MB, as a dump's INSERT can be: the end of its one long line.
        {"JOIN after 3 MB", QStringLiteral("SELECT ") + QStringLiteral("12345, ").repeated(430000)
                                + QStringLiteral("1 FROM orders_0 o JOIN ")},
    };
    const QString selectTail = QStringLiteral(" FROM orders_10 o JOIN customers_2 c ON true");

    std::printf("  %-24s %9s %9s %8s %8s   %s\n", "caret", "median", "p99", "items", "vs peer",
                "goals 2 ms / 10 ms");
    qsizetype sink = 0;
    for (const Caret &caret : carets) {
        // The test looks at the label, not the SQL: nearly every text begins with SELECT, but only
        // the caret labelled that way gets the tail. Its offset stays at 7, just after "SELECT ",
        // with the tables named behind the caret.
        const bool select = QLatin1String(caret.what).startsWith(QLatin1String("SELECT"));
        const QString text = select ? caret.text + selectTail : caret.text;
        const qsizetype at = caret.text.size();
        const qsizetype items = engine.complete(text, at).items.size();
        // The long text has 430,000 repeats of 7 characters, about 3 million, and so is timed 40
        // times.
        const int calls = text.size() > 1000000 ? 40 : kCalls;
        const Figures engineFigures
            = measure([&] { return engine.complete(text, at).items.size(); }, sink, calls);
        // Found and lower-cased outside the timed call, so the peer pays only for going through
        // the names.
        const QString prefix = SQLCompletionEngine::wordAtCaret(text, at).prefix.toLower();
        const Figures peer
            = measure([&] { return naiveFilter(*store->relations().value(), prefix); }, sink);
        std::printf("  %-24s %6.3f ms %6.3f ms %8lld %5.2fx   median %s, p99 %s\n", caret.what,
                    engineFigures.medianMs, engineFigures.p99Ms, static_cast<long long>(items),
                    engineFigures.medianMs / peer.medianMs,
                    mark(engineFigures.medianMs, kMedianGoalMs),
                    mark(engineFigures.p99Ms, kP99GoalMs));
    }
    std::printf("\n(peer: the median of lower-casing and prefix-filtering all %d relation "
                "names, measured in the same run; the ratio is engine over peer)\n\n",
                kTables);

    const QString text = lintText();
    const auto mixed = loadedStore(largeCatalogue(true));
    // One baseline serves both stores, since tokenizing depends on the text alone.
    const Figures tokenizing = measure([&] { return tokenizeSQL(text).size(); }, sink);
    std::printf("  %-32s %9s %9s %8s %8s\n", "quoting lint", "median", "p99", "flagged", "vs peer");
    const std::pair<const char *, const SchemaIndexStore *> lintStores[]
        = {{"no name needs quoting", store.get()}, {"1 in 100 mixed case", mixed.get()}};
    for (const auto &entry : lintStores) {
        const char *what = entry.first;
        const SchemaIndexStore *lintStore = entry.second;
        // Lives through all the runs against one store, while checkStrictQuoting below starts
        // afresh on each call. That difference is what the "kept" and "once" rows compare.
        StrictQuotingLint kept(lintStore);
        const std::pair<std::string, std::function<qsizetype()>> runs[] = {
            {std::string(what) + ", kept",
             [&] {
                 return kept.check(text).size();
             }},
            {std::string(what) + ", once",
             [&] {
                 return checkStrictQuoting(text, *lintStore).size();
             }},
        };
        for (const auto &[label, run] : runs) {
            // This untimed run supplies the flagged column and also lets the kept lint do its
            // first gathering before any sample is taken.
            const qsizetype flagged = run();
            const Figures lint = measure(run, sink);
            std::printf("  %-32s %6.3f ms %6.3f ms %8lld %6.2fx\n", label.c_str(), lint.medianMs,
                        lint.p99Ms, static_cast<long long>(flagged),
                        lint.medianMs / tokenizing.medianMs);
        }
    }
    std::printf("\n(peer: the median of tokenizing the same %lld-character text, %.3f ms; a "
                "kept lint gathers the %d relations once, a lint made for one run each time)\n"
                "(checksum %lld)\n",
                static_cast<long long>(text.size()), tokenizing.medianMs, kTables,
                static_cast<long long>(sink));
    return 0;
}
