#pragma once

#include "fixtures/FakeSchemaProvider.h"

#include "core/database/PostgresDialect.h"
#include "core/editor/SQLCompletionEngine.h"
#include "core/schema/SchemaIndexStore.h"

#include <QtTest>

#include <memory>

namespace vantorel::test {

inline RelationInfo relationInfo(qint64 id, const QString &schema, const QString &name,
                                 RelationKind kind = RelationKind::table)
{
    RelationInfo r;
    r.id = id;
    r.schema = schema;
    r.name = name;
    r.kind = kind;
    return r;
}

// A store filled with one snapshot, as a refresh over a provider that answers it fills it.
class FilledStore
{
public:
    explicit FilledStore(SchemaTopLevel top,
                         SQLDialectPtr dialect = std::make_shared<PostgresDialect>())
        : m_provider(std::make_shared<FakeSchemaProvider>()),
          m_store(std::make_unique<SchemaIndexStore>(m_provider, std::move(dialect)))
    {
        m_provider->setTopLevel(std::move(top));
        refresh();
    }

    // Loads the provider's snapshot again, waiting for it to land.
    void refresh()
    {
        m_store->refresh();
        QTRY_VERIFY(!m_store->isRefreshing());
    }

    FakeSchemaProvider &provider() { return *m_provider; }
    SchemaIndexStore &store() { return *m_store; }
    const SchemaIndexStore *operator->() const { return m_store.get(); }
    const SchemaIndexStore *get() const { return m_store.get(); }

private:
    std::shared_ptr<FakeSchemaProvider> m_provider;
    std::unique_ptr<SchemaIndexStore> m_store;
};

// A catalogue whose only table, "Users", is reached by quotes alone: the lint flags an
// unquoted "FROM users".
inline std::unique_ptr<FilledStore> quotedUsersStore()
{
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, QStringLiteral("public"), {}}});
    top.relations = Loaded<QList<RelationInfo>>::loaded(
        {relationInfo(1, QStringLiteral("public"), QStringLiteral("Users"))});
    return std::make_unique<FilledStore>(std::move(top));
}

// label|insertText|detail|sortScore of the join items completion offers where "‸" stands,
// in the order it ranks them.
inline QStringList joinRows(const SQLCompletionEngine &engine, const QString &marked)
{
    const qsizetype caret = marked.indexOf(u'‸');
    QString text = marked;
    text.remove(caret, 1);
    QStringList rows;
    for (const SQLCompletionItem &item : engine.complete(text, caret).items) {
        if (item.kind != SQLCompletionKind::join)
            continue;
        rows.append(QStringList {item.label, item.insertText,
                                 item.detail.value_or(QStringLiteral("-")),
                                 QString::number(item.sortScore)}
                        .join(u'|'));
    }
    return rows;
}

} // namespace vantorel::test
