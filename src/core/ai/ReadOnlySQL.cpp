#include "ReadOnlySQL.h"

#include "core/editor/SQLTokenizer.h"

#include <algorithm>
#include <initializer_list>

namespace vantorel {

namespace {

using Words = std::initializer_list<QStringView>;

bool isOneOf(QStringView word, Words words)
{
    return std::any_of(words.begin(), words.end(), [word](QStringView candidate) {
        return word.compare(candidate, Qt::CaseInsensitive) == 0;
    });
}

// Entries ending in "*" match every name they begin.
bool matchesName(QStringView name, Words names)
{
    return std::any_of(names.begin(), names.end(), [name](QStringView entry) {
        if (entry.endsWith(u'*'))
            return name.startsWith(entry.chopped(1), Qt::CaseInsensitive);
        return name.compare(entry, Qt::CaseInsensitive) == 0;
    });
}

// Functions whose effects a rolled-back read-only transaction does not stop, per engine. They
// are refused however the name is written (plain, quoted, after a schema), since a quoted or
// qualified name calls the same function.
bool isDeniedFunction(QStringView name, DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        // Read-only transactions stop table writes, not these: they signal or end other
        // sessions, reload or rotate server configuration and logs, switch WAL, touch backups
        // and replication slots, reset statistics, keep session locks past the rollback, read
        // or write server files, reach other servers, or run a query given as text.
        return matchesName(name,
                           {u"pg_terminate_backend",
                            u"pg_cancel_backend",
                            u"pg_reload_conf",
                            u"pg_rotate_logfile*",
                            u"pg_switch_wal",
                            u"pg_switch_xlog",
                            u"pg_create_restore_point",
                            u"pg_promote",
                            u"pg_wal_replay_*",
                            u"pg_xlog_replay_*",
                            u"pg_backup_*",
                            u"pg_start_backup",
                            u"pg_stop_backup",
                            u"pg_log_backend_memory_contexts",
                            u"pg_stat_reset*",
                            u"pg_stat_statements_reset",
                            u"pg_advisory_lock*",
                            u"pg_advisory_unlock*",
                            u"pg_try_advisory_lock*",
                            u"pg_create_physical_replication_slot",
                            u"pg_create_logical_replication_slot",
                            u"pg_drop_replication_slot",
                            u"pg_copy_physical_replication_slot",
                            u"pg_copy_logical_replication_slot",
                            u"pg_replication_slot_advance",
                            u"pg_logical_slot_*",
                            u"pg_logical_emit_message",
                            u"pg_replication_origin_*",
                            u"lo_*",
                            u"pg_read_file",
                            u"pg_read_binary_file",
                            u"pg_ls_*",
                            u"pg_stat_file",
                            u"pg_file_*",
                            u"pg_logdir_ls",
                            u"dblink*",
                            u"query_to_xml*",
                            u"cursor_to_xml*",
                            u"ts_stat"});
    case DatabaseEngine::mysql:
        // Named locks belong to the session, not the transaction; LOAD_FILE hands server files
        // to the caller; sequences advance outside transactions. LAST_INSERT_ID with an
        // argument and ":=" assignments are refused where the text is read.
        return matchesName(name,
                           {u"load_file", u"get_lock", u"release_lock", u"release_all_locks",
                            u"nextval", u"setval"});
    case DatabaseEngine::sqlite:
    case DatabaseEngine::clickhouse:
        // Loading code into the process, or files of the machine, whatever the connection.
        return matchesName(name, {u"load_extension", u"readfile", u"writefile"});
    case DatabaseEngine::sqlserver:
        // Reach other servers or files of the server.
        return matchesName(name, {u"openrowset", u"opendatasource", u"openquery"});
    }
    return false;
}

// Words that write, run other text, end the transaction or change the connection, wherever they
// stand in a statement that began as a read.
constexpr Words kDeniedWords = {
    u"INSERT",    u"UPDATE", u"DELETE", u"MERGE",   u"INTO",   u"CREATE", u"DROP",   u"ALTER",
    u"TRUNCATE",  u"GRANT",  u"REVOKE", u"EXECUTE", u"EXEC",   u"CALL",   u"COMMIT", u"ROLLBACK",
    u"SAVEPOINT", u"BEGIN",  u"USE",    u"ATTACH",  u"DETACH", u"PRAGMA",
};

// T-SQL needs no ";" between statements, so on SQL Server every word that begins a statement
// with an effect is refused wherever it stands.
constexpr Words kSQLServerStatementWords = {
    u"DECLARE",     u"SET",        u"KILL",    u"SHUTDOWN",   u"DBCC",    u"BACKUP", u"RESTORE",
    u"RECONFIGURE", u"BULK",       u"DENY",    u"CHECKPOINT", u"SETUSER", u"REVERT", u"GOTO",
    u"WRITETEXT",   u"UPDATETEXT", u"DISABLE", u"ENABLE",     u"WAITFOR",
};

constexpr Words kReadStarts = {u"SELECT", u"WITH", u"VALUES", u"TABLE"};

// What may stand between EXPLAIN and the statement it explains, on any engine.
constexpr Words kExplainOptions = {
    u"ANALYZE",     u"ANALYSE",   u"VERBOSE", u"COSTS",    u"SETTINGS",   u"GENERIC_PLAN",
    u"BUFFERS",     u"SERIALIZE", u"WAL",     u"TIMING",   u"SUMMARY",    u"MEMORY",
    u"FORMAT",      u"TEXT",      u"XML",     u"JSON",     u"YAML",       u"TREE",
    u"TRADITIONAL", u"TRUE",      u"FALSE",   u"ON",       u"OFF",        u"NONE",
    u"BINARY",      u"QUERY",     u"PLAN",    u"EXTENDED", u"PARTITIONS",
};

// SQLite PRAGMAs that only report, asked without "=".
constexpr Words kReportingPragmas = {
    u"table_info",    u"table_xinfo",     u"table_list",       u"index_list",
    u"index_info",    u"index_xinfo",     u"foreign_key_list", u"foreign_key_check",
    u"database_list", u"collation_list",  u"function_list",    u"module_list",
    u"pragma_list",   u"compile_options", u"integrity_check",  u"quick_check",
};

constexpr Words kSetOperators = {u"UNION", u"ALL", u"DISTINCT", u"EXCEPT", u"INTERSECT", u"MINUS"};

// One reading of the text under one engine's lexical rules.
class ReadCheck
{
public:
    ReadCheck(QStringView sql, DatabaseEngine engine, SQLStringEscapes escapes)
        : m_sql(sql), m_engine(engine), m_all(tokenizeSQL(sql, sqlLexicalRules(engine, escapes)))
    {
        for (const SQLToken &token : std::as_const(m_all)) {
            if (!token.isComment())
                m_tokens.append(token);
        }
        while (!m_tokens.isEmpty() && isPunctuation(m_tokens.size() - 1, u";"))
            m_tokens.removeLast();
    }

