/*
 * Builds the canned answers out of fixed text; nothing here reaches a database or a model. Three
 * builders each fill one script from the shared sample customers and leave what differs between
 * engines mostly to helpers: firstRows places the row limit, typeName names the column types and
 * monthOf writes the month expression. A script's statement, columns and rows are written
 * separately, so a changed select list has to be carried into the other two by hand. all() builds
 * the scripts for the listed engines on its first call and hands out references to them
 * afterwards.
 */
#include "DemoScript.h"

#include <QHash>

namespace vantorel {

namespace {

struct SampleCustomer
{
    const char *name;
    const char *email;
};

// Made-up people at domains reserved for examples, newest first.
constexpr SampleCustomer kCustomers[] = {
    {"Maren Holt", "maren@example.com"},    {"Tobias Reyne", "tobias@example.org"},
    {"Ilse Varga", "ilse@example.net"},     {"Oskar Lindqvist", "oskar@shop.example"},
    {"Priya Nandor", "priya@mail.example"},
};

// The intros and closings hold characters beyond ASCII, such as the dash and the emoji, so the
// bytes have to be read as UTF-8.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

Row row(std::initializer_list<const char *> cells)
{
    Row made;
    for (const char *cell : cells)
        made.append(text(cell));
    return made;
}

// The kinds of column the scripts show, named as each engine's catalogue names them.
enum class Kind { text, timestamp, integer, money, date };

// The kind's position picks the name, so the five arrays must follow the order of Kind's
// enumerators: money is 3, which gives numeric on PostgreSQL and Decimal(12, 2) on ClickHouse. A
// kind added to the enum needs an entry at the same place in each array.
const char *typeName(Kind kind, DatabaseEngine engine)
{
    static constexpr const char *postgres[] = {"text", "timestamptz", "int4", "numeric", "date"};
    static constexpr const char *mysql[] = {"varchar", "datetime", "int", "decimal", "date"};
    static constexpr const char *sqlite[] = {"TEXT", "DATETIME", "INTEGER", "NUMERIC", "TEXT"};
    static constexpr const char *sqlserver[] = {"nvarchar", "datetime2", "int", "decimal", "date"};
    static constexpr const char *clickhouse[]
        = {"String", "DateTime", "UInt64", "Decimal(12, 2)", "Date"};
    const auto at = qsizetype(kind);
    switch (engine) {
    case DatabaseEngine::postgres:
        return postgres[at];
    case DatabaseEngine::mysql:
        return mysql[at];
    case DatabaseEngine::sqlite:
        return sqlite[at];
    case DatabaseEngine::sqlserver:
        return sqlserver[at];
    case DatabaseEngine::clickhouse:
        return clickhouse[at];
    }
    return postgres[at];
}

// Keeps the order given, which must be that of the statement's select list and of the cells in
// each row.
QList<QueryColumn> columns(DatabaseEngine engine,
                           std::initializer_list<std::pair<const char *, Kind>> named)
{
    QList<QueryColumn> made;
    for (const auto &[name, kind] : named)
        made.append({text(name), text(typeName(kind, engine))});
    return made;
}

// A statement that keeps the first rows of its order: "TOP n" after SELECT on SQL Server, a
// closing "LIMIT n" elsewhere. select is the text after "SELECT ", rest the lines after it.
QString firstRows(DatabaseEngine engine, int count, const QString &select, const QString &rest)
{
    const QString n = QString::number(count);
    // With count 5, select "name" and rest "FROM customers", this gives "SELECT TOP 5 name", a
    // line feed and "FROM customers;". rest must come without a semicolon or closing line feed, as
    // both branches add what ends the statement.
    if (engine == DatabaseEngine::sqlserver)
        return QStringLiteral("SELECT TOP ") + n + u' ' + select + u'\n' + rest + u';';
    return QStringLiteral("SELECT ") + select + u'\n' + rest + QStringLiteral("\nLIMIT ") + n
        + u';';
}

DemoScript newestCustomers(DatabaseEngine engine)
{
    DemoScript script;
    script.intro = text("I'd love to! There's no AI provider connected yet, so I can't run this "
                        "against your data for real — but here's the kind of thing I'd do 👇");
    script.sql = firstRows(engine, 5, text("name, email, created_at"),
                           text("FROM customers\nORDER BY created_at DESC"));
    script.closing = text("With a provider connected, that's exactly how it works: you ask in "
                          "plain English, and I write and run the SQL for you. Add a key to make "
                          "it real.");
    script.columns = columns(
        engine, {{"name", Kind::text}, {"email", Kind::text}, {"created_at", Kind::timestamp}});
    // Falling times, to agree with the statement's ORDER BY created_at DESC; entry i belongs to
    // customer i.
    const char *created[] = {"2026-07-07 09:14", "2026-07-06 17:42", "2026-07-06 08:03",
                             "2026-07-05 21:30", "2026-07-05 12:58"};
    // Five is the size of both arrays and the row limit in the statement, so the three change
    // together.
    for (int i = 0; i < 5; ++i)
        script.rows.append(row({kCustomers[i].name, kCustomers[i].email, created[i]}));
    script.durationMS = 12;
    return script;
}

DemoScript latestOrders(DatabaseEngine engine)
{
    DemoScript script;
    script.intro = text("Happy to help! I don't have an AI provider set up yet, so I can't query "
                        "your database directly — but this is what I'd normally return 👇");
    script.sql = firstRows(engine, 5, text("o.id, c.name AS customer, o.total, o.status"),
                           text("FROM orders o\nJOIN customers c ON c.id = o.customer_id\n"
                                "ORDER BY o.created_at DESC"));
    script.closing = text("Connect a provider and I'll do this on your real schema — no SQL "
                          "required from you. Just describe what you're after.");
    script.columns = columns(engine,
                             {{"id", Kind::integer},
                              {"customer", Kind::text},
                              {"total", Kind::money},
                              {"status", Kind::text}});
    // Five rows for the statement's limit of 5, with ids falling as the newest orders come first.
    // Cells follow the select list, c.name standing under its alias customer.
    script.rows = {
        row({"10482", kCustomers[1].name, "$1,240.00", "shipped"}),
        row({"10481", kCustomers[0].name, "$89.50", "processing"}),
        row({"10480", kCustomers[2].name, "$412.75", "shipped"}),
        row({"10479", kCustomers[3].name, "$27.00", "refunded"}),
        row({"10478", kCustomers[4].name, "$1,999.99", "pending"}),
    };
    script.durationMS = 18;
    return script;
}

// The month of created_at as the engine writes it, as a date or a date's text.
QString monthOf(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        break;
    case DatabaseEngine::mysql:
        // The day is a literal 01, so 2026-07-07 09:14 becomes the text 2026-07-01; SQLite's
        // strftime below does the same.
        return QStringLiteral("DATE_FORMAT(created_at, '%Y-%m-01')");
    case DatabaseEngine::sqlite:
        return QStringLiteral("strftime('%Y-%m-01', created_at)");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("DATEFROMPARTS(YEAR(created_at), MONTH(created_at), 1)");
    case DatabaseEngine::clickhouse:
        return QStringLiteral("toStartOfMonth(created_at)");
    }
    return QStringLiteral("date_trunc('month', created_at)");
}

DemoScript revenueByMonth(DatabaseEngine engine)
{
    DemoScript script;
    script.intro = text("Great question! No AI provider is connected yet, so I can't run this on "
                        "your data — but here's a preview of the kind of answer I'd give 👇");
    const QString month = monthOf(engine);
    // SQL Server groups by the expression and ClickHouse by its alias, not by its place.
    const QString grouped = engine == DatabaseEngine::sqlserver ? month
        : engine == DatabaseEngine::clickhouse                  ? QStringLiteral("month")
                                                                : QStringLiteral("1");
    // Ordering by the alias also works where the month is text, because year, month and day come
    // in that order with leading zeros: 2026-07-01 sorts after 2026-06-01.
    script.sql
        = firstRows(engine, 6, month + QStringLiteral(" AS month,\n       SUM(total) AS revenue"),
                    QStringLiteral("FROM orders\nGROUP BY ") + grouped
                        + QStringLiteral("\nORDER BY month DESC"));
    script.closing = text("That's the whole idea: ask for a number, a trend, or a breakdown in "
                          "plain English, and I turn it into SQL and run it. Add a key to get "
                          "started.");
    // SQLite's and MySQL's month is the text of a date.
    const bool monthIsText = engine == DatabaseEngine::sqlite || engine == DatabaseEngine::mysql;
    script.columns = columns(
        engine, {{"month", monthIsText ? Kind::text : Kind::date}, {"revenue", Kind::money}});
    script.rows = {
        row({"2026-07-01", "$48,210.00"}), row({"2026-06-01", "$51,993.40"}),
        row({"2026-05-01", "$44,780.15"}), row({"2026-04-01", "$39,502.00"}),
        row({"2026-03-01", "$41,118.90"}), row({"2026-02-01", "$36,844.25"}),
    };
    script.durationMS = 21;
    return script;
}

} // namespace

const QList<DemoScript> &DemoScript::all(DatabaseEngine engine)
{
    // Built once and const from then on, so the references handed out stay valid until static
    // objects are destroyed.
    static const QHash<DatabaseEngine, QList<DemoScript>> scripts = [] {
        QHash<DatabaseEngine, QList<DemoScript>> made;
        for (const DatabaseEngine each : allDatabaseEngines())
            made.insert(each, {newestCustomers(each), latestOrders(each), revenueByMonth(each)});
        return made;
    }();
    // Dereferencing the iterator yields the stored list itself, where value() would return a
    // temporary copy and leave the reference dangling. engine must be one that
    // allDatabaseEngines() lists.
    return *scripts.find(engine);
}

} // namespace vantorel
