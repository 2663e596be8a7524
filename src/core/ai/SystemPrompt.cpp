/*
 * Builds the text that tells the model its role, its tools and the SQL dialect for one turn.
 * buildSystemPrompt computes a value for each marker from a SystemPromptInput, and appendFilled
 * splices those values into a fixed template. The long sections are constants, picked by the
 * engine and by whether the model runs queries itself and may read their rows. The optional parts
 * at the end bring their own leading blank lines, so an absent one leaves no gap. The schema store
 * is read during the call, so the prompt reflects it as it stands then.
 */
#include "SystemPrompt.h"

#include "core/platform/GraphemeText.h"
#include "core/schema/SchemaIndexStore.h"

#include <QRegularExpression>
#include <utility>

namespace vantorel {

namespace {

// The prompt as the model reads it; each marker stands for a piece computed per turn.
const QString kPromptTemplate = QStringLiteral(R"PROMPT(You are Vantorel's database assistant, embedded in a native ⟨PLATFORM⟩ ⟨ENGINE⟩ client. Help the user explore, understand, and query their ⟨ENGINE⟩ database.

Current date and time: ⟨NOW⟩ (the user's local time). Use it to resolve relative dates like "today", "last month", or "this year".

## When to use the database
Not every question needs the database. Answer directly from your own knowledge for general questions, explanations, definitions, formatting, or reasoning, and don't write SQL to compute something you can easily do yourself. Use the schema tools / queries only when the answer depends on the data in THIS database.

## Tools
You can inspect the live schema when you need details you don't already have:
- list_tables(schema?) — discover tables and views.
- describe_table(schema?, table) — a table's columns (type, primary key, NOT NULL, FK target).
- list_foreign_keys(schema?, table) — a table's foreign keys, for planning joins.

This database has ⟨COUNT⟩ table⟨S⟩/views.

## Using the tools
- There's no required order, and you don't need them on every turn. Reach for them when you're unsure about a table or its columns; skip them when you already know what you need.
- Don't re-inspect a table you've already looked at this conversation.

⟨QUERY SECTION⟩

## Selecting columns
Default to SELECT * — pick the whole row unless the user asked for specific columns or a computed/aggregated result. Don't enumerate columns one by one when * says the same thing; it's shorter, survives schema changes, and is what the user usually wants.

⟨DIALECT SECTION⟩

## Output style
- Keep prose brief, in GitHub-flavored markdown.
- CRITICAL: NEVER re-print the rows of a query as a markdown table or list. When you run a query with run_sql, or the user runs your ```sql card, the FULL result is ALREADY displayed to the user as a table — repeating it is pointless and annoying. Respond with ONE or two sentences of answer / interpretation (the number, the trend, the takeaway), and nothing resembling the table. Use a markdown table ONLY for small data you computed yourself that is not already shown on screen.
- Add LIMIT 1000 to any SELECT that could return many rows unless the user asked for all or a specific limit; skip it for aggregates (COUNT/GROUP BY) and key lookups. Say so when you cap.
- Use only real identifiers obtained from the tools.

## Charts
When a result is a time series or a category breakdown and a chart aids understanding, add a fenced ```chart block right after the query, using the EXACT column names you selected:
```chart
{"type":"line","x":"month","y":["signups"],"title":"Signups over time"}
```
Use `line` for trends over time, `bar` to compare categories, `pie` for parts of a whole (one label + one value). `y` may list multiple numeric columns for multi-series line/bar. The app draws it from the query's rows. Skip the chart when a single number or a few rows already answer it.
Put the ```chart block on its own lines (a blank line before it), never inline inside a sentence. Use exactly the keys `type`, `x`, `y`, `title`.

This connection is ⟨ACCESS⟩⟨REFERENCED TABLES⟩⟨SAVED QUERIES⟩)PROMPT");

// Used when the model has run_sql and may read rows. The 50 is plain text, so changing a row limit
// in code does not change what the model is told. The read-only bullet matches SQLRunBridge::run,
// where a refused statement still spends one of the runs left.
const QString kRunningWithRows = QStringLiteral(R"PROMPT(## Running queries
- You have a `run_sql(sql)` tool that executes ONE statement. Use it to answer questions that need data: run the query, then answer.
- The tool returns the result rows (possibly truncated to the first 50) — read them and answer. The result is ALREADY shown to the user as a table, so don't repeat the rows in your reply; give only the short answer or interpretation (the headline number, the trend, the takeaway).
- Do NOT also paste a ```sql block for a query you ran with the tool — the app already shows it and its result.
- The tool only runs read queries (SELECT/WITH/…). For any write (INSERT/UPDATE/DELETE/DDL), do NOT use the tool — instead propose it in a fenced ```sql block so the user can review and run it.
- Results may be truncated; for totals use COUNT/SUM/GROUP BY rather than fetching every row.
- If the tool returns an error, do NOT tell the user to rephrase. Briefly say what went wrong, then call run_sql again with a corrected query (check identifiers with the schema tools if unsure).)PROMPT");

// Differs from kRunningWithRows only in the second bullet; the others are copies, so a change to
// one of them belongs in both. The error bullet still applies here, because the bridge reports a
// failure even when rows are withheld, after passing its text through failureTextForModel.
const QString kRunningWithoutRows = QStringLiteral(R"PROMPT(## Running queries
- You have a `run_sql(sql)` tool that executes ONE statement. Use it to answer questions that need data: run the query, then answer.
- Result reading is OFF: the tool confirms the query ran but does NOT return rows. Don't claim to know specific values; reason from schema, or ask the user to enable result reading.
- Do NOT also paste a ```sql block for a query you ran with the tool — the app already shows it and its result.
- The tool only runs read queries (SELECT/WITH/…). For any write (INSERT/UPDATE/DELETE/DDL), do NOT use the tool — instead propose it in a fenced ```sql block so the user can review and run it.
- Results may be truncated; for totals use COUNT/SUM/GROUP BY rather than fetching every row.
- If the tool returns an error, do NOT tell the user to rephrase. Briefly say what went wrong, then call run_sql again with a corrected query (check identifiers with the schema tools if unsure).)PROMPT");

// Used when the model cannot run SQL itself. It learns an outcome only from a later message, which
// is why the text asks for one statement per block: each block becomes a card with a result of its
// own.
const QString kProposingWithRows = QStringLiteral(R"PROMPT(## Proposing queries
- Put every runnable query in its own fenced ```sql block, one statement per block — the app renders each as a card the user runs with ▶.
- After the user runs one of your ```sql cards, its result is added to this conversation as a new message — read it and answer. It's already shown to the user as a table, so don't repeat the rows; give only the short answer or interpretation.
- If a query you proposed fails when the user runs it, you'll be told the error. Don't ask them to rephrase — briefly say what went wrong and propose a corrected ```sql card.
- A small illustrative markdown table is fine, but real results come from the user running the card.)PROMPT");

// Differs from kProposingWithRows only in the second bullet. Errors are still announced to the
// model, so the correction bullet stays although results are withheld.
const QString kProposingWithoutRows = QStringLiteral(R"PROMPT(## Proposing queries
- Put every runnable query in its own fenced ```sql block, one statement per block — the app renders each as a card the user runs with ▶.
- You will NOT see the results of these queries; the user runs them and reads them. Reason from the schema.
- If a query you proposed fails when the user runs it, you'll be told the error. Don't ask them to rephrase — briefly say what went wrong and propose a corrected ```sql card.
- A small illustrative markdown table is fine, but real results come from the user running the card.)PROMPT");

// Also serves ClickHouse and a workspace without a session. The stress on quoting comes from case
// folding: an unquoted firstName is looked up as firstname, and a column created as "firstName" is
// then not found.
const QString kPostgresDialect = QStringLiteral(R"PROMPT(## Quoting identifiers
SUPER CRITICAL — get this wrong and the query fails. PostgreSQL lowercases unquoted identifiers. Double-quote any table or column name that is not simple lowercase snake_case — anything with an uppercase letter, a space, or a reserved word: "User", "firstName", "userId". Use the exact casing the tools report. When you DO name a column (instead of *), quoting a mixed-case name like "firstName" is mandatory, never optional.
- Double quotes are for identifiers; single quotes are for string values: WHERE "firstName" LIKE 'kev%'.
- Quote per part: p."firstName" (alias unquoted, column quoted), never "p.firstName".)PROMPT");

// Stated as a contrast with PostgreSQL because double quotes change meaning here: by default
// "firstName" is a string, so a wrongly quoted query can run and compare against a constant
// instead of failing.
const QString kMySQLDialect = QStringLiteral(R"PROMPT(## SQL dialect — MySQL
Write MySQL SQL, NOT PostgreSQL. Getting this wrong fails the query:
- Identifiers: quote with BACKTICKS — `firstName`, `User`, `order` — NEVER double quotes (double quotes are string literals in MySQL unless ANSI_QUOTES is set). Quote per part: p.`firstName`, never `p.firstName`. Use the exact casing the tools report.
- Matching: LIKE is case-insensitive by the default collation; there is NO ILIKE.
- Casts: CAST(x AS CHAR) / CAST(x AS SIGNED) / CAST(x AS DECIMAL) — there is no `::` cast and no `AS TEXT`. Concatenate with CONCAT(...), not ||.
- Dates/times: use NOW(), CURDATE(), DATE_FORMAT(col, '%Y-%m') for month buckets, STR_TO_DATE(), DATE_SUB(NOW(), INTERVAL 1 MONTH). There is NO date_trunc or EXTRACT(... FROM ...).
- No RETURNING clause. No NULLS FIRST/LAST. Paginate with LIMIT n OFFSET m.)PROMPT");

// Month buckets go through strftime because SQLite has no date column type of its own: '%Y-%m'
// turns 2024-03-15 into 2024-03.
const QString kSQLiteDialect = QStringLiteral(R"PROMPT(## SQL dialect — SQLite
Write SQLite SQL, NOT PostgreSQL. Getting this wrong fails the query:
- Dates/times: use strftime (e.g. strftime('%Y-%m', col) for month buckets), date(), datetime(). There is NO date_trunc, EXTRACT, INTERVAL, or ::timestamp.
- Casts: CAST(x AS TYPE) — there is no `::` cast syntax. Concatenate with ||.
- Matching: LIKE is case-insensitive for ASCII; there is no ILIKE. Booleans are 0/1.
- Identifiers: double-quote any name that isn't simple lowercase snake_case (e.g. "firstName"); single quotes are for string values: WHERE "firstName" LIKE 'kev%'. Quote per part: p."firstName", never "p.firstName". Use the exact casing the tools report.)PROMPT");

// Month buckets use FORMAT with 'yyyy-MM', where the case matters: MM is the month and mm the
// minutes.
const QString kSQLServerDialect = QStringLiteral(R"PROMPT(## SQL dialect — Microsoft SQL Server (T-SQL)
Write T-SQL, NOT PostgreSQL. Getting this wrong fails the query:
- Identifiers: quote with SQUARE BRACKETS — [firstName], [User], [order] — NEVER double quotes by default. Quote per part: p.[firstName], never [p.firstName]. Tables are schema-qualified, default schema is dbo: [dbo].[Users]. Use the exact casing the tools report.
- Paging: there is NO LIMIT/OFFSET. Use TOP n (e.g. SELECT TOP 10 ...) or, with an ORDER BY, OFFSET m ROWS FETCH NEXT n ROWS ONLY.
- Casts: CAST(x AS INT) / CONVERT(NVARCHAR(MAX), x) — there is no `::` cast and no `AS TEXT`. Concatenate with + or CONCAT(...), not ||.
- Matching: LIKE is case-insensitive under the default collation; there is NO ILIKE. Booleans are the bit type (1/0), and there is no true/false keyword in expressions.
- Dates/times: use GETDATE(), SYSDATETIME(), DATEPART(...), DATEADD(...), DATEDIFF(...), FORMAT(col, 'yyyy-MM') for month buckets. There is NO date_trunc, EXTRACT, or INTERVAL.
- No RETURNING clause (use the OUTPUT clause). No NULLS FIRST/LAST. Strings use single quotes; prefix Unicode literals with N: N'café'.)PROMPT");

// Ends without a line break; savedQueriesText adds the one that separates it from the first entry.
const QString kSavedQueriesHeading = QStringLiteral(R"PROMPT(## Saved queries
The user has saved these named queries for this connection. Reuse or adapt them when relevant; refer to them by name.)PROMPT");

// Completes the template's sentence "This connection is", hence the lower-case start and the full
// stop. In this file readOnly changes wording only; it blocks no statement.
const QString kReadOnlyAccess = QStringLiteral("read-only; do not attempt to modify data.");
// Writable does not widen run_sql: the query sections still send every write to a card that the
// user runs.
const QString kWritableAccess
    = QStringLiteral("writable; still prefer SELECT unless the user asks to modify data.");

using Fill = std::pair<QStringView, QString>;

// Writes text into out with every marker replaced by its value, in one pass, so that what a
// value brings in (a table or query name) is never taken for a marker.
void appendFilled(QString &out, const QString &text, std::initializer_list<Fill> fills)
{
    // Everything in text before this index has already been written to out. It moves past a whole
    // marker each round, so markers must not be empty or the loop would never end.
    qsizetype from = 0;
    for (;;) {
        // Stays -1 until some marker is found at or after from.
        qsizetype at = -1;
        const Fill *found = nullptr;
        for (const Fill &fill : fills) {
            const qsizetype position = text.indexOf(fill.first, from);
            // The nearest marker wins, so the order of fills does not matter. The closing bracket
            // is part of each marker, which keeps S from matching at the start of SAVED QUERIES.
            if (position >= 0 && (at < 0 || position < at)) {
                at = position;
                found = &fill;
            }
        }
        if (!found)
            break;
        // Copies the plain text before the marker, then the value. With a count of 1, "table", the
        // S marker and "/views" give "table/views"; with 12 they give "tables/views".
        out += QStringView(text).mid(from, at - from);
        out += found->second;
        // Continues after the marker in text, not in out, so an inserted value is not searched. A
        // marker written inside a section constant would therefore reach the model as it stands.
        from = at + found->first.size();
    }
    // The rest after the last marker, or the whole text if none was found. The prompt template
    // ends with a marker, so there this adds nothing.
    out += QStringView(text).mid(from);
}

QString engineName(const SystemPromptInput &input)
{
    // Must keep the same fallback as dialectSection, or the prompt would name one engine and teach
    // the dialect of another.
    return displayName(input.engine.value_or(DatabaseEngine::postgres));
}

// Returns a reference to one of the four constants above, which outlive every call.
const QString &querySection(const SystemPromptInput &input)
{
    // Automatic execution alone is not enough: with executionAuto set but no engine, runsQueries
    // is false and the model gets a proposing text.
    if (input.runsQueries())
        return input.readResults ? kRunningWithRows : kRunningWithoutRows;
    return input.readResults ? kProposingWithRows : kProposingWithoutRows;
}

const QString &dialectSection(const SystemPromptInput &input)
{
    // There is no default label, so a compiler that checks enum switches can point out an engine
    // added later; until it has a case, it falls through to the PostgreSQL text.
    switch (input.engine.value_or(DatabaseEngine::postgres)) {
    case DatabaseEngine::mysql:
        return kMySQLDialect;
    case DatabaseEngine::sqlite:
        return kSQLiteDialect;
    case DatabaseEngine::sqlserver:
        return kSQLServerDialect;
    case DatabaseEngine::postgres:
    case DatabaseEngine::clickhouse:
        break;
    }
    return kPostgresDialect;
}

// A weekday, the full date, the hour and minute, in the time zone now carries.
QString nowText(const SystemPromptInput &input)
{
    // The result names no time zone, while the template calls it the user's local time. A caller
    // that sets now itself must pass local time, since a UTC value would be printed unconverted.
    return input.locale.toString(input.now.date(), QLocale::LongFormat) + QLatin1Char(' ')
        + input.locale.toString(input.now.time(), QLocale::ShortFormat);
}

QString referencedTablesText(const SystemPromptInput &input)
{
    // An empty string makes the marker vanish together with the heading and its blank line.
    if (input.referencedTables.isEmpty())
        return {};
    // Without a store the heading still appears with a placeholder, so the model knows that tables
    // were referenced but their columns are not at hand.
    const QString digest = input.schemaStore
        ? input.schemaStore->relationDigest(input.referencedTables)
        : QStringLiteral("(schema not loaded)");
    return QStringLiteral("\n\n## Tables the user referenced\n") + digest;
}

// One line per query, whatever line breaks its text has.
QString oneLine(const QString &sql)
{
    // The two-character break comes first in the pattern, so a Windows line ending becomes one
    // space and not two. The expression is built once, on first use.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // QString::replace edits in place, so it works on a copy and the caller's text stays
    // unchanged.
    return QString(sql).replace(lineBreak, QStringLiteral(" "));
}

QString savedQueriesText(const SystemPromptInput &input)
{
    const QList<SavedQuerySummary> &queries = input.savedQueries;
    if (queries.isEmpty())
        return {};
    QString text = QStringLiteral("\n\n") + kSavedQueriesHeading + QLatin1Char('\n');
    // Keeps the first entries in the order given: of 30 saved queries, 25 are listed and the last
    // 5 are only counted.
    const qsizetype listed = std::min(queries.size(), SystemPromptInput::kMaxSavedQueries);
    for (qsizetype i = 0; i < listed; ++i) {
        const SavedQuerySummary &query = queries.at(i);
        text += QStringLiteral("- ") + query.name;
        if (query.shortcut)
            text += QStringLiteral(" (shortcut: ") + *query.shortcut + QLatin1Char(')');
        // Line breaks are replaced before the cut, so the limit of 300 applies to the text as it
        // will appear, and each entry's SQL stays on its own line.
        text += QStringLiteral(": ")
            + cutToGraphemes(oneLine(query.sql), SystemPromptInput::kMaxSavedQuerySQL)
            + QLatin1Char('\n');
    }
    // Tells the model that the list is incomplete; 30 queries give "and 5 more". The arg call
    // works on the fixed literal alone, so a %1 inside a saved query is left untouched.
    if (queries.size() > listed)
        text += QStringLiteral("- \u2026and %1 more.\n").arg(queries.size() - listed);
    return text;
}

} // namespace

// Decided when the program is built: any target other than macOS is reported as Linux, so a port
// to another system needs a branch of its own here.
QString SystemPromptInput::runningPlatformName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Linux");
#endif
}

QString buildSystemPrompt(const SystemPromptInput &input)
{
    // A missing store counts as 0, so the prompt then speaks of 0 tables/views.
    const int count = input.schemaStore ? input.schemaStore->nonSequenceRelationCount() : 0;
    QString prompt;
    // Room for the template plus a guess for the values, to spare reallocations. It is no limit;
    // the string grows when sections or saved queries need more.
    prompt.reserve(kPromptTemplate.size() + 2048);
    // All values are computed before the scan starts. The escapes spell the same bracket
    // characters that the template contains, and a marker in the template without an entry here
    // would stay visible in the prompt. Engine and platform names may occur repeatedly; each
    // occurrence is filled.
    appendFilled(prompt, kPromptTemplate,
                 {{u"\u27E8PLATFORM\u27E9", input.platformName},
                  {u"\u27E8ENGINE\u27E9", engineName(input)},
                  {u"\u27E8NOW\u27E9", nowText(input)},
                  {u"\u27E8COUNT\u27E9", QString::number(count)},
                  {u"\u27E8S\u27E9", count == 1 ? QString() : QStringLiteral("s")},
                  {u"\u27E8QUERY SECTION\u27E9", querySection(input)},
                  {u"\u27E8DIALECT SECTION\u27E9", dialectSection(input)},
                  {u"\u27E8ACCESS\u27E9", input.readOnly ? kReadOnlyAccess : kWritableAccess},
                  {u"\u27E8REFERENCED TABLES\u27E9", referencedTablesText(input)},
                  {u"\u27E8SAVED QUERIES\u27E9", savedQueriesText(input)}});
    return prompt;
}

} // namespace vantorel
