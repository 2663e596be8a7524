// The explorer's search and browse tree over a large catalogue: 10,000 tables in 20 schemas
// with their columns loaded, plus 2,000 each of routines, types, saved queries and boards.
// Queries are typed one letter at a time; each keystroke runs the whole search (candidates
// prepared once, limit 200) and is printed beside a plain case-insensitive substring scan of
// the same names, measured in the same run. The tree figures set visibleNodes and one arrow
// key beside a plain copy of the same names.

#include "core/database/PostgresDialect.h"
#include "core/database/SchemaProvider.h"
#include "core/explorer/ExplorerModel.h"
#include "core/explorer/ExplorerSearch.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantorel;

namespace {

// The id ranges depend on this count. Relations take ids from 1000 upward, so 10,000 of them end
// at 10999. The tree catalogue starts its collapsed tables at 50000 and the search catalogue its
// routines at 100000, so a count above 49,000 would make relation ids collide.
constexpr int kTables = 10000;
constexpr int kSchemas = 20;
constexpr int kEach = 2000;
constexpr int kRounds = 7;

// The accented word is there for the typed query "ÉTÉ", which finds it only if case folding
// reaches beyond ASCII.
const QStringList kWords {
    QStringLiteral("order"),    QStringLiteral("user"),     QStringLiteral("invoice"),
    QStringLiteral("product"),  QStringLiteral("customer"), QStringLiteral("payment"),
    QStringLiteral("shipment"), QStringLiteral("account"),  QStringLiteral("event"),
    QStringLiteral("session"),  QStringLiteral("été"),      QStringLiteral("inventory"),
    QStringLiteral("audit"),    QStringLiteral("report"),   QStringLiteral("region"),
    QStringLiteral("supplier"),
};
const QStringList kSuffixes {
    QStringLiteral("s"),        QStringLiteral("_items"),   QStringLiteral("_history"),
    QStringLiteral("_archive"), QStringLiteral("_log"),     QStringLiteral("_details"),
    QStringLiteral("_id_map"),  QStringLiteral("_summary"),
};

// The word changes with every step of i and the suffix after each full run of 16 words, so the
// pairs repeat every 128 numbers; the number at the end keeps the names distinct. For i = 17, 17 %
// 16 picks "user" and 17 / 16 = 1 picks "_items", giving "user_items_17".
QString objectName(int i)
{
    return kWords[i % kWords.size()] + kSuffixes[(i / kWords.size()) % kSuffixes.size()]
        + QLatin1Char('_') + QString::number(i);
}

QString schemaName(int i)
{
    return i == 0 ? QStringLiteral("public")
                  : QStringLiteral("schema_%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Feeds the index store from memory, so no database is involved. The overrides would hide the base
// class's other overloads of the same names, which the using lines bring back into view.
class StaticProvider : public SchemaProvider
{
public:
    explicit StaticProvider(SchemaTopLevel top) : m_top(std::move(top)) { }
    // Returns a copy of the member, so the provider can answer a second refresh with the same
    // catalogue.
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
    using SchemaProvider::loadColumns;
    using SchemaProvider::loadConstraints;
    using SchemaProvider::loadIndexes;
    using SchemaProvider::loadTopLevel;
    using SchemaProvider::loadTriggers;

private:
    SchemaTopLevel m_top;
};

// Column ids restart at 1 for each table, so they are unique only within it. Table 42 gets "id",
// then "column_42_1" to "column_42_7".
QList<ColumnInfo> columnsOf(int table)
{
    QList<ColumnInfo> columns;
    for (int c = 0; c < 8; ++c) {
        ColumnInfo column;
        column.id = c + 1;
        column.name
            = c == 0 ? QStringLiteral("id") : QStringLiteral("column_%1_%2").arg(table).arg(c);
        column.dataType = c == 0 ? QStringLiteral("bigint") : QStringLiteral("text");
        columns.append(column);
    }
    return columns;
}

SchemaTopLevel searchCatalogue()
{
    SchemaTopLevel top;
    QList<SchemaInfo> schemas;
    for (int s = 0; s < kSchemas; ++s)
        schemas.append({s + 1, schemaName(s), QStringLiteral("owner")});
    QList<RelationInfo> relations;
    for (int i = 0; i < kTables; ++i) {
        // Because 10 divides the 20 schemas, the views don't spread out: i % 10 == 9 falls only on
        // schemas 9 and 19. Those two hold 500 views each and no tables, while each of the others
        // holds 500 tables.
        const RelationKind kind = i % 10 == 9 ? RelationKind::view : RelationKind::table;
        relations.append({1000 + i, schemaName(i % kSchemas), objectName(i), kind,
                          QStringLiteral("owner"), std::nullopt});
        // The key must be the id given to the relation just above, as it is what ties the columns
        // to their table.
        top.allColumns.insert(1000 + i, columnsOf(i));
    }
    QList<RoutineInfo> routines;
    QList<TypeInfo> types;
    for (int i = 0; i < kEach; ++i) {
        // The factors 7 and 3 make routines and types draw on different name numbers than the
        // tables with the same i. For i = 5 the routine is "fn_product_history_35" and the type
        // "suppliers_15_t".
        routines.append({100000 + i, schemaName(i % kSchemas),
                         QStringLiteral("fn_") + objectName(i * 7), RoutineKind::function,
                         QStringLiteral("integer"), QString(), false});
        types.append({200000 + i, schemaName(i % kSchemas),
                      objectName(i * 3) + QStringLiteral("_t"), TypeKind(i % 3)});
    }
    // Each section is wrapped as loaded, even the empty extensions, so that none of them is left
    // in its default state.
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(schemas);
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    top.routines = Loaded<QList<RoutineInfo>>::loaded(routines);
    top.types = Loaded<QList<TypeInfo>>::loaded(types);
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});
    return top;
}

SchemaTopLevel treeCatalogue()
{
    SchemaTopLevel top;
    QList<SchemaInfo> schemas {{1, QStringLiteral("big"), QStringLiteral("owner")}};
    QList<RelationInfo> relations;
    for (int i = 0; i < kTables; ++i)
        relations.append({1000 + i, QStringLiteral("big"), objectName(i), RelationKind::table,
                          QStringLiteral("owner"), std::nullopt});
    for (int s = 0; s < 100; ++s) {
        const QString name = QStringLiteral("collapsed_%1").arg(s);
        // Id 1 belongs to "big", so the collapsed schemas take 2 to 101. Their tables get ten ids
        // each: s = 3, t = 4 gives 50034.
        schemas.append({s + 2, name, QStringLiteral("owner")});
        for (int t = 0; t < 10; ++t)
            relations.append({50000 + s * 10 + t, name, objectName(t), RelationKind::table,
                              QStringLiteral("owner"), std::nullopt});
    }
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(schemas);
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    top.routines = Loaded<QList<RoutineInfo>>::loaded({});
    top.types = Loaded<QList<TypeInfo>>::loaded({});
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});
    return top;
}