    bool passes() const
    {
        if (m_tokens.isEmpty() || !commentsAreSafe() || namesHiddenFunction())
            return false;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (isPunctuation(i, u";"))
                return false; // a second statement
        }
        qsizetype at = skipOpenings(0);
        if (at >= m_tokens.size() || !isBare(at))
            return false;
        if (m_engine == DatabaseEngine::sqlite && at == 0 && isWord(at, u"PRAGMA"))
            return isReportingPragma();
        if (isExplain(at)) {
            if (m_engine == DatabaseEngine::mysql && at == 0 && describesTable(at + 1))
                return bodyReads();
            at = skipExplainOptions(at + 1);
            if (at < 0)
                return false;
            at = skipOpenings(at);
            if (at >= m_tokens.size() || !isBare(at) || !isOneOf(text(at), kReadStarts))
                return false;
        } else if (!isOneOf(text(at), kReadStarts) && !isWord(at, u"SHOW")) {
            return false;
        }
        return bodyReads();
    }

private:
    QStringView text(qsizetype i) const { return m_tokens[i].range.in(m_sql); }

    bool isBare(qsizetype i) const
    {
        const SQLToken &token = m_tokens[i];
        return token.kind == SQLTokenKind::keyword
            || (token.kind == SQLTokenKind::identifier && !isQuotedName(text(i)));
    }

    bool isWord(qsizetype i, QStringView word) const
    {
        return i < m_tokens.size() && isBare(i) && text(i).compare(word, Qt::CaseInsensitive) == 0;
    }

    bool isPunctuation(qsizetype i, QStringView mark) const
    {
        return i < m_tokens.size() && m_tokens[i].kind == SQLTokenKind::punctuation
            && text(i) == mark;
    }

    bool isName(qsizetype i) const
    {
        const SQLTokenKind kind = m_tokens[i].kind;
        return kind == SQLTokenKind::identifier || kind == SQLTokenKind::keyword;
    }

