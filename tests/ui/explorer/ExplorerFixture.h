/*
 * Builds a small, fixed schema catalogue and the objects that serve it to explorer tests. The
 * catalogue goes into a fake provider, the index store reads it from there on refresh, and the
 * explorer model reads the store. A test constructs the fixture, calls load() with a catalogue and
 * must check the result before it uses the store's contents.
 */
#pragma once

#include "fixtures/FakeSchemaProvider.h"

#include "core/database/PostgresDialect.h"
#include "core/explorer/ExplorerModel.h"
#include "core/schema/SchemaIndexStore.h"

#include <QTest>
#include <QUuid>

namespace vantorel::test {

inline QUuid explorerUuid(int n)
{
    // The number is padded with zeros to the twelve digits of the last UUID group, so 1 ends in
    // 000000000001 and the same n gives the same id on each run.
    return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

inline RelationInfo explorerRelation(qint64 id, const QString &schema, const QString &name,
                                     RelationKind kind = RelationKind::table)
{
    return {id, schema, name, kind, QStringLiteral("owner"), std::nullopt};
}

// A PostgreSQL-like catalogue: public with tables, a view, a sequence, routines, types and an
// extension; "sales" with `extraTables` more tables (to make the tree scroll).
inline SchemaTopLevel explorerCatalogue(int extraTables = 0)
{
    const QString pub = QStringLiteral("public");
    const QString sales = QStringLiteral("sales");
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(
        {{1, pub, QStringLiteral("owner")}, {2, sales, QStringLiteral("owner")}});
    QList<RelationInfo> relations {
        explorerRelation(10, pub, QStringLiteral("customers")),
        explorerRelation(11, pub, QStringLiteral("orders")),
        explorerRelation(12, pub, QStringLiteral("order_items")),
        explorerRelation(13, pub, QStringLiteral("orders_id_seq"), RelationKind::sequence),
        explorerRelation(14, pub, QStringLiteral("open_orders"), RelationKind::view),
        explorerRelation(15, pub, QStringLiteral("remote_orders"), RelationKind::foreignTable),
    };
    // Ids start at 100, clear of those used above and below. With extraTables = 6 this adds
    // ledger_00 to ledger_05 with ids 100 to 105.
    for (int i = 0; i < extraTables; ++i)
        relations.append(explorerRelation(
            100 + i, sales, QStringLiteral("ledger_%1").arg(i, 2, 10, QLatin1Char('0'))));
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    top.routines = Loaded<QList<RoutineInfo>>::loaded(
        {{20, pub, QStringLiteral("order_total"), RoutineKind::function, QStringLiteral("numeric"),
          QStringLiteral("order_id integer"), false}});
    top.types = Loaded<QList<TypeInfo>>::loaded(
        {{30, pub, QStringLiteral("order_status"), TypeKind::enumType},
         {31, pub, QStringLiteral("email"), TypeKind::domain}});
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded(
        {{QStringLiteral("pgcrypto"), QStringLiteral("1.3"), pub}});
    // The key is the schema-qualified type name and has to match the enum type with id 30 above.
    top.enumValues.insert(
        QStringLiteral("public.order_status"),
        {QStringLiteral("open"), QStringLiteral("paid"), QStringLiteral("shipped")});
    return top;
}

struct ExplorerFixture
{
    // Declaration order matters: the store is built from the provider and the model from the
    // store's address, and destruction runs in reverse.
    std::shared_ptr<FakeSchemaProvider> provider = std::make_shared<FakeSchemaProvider>();
    SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};
    ExplorerModel model {&store};

    [[nodiscard]] bool load(SchemaTopLevel top)
    {
        // The provider needs the catalogue before the refresh asks for it. The result says that
        // refreshing ended in time, not that every load succeeded.
        provider->setTopLevel(std::move(top));
        store.refresh();
        return QTest::qWaitFor([this] { return !store.isRefreshing(); });
    }
};

} // namespace vantorel::test