// Refreshing is asynchronous, so this runs the event loop until the store reports that it is done.
// It needs the application object to exist and returns only once refreshing ends; callers may then
// read the store's sections directly.
void loadInto(SchemaIndexStore &store)
{
    store.refresh();
    while (store.isRefreshing())
        QCoreApplication::processEvents();
}

double millis(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes the values by copy, so sorting leaves the caller's list in keystroke order. There must be
// at least one value; with an even count the upper of the two middle ones is returned.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double p95Of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The index is cut down to a whole number and capped at the last value. With 21 keystrokes, 21
    // * 0.95 = 19.95 gives index 19, the second slowest.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * 0.95))];
}

// The best of a few rounds of one piece of work, in milliseconds.
double bestOf(const std::function<void()> &work)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round)
        best = std::min(best, millis(work));
    return best;
}

// Collects a result from the measured work so that the compiler can't drop the calls as unused.
qsizetype sink = 0;

void benchSearch()
{
    SchemaIndexStore store(std::make_shared<StaticProvider>(searchCatalogue()),
                           std::make_shared<PostgresDialect>());
    loadInto(store);
    ExplorerModel model(&store);
    QList<SavedQuerySummary> queries;
    QList<BoardSummary> boards;
    for (int i = 0; i < kEach; ++i) {
        queries.append(
            {QUuid::createUuid(), QStringLiteral("Saved ") + objectName(i * 11),
             i % 4 == 0 ? std::optional<QString>(QStringLiteral("s%1").arg(i)) : std::nullopt,
             QStringLiteral("select 1")});
        boards.append({QUuid::createUuid(),
                       QStringLiteral("Board ") + objectName(i * 13),
                       {QStringLiteral("tile")}});
    }
    // Queries and boards go in before the candidates are first asked for, so that the timed
    // preparation covers them too.
    model.setSavedQueries(queries);
    model.setBoards(boards);

    // Timed once and not through bestOf, since a repeat could find the candidates already prepared
    // and report almost nothing.
    const double prepare = millis([&] { sink += model.searchCandidates().size(); });
    const SearchCandidates &candidates = model.searchCandidates();
    // The names are copied out beforehand, so the scan's time holds only the string comparisons
    // and not the walk through the candidates.
    QStringList names;
    for (const SearchCandidates::Candidate &candidate : candidates.candidates())
        names.append(candidate.object.name());
    std::printf("objects: %lld, candidates prepared in %.1f ms\n\n",
                static_cast<long long>(candidates.size()), prepare);

    // "orders" occurs as it stands in generated names, but "usr_id" and "pubord" don't occur in
    // any of them as one run of letters, so the plain scan can't match those as full words.
    const QStringList typed {QStringLiteral("orders"), QStringLiteral("usr_id"),
                             QStringLiteral("pubord"), QStringLiteral("ÉTÉ")};
    std::vector<double> searchTimes, scanTimes;
    for (const QString &word : typed) {
        // Each prefix counts as one keystroke: "orders" gives "o", "or" and so on up to the whole
        // word. The four words make 6 + 6 + 6 + 3 = 21 values in each list, and the empty query is
        // never measured.
        for (qsizetype length = 1; length <= word.size(); ++length) {
            const QString query = word.left(length);
            searchTimes.push_back(
                bestOf([&] { sink += ExplorerSearch::search(query, candidates, 200).size(); }));
            // The scan has no limit and goes through all names for each query, adding 1 for each
            // match.
            scanTimes.push_back(bestOf([&] {
                for (const QString &name : names)
                    sink += name.contains(query, Qt::CaseInsensitive);
            }));
        }
    }
    // Each median comes from its own sorted list, so the ratio printed below may compare two
    // different keystrokes.
    const double searchMedian = medianOf(searchTimes), scanMedian = medianOf(scanTimes);
    std::printf("per keystroke (%zu keystrokes of \"orders\", \"usr_id\", \"pubord\", \"ÉTÉ\"):\n",
                searchTimes.size());
    std::printf("  %-32s median %7.2f ms   p95 %7.2f ms\n", "search (limit 200)", searchMedian,
                p95Of(searchTimes));
    std::printf("  %-32s median %7.2f ms   p95 %7.2f ms\n", "plain substring scan", scanMedian,
                p95Of(scanTimes));
    std::printf("  search / scan: %.1fx the time (goal: median <= 5 ms)\n\n",
                searchMedian / scanMedian);

    const double everything = bestOf(
        [&] { sink += ExplorerSearch::search(QStringLiteral("."), candidates, 200).size(); });
    const double dotScan = bestOf([&] {
        for (const QString &name : names)
            sink += name.contains(QLatin1Char('.'));
    });
    std::printf("query \".\" (every object, unlimited): %.2f ms; plain scan %.2f ms; %.1fx\n\n",
                everything, dotScan, everything / dotScan);
}

