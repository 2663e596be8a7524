#include "DemoScript.h"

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

QList<QueryColumn> columns(std::initializer_list<std::pair<const char *, const char *>> named)
{
    QList<QueryColumn> made;
    for (const auto &[name, type] : named)
        made.append({text(name), text(type)});
    return made;
}

DemoScript newestCustomers()
{
    DemoScript script;
    script.intro = text("I'd love to! There's no AI provider connected yet, so I can't run this "
                        "against your data for real — but here's the kind of thing I'd do 👇");
    script.sql = text("SELECT name, email, created_at\nFROM customers\nORDER BY created_at DESC\n"
                      "LIMIT 5;");
    script.closing = text("With a provider connected, that's exactly how it works: you ask in "
                          "plain English, and I write and run the SQL for you. Add a key to make "
                          "it real.");
    script.columns = columns({{"name", "text"}, {"email", "text"}, {"created_at", "timestamptz"}});
    const char *created[] = {"2026-07-07 09:14", "2026-07-06 17:42", "2026-07-06 08:03",
                             "2026-07-05 21:30", "2026-07-05 12:58"};
    for (int i = 0; i < 5; ++i)
        script.rows.append(row({kCustomers[i].name, kCustomers[i].email, created[i]}));
    script.durationMS = 12;
    return script;
}

DemoScript latestOrders()
{
    DemoScript script;
    script.intro = text("Happy to help! I don't have an AI provider set up yet, so I can't query "
                        "your database directly — but this is what I'd normally return 👇");
    script.sql = text("SELECT o.id, c.name AS customer, o.total, o.status\nFROM orders o\n"
                      "JOIN customers c ON c.id = o.customer_id\nORDER BY o.created_at DESC\n"
                      "LIMIT 5;");
    script.closing = text("Connect a provider and I'll do this on your real schema — no SQL "
                          "required from you. Just describe what you're after.");
    script.columns
        = columns({{"id", "int4"}, {"customer", "text"}, {"total", "numeric"}, {"status", "text"}});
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

DemoScript revenueByMonth()
{
    DemoScript script;
    script.intro = text("Great question! No AI provider is connected yet, so I can't run this on "
                        "your data — but here's a preview of the kind of answer I'd give 👇");
    script.sql = text("SELECT date_trunc('month', created_at) AS month,\n       SUM(total) AS "
                      "revenue\nFROM orders\nGROUP BY 1\nORDER BY 1 DESC\nLIMIT 6;");
    script.closing = text("That's the whole idea: ask for a number, a trend, or a breakdown in "
                          "plain English, and I turn it into SQL and run it. Add a key to get "
                          "started.");
    script.columns = columns({{"month", "date"}, {"revenue", "numeric"}});
    script.rows = {
        row({"2026-07-01", "$48,210.00"}), row({"2026-06-01", "$51,993.40"}),
        row({"2026-05-01", "$44,780.15"}), row({"2026-04-01", "$39,502.00"}),
        row({"2026-03-01", "$41,118.90"}), row({"2026-02-01", "$36,844.25"}),
    };
    script.durationMS = 21;
    return script;
}

} // namespace

const QList<DemoScript> &DemoScript::all()
{
    static const QList<DemoScript> scripts {newestCustomers(), latestOrders(), revenueByMonth()};
    return scripts;
}

} // namespace vantorel
