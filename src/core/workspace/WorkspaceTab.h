#pragma once

#include "core/tables/CompositeFilter.h"
#include "core/tables/FilterClause.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// One editor tab of a workspace. Tabs are told apart by id; the tab operations find an already
// open tab by its kind.
struct WorkspaceTab
{
    // What a tab shows. Two kinds are equal when they are the same case with equal values; a
    // filter compares clause by clause, ids included, so two filters built apart never match.
    class Kind
    {
    public:
        enum class Case { sql, tableData, tableStructure, board };

        static Kind sql() { return Kind(Case::sql); }
        static Kind tableData(QString schema, QString table, CompositeFilter filter = {});
        static Kind tableStructure(QString schema, QString table);
        static Kind board(const QUuid &boardID);

        Case kindCase() const { return m_case; }
        bool isSQL() const { return m_case == Case::sql; }
        // tableData and tableStructure; empty for the other cases.
        const QString &schema() const { return m_schema; }
        const QString &table() const { return m_table; }
        // tableData; empty for the other cases.
        const CompositeFilter &filter() const { return m_filter; }
        // board; null for the other cases.
        const QUuid &boardID() const { return m_boardID; }

        // The makers leave every value of the other cases empty, so all fields compare.
        bool operator==(const Kind &) const = default;

    private:
        explicit Kind(Case kindCase) : m_case(kindCase) { }

        Case m_case;
        QString m_schema;
        QString m_table;
        CompositeFilter m_filter;
        QUuid m_boardID;
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::sql();
    QString title;
    // The text an SQL tab's model starts with; absent for the other kinds.
    std::optional<QString> initialSQL;
    bool autoFocusEditor = false;

    bool operator==(const WorkspaceTab &) const = default;

    // The title of a table-data tab: the table alone, the one clause in short, or a count.
    static QString tableDataTitle(const QString &table, const QList<FilterClause> &clauses);
};

size_t qHash(const WorkspaceTab::Kind &kind, size_t seed = 0) noexcept;
size_t qHash(const WorkspaceTab &tab, size_t seed = 0) noexcept;

} // namespace vantorel