void benchTree()
{
    SchemaIndexStore store(std::make_shared<StaticProvider>(treeCatalogue()),
                           std::make_shared<PostgresDialect>());
    loadInto(store);
    ExplorerModel model(&store);
    // Both levels must be open for the tables to show: the schema with id 1, which is "big", and
    // its group of tables. The other 100 schemas stay closed.
    model.setExpanded(
        {BrowseNodeID::schema(1), BrowseNodeID::relationGroup(1, RelationKind::table)});
    sink += model.visibleNodes().size(); // groups the index once, as the first draw would

    // Holds the names of the 101 schemas and the 10,000 tables of "big", 10,101 in all. Tables of
    // the collapsed schemas are left out because they have no visible row.
    QStringList labels;
    for (const SchemaInfo &schema : *store.schemas().value())
        labels.append(schema.name);
    for (const RelationInfo &relation : *store.relations().value()) {
        if (relation.schema == QLatin1String("big"))
            labels.append(relation.name);
    }
    // QString shares its data, so each append copies a handle and raises a reference count. The
    // baseline is therefore the cost of building a list of that length, without copying any
    // characters.
    const double copy = bestOf([&] {
        QStringList copied;
        copied.reserve(labels.size());
        for (const QString &label : labels)
            copied.append(label);
        sink += copied.size();
    });
    const double rows = bestOf([&] { sink += model.visibleNodes().size(); });
    // Starts at table id 6000, halfway down the expanded group, so that a step either way lands on
    // another table.
    model.setTreeSelection(BrowseNodeID::relation(1000 + kTables / 2));
    int step = 1;
    const double arrow = bestOf([&] {
        model.moveSelection(step);
        // Turning the direction after each press keeps the selection on the same two neighbouring
        // rows through all rounds.
        step = -step;
    });
    std::printf("tree: one schema of %d tables expanded, 100 collapsed schemas (%lld rows):\n",
                kTables, static_cast<long long>(model.visibleNodes().size()));
    std::printf("  %-32s %7.2f ms\n", "plain copy of the names", copy);
    std::printf("  %-32s %7.2f ms   %.1fx the copy\n", "visibleNodes", rows, rows / copy);
    std::printf("  %-32s %7.2f ms   %.1fx the copy (goal: within a 16 ms frame)\n",
                "arrow key (moveSelection)", arrow, arrow / copy);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before the benchmarks, because loading the store runs the event loop.
    QCoreApplication app(argc, argv);
    benchSearch();
    benchTree();
    // Reading sink here makes the sums count as used. The tree's copies alone add 7 * 10,101 =
    // 70,707 and nothing is subtracted, so the exit code is 0.
    return sink == 42 ? 1 : 0;
}