    // The name a word or quoted identifier stands for, its quotes taken off.
    QString unquoted(qsizetype i) const
    {
        const QStringView raw = text(i);
        return m_tokens[i].kind == SQLTokenKind::identifier ? unquotedName(raw) : raw.toString();
    }

    qsizetype skipOpenings(qsizetype at) const
    {
        while (isPunctuation(at, u"("))
            ++at;
        return at;
    }

    bool commentsAreSafe() const
    {
        for (const SQLToken &token : std::as_const(m_all)) {
            if (token.kind != SQLTokenKind::blockComment)
                continue;
            const QStringView comment = token.range.in(m_sql);
            // MySQL runs the text of /*! … */ and MariaDB that of /*M! … */.
            if (m_engine == DatabaseEngine::mysql
                && (comment.startsWith(u"/*!") || comment.startsWith(u"/*M!", Qt::CaseInsensitive)))
                return false;
            // Servers disagree (and some have changed their minds) on whether "/*" inside a
            // comment opens another; only PostgreSQL's nesting is certain.
            if (m_engine != DatabaseEngine::postgres && comment.mid(2).contains(u"/*"))
                return false;
        }
        return true;
    }

    bool namesHiddenFunction() const
    {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (!isName(i))
                continue;
            if (isDeniedFunction(unquoted(i), m_engine))
                return true;
            // U&"…" names may spell any name in escapes, a denied function's too.
            const qsizetype at = m_tokens[i].range.location;
            if (m_engine == DatabaseEngine::postgres && text(i).front() == u'"' && at >= 2
                && m_sql[at - 1] == u'&' && (m_sql[at - 2] == u'U' || m_sql[at - 2] == u'u'))
                return true;
        }
        return false;
    }

    bool isExplain(qsizetype at) const
    {
        return isWord(at, u"EXPLAIN")
            || (m_engine == DatabaseEngine::mysql
                && (isWord(at, u"DESCRIBE") || isWord(at, u"DESC")));
    }

    // The statement's start after EXPLAIN's options, or -1.
    qsizetype skipExplainOptions(qsizetype at) const
    {
        for (; at < m_tokens.size(); ++at) {
            if (isBare(at) && isOneOf(text(at), kReadStarts))
                return at;
            const SQLTokenKind kind = m_tokens[at].kind;
            const bool option = (isBare(at) && isOneOf(text(at), kExplainOptions))
                || kind == SQLTokenKind::number || kind == SQLTokenKind::string
                || isPunctuation(at, u"(") || isPunctuation(at, u")") || isPunctuation(at, u",")
                || text(at) == u"=";
            if (!option)
                return -1;
        }
        return -1;
    }

    // MySQL's DESCRIBE t [column]: names, dots and a column pattern, nothing else.
    bool describesTable(qsizetype at) const
    {
        const qsizetype count = m_tokens.size() - at;
        if (count < 1 || count > 4)
            return false;
        if (isBare(at) && (isOneOf(text(at), kReadStarts) || isOneOf(text(at), kExplainOptions)))
            return false;
        for (qsizetype i = at; i < m_tokens.size(); ++i) {
            if (!isName(i) && !isPunctuation(i, u".") && m_tokens[i].kind != SQLTokenKind::string)
                return false;
        }
        return true;
    }

    // PRAGMA [schema.]name [(argument)] of a pragma that only reports.
    bool isReportingPragma() const
    {
        qsizetype at = 1;
        if (isPunctuation(at + 1, u".")) {
            if (!isName(at))
                return false;
            at += 2;
        }
        if (at >= m_tokens.size() || !isName(at) || !isOneOf(unquoted(at), kReportingPragmas))
            return false;
        ++at;
        if (at == m_tokens.size())
            return true;
        return at + 3 == m_tokens.size() && isPunctuation(at, u"(")
            && m_tokens[at + 1].kind != SQLTokenKind::punctuation && isPunctuation(at + 2, u")");
    }

    bool isDeniedWord(qsizetype i) const
    {
        const QStringView word = text(i);
        // MySQL's INSERT(str, pos, len, newstr) is a string function.
        if (m_engine == DatabaseEngine::mysql && isWord(i, u"INSERT") && isPunctuation(i + 1, u"("))
            return false;
        // SHOW CREATE … and MySQL's index hints (USE INDEX) only read.
        if ((isWord(i, u"CREATE") && i > 0 && isWord(i - 1, u"SHOW"))
            || (isWord(i, u"USE") && (isWord(i + 1, u"INDEX") || isWord(i + 1, u"KEY"))))
            return false;
        if (isOneOf(word, kDeniedWords))
            return true;
        if (m_engine != DatabaseEngine::sqlserver)
            return false;
        return isOneOf(word, kSQLServerStatementWords)
            || (isWord(i, u"SAVE") && (isWord(i + 1, u"TRAN") || isWord(i + 1, u"TRANSACTION")));
    }

    // MySQL session state a read may set: user variables by ":=", LAST_INSERT_ID(expr), the
    // next value of a sequence.
    bool setsMySQLSessionState(qsizetype i) const
    {
        if (isPunctuation(i, u":") && i + 1 < m_tokens.size() && text(i + 1) == u"=")
            return true;
        if (isName(i) && unquoted(i).compare(u"LAST_INSERT_ID", Qt::CaseInsensitive) == 0
            && isPunctuation(i + 1, u"(") && !isPunctuation(i + 2, u")"))
            return true;
        return isWord(i, u"NEXT") && isWord(i + 1, u"VALUE");
    }

    // SQL Server hands out a sequence's next value outside the transaction: a rollback does not
    // give it back.
    bool advancesSQLServerSequence(qsizetype i) const
    {
        return isWord(i, u"NEXT") && isWord(i + 1, u"VALUE") && isWord(i + 2, u"FOR");
    }

    bool afterSetOperator(qsizetype i) const
    {
        return i > 0 && isBare(i - 1) && isOneOf(text(i - 1), kSetOperators);
    }

    bool bodyReads() const
    {
        int depth = 0;
        bool mainSelectSeen = false;
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (isPunctuation(i, u"("))
                ++depth;
            else if (isPunctuation(i, u")"))
                --depth;
            if (m_engine == DatabaseEngine::mysql && setsMySQLSessionState(i))
                return false;
            if (m_engine == DatabaseEngine::sqlserver && advancesSQLServerSequence(i))
                return false;
            if (!isBare(i))
                continue;
            if (isDeniedWord(i))
                return false;
            // Two SELECTs side by side are two statements where no ";" is needed.
            if (depth == 0 && isWord(i, u"SELECT")) {
                if (mainSelectSeen && !afterSetOperator(i))
                    return false;
                mainSelectSeen = true;
            }
        }
        return true;
    }

    QStringView m_sql;
    DatabaseEngine m_engine;
    QList<SQLToken> m_all;
    QList<SQLToken> m_tokens;
};

bool isWordToken(const SQLToken &token, QStringView sql, QStringView word)
{
    // SQL Server quotes names in brackets, which the tokenizer reads as punctuation.
    const qsizetype at = token.range.location;
    if (at > 0 && sql[at - 1] == u'[')
        return false;
    const bool bare = token.kind == SQLTokenKind::keyword
        || (token.kind == SQLTokenKind::identifier && sql[at].isLetter());
    return bare && token.range.in(sql).compare(word, Qt::CaseInsensitive) == 0;
}

bool controlsTransaction(QStringView sql, SQLStringEscapes escapes)
{
    QList<SQLToken> tokens = tokenizeSQL(sql, escapes);
    tokens.removeIf([](const SQLToken &token) { return token.isComment(); });
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isWordToken(tokens[i], sql, u"COMMIT") || isWordToken(tokens[i], sql, u"ROLLBACK"))
            return true;
        if (isWordToken(tokens[i], sql, u"SAVE") && i + 1 < tokens.size()
            && (isWordToken(tokens[i + 1], sql, u"TRAN")
                || isWordToken(tokens[i + 1], sql, u"TRANSACTION")))
            return true;
    }
    return false;
}

} // namespace

bool isReadOnlySQL(QStringView sql, DatabaseEngine engine)
{
    if (!ReadCheck(sql, engine, SQLStringEscapes::none).passes())
        return false;
    // MySQL reads backslashes in quotes as escapes unless NO_BACKSLASH_ESCAPES is set: the text
    // must read alike both ways. PostgreSQL's E'' strings are read by the rules themselves.
    return engine != DatabaseEngine::mysql || !sql.contains(u'\\')
        || ReadCheck(sql, engine, SQLStringEscapes::backslash).passes();
}

bool controlsTransaction(QStringView sql)
{
    // As in the read test: a backslash may hide a word from one reading but not the other.
    return controlsTransaction(sql, SQLStringEscapes::none)
        || controlsTransaction(sql, SQLStringEscapes::backslash);
}

bool passesReadOnlyRoad(QStringView sql, DatabaseEngine engine)
{
    return isReadOnlySQL(sql, engine)
        && !(engine == DatabaseEngine::sqlserver && controlsTransaction(sql));
}

} // namespace vantorel
