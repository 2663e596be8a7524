/*
 * Renders the explorer's tree, hit list, detail panes and drawer to PNG files, in the light and
 * the dark scheme. Each test function runs once per scheme, applies the style to the whole
 * application, builds a fresh fixture, brings a widget into the wanted state and hands it to
 * save(). The pictures are not compared with anything here; a run fails when a wait times out, a
 * state check does not hold or a file cannot be written.
 */
#include "ExplorerFixture.h"
#include "fixtures/ExplorerWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/explorer/ExplorerSearch.h"
#include "ui/explorer/ExplorerDetail.h"
#include "ui/explorer/ExplorerDrawer.h"
#include "ui/explorer/ExplorerRankedList.h"
#include "ui/explorer/ExplorerTree.h"
#include "ui/kit/KitStyle.h"

#include <QApplication>
#include <QLineEdit>

using namespace vantorel;

namespace {

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

// Shows the widget itself, so callers need not. The scheme becomes part of the file name:
// explorer-tree gives explorer-tree-dark.png or explorer-tree-light.png. False means the window
// was not exposed in time or the file could not be written.
bool save(QWidget &widget, const QString &name, bool dark)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    // Handles events still queued after the exposure, such as pending layout requests, before the
    // picture is taken.
    QCoreApplication::processEvents();
    return widget.grab().save(
        outputDir() + QLatin1Char('/') + name
        + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

void addSavedWork(ExplorerModel &model)
{
    model.setSavedQueries(
        {{test::explorerUuid(1), QStringLiteral("Daily revenue"), QStringLiteral("rev"),
          QStringLiteral("SELECT date_trunc('day', placed_at) AS day,\n"
                         "       sum(total) AS revenue\n"
                         "FROM orders\nGROUP BY 1\nORDER BY 1 DESC;")}});
    model.setBoards({{test::explorerUuid(2),
                      QStringLiteral("Orders board"),
                      {QStringLiteral("Orders per day"), QStringLiteral("Top customers"),
                       QStringLiteral("Open orders")}}});
}

} // namespace

class ExplorerGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panes_data()
    {
        // The scheme travels as an int and is cast back in the test, so the enum needs no metatype
        // of its own.
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void panes()
    {
        QFETCH(int, scheme);
        KitStyle::apply(*qApp, KitStyle::Scheme(scheme));
        const bool dark = scheme == int(KitStyle::Scheme::Dark);
        // Declared before the widgets, which hold pointers to its store and model, so it is
        // destroyed after them.
        test::ExplorerFixture f;
        addSavedWork(f.model);
        ColumnInfo id {1,    QStringLiteral("id"), QStringLiteral("integer"),
                       true, std::nullopt,         true};
        ColumnInfo customer {2,
                             QStringLiteral("customer_id"),
                             QStringLiteral("integer"),
                             true,
                             std::nullopt,
                             false,
                             true};
        customer.fkTarget = FKTarget {QStringLiteral("public"), QStringLiteral("customers"),
                                      QStringLiteral("id")};
        ColumnInfo total {3, QStringLiteral("total"), QStringLiteral("numeric(12,2)")};
        // 11 is the id of public.orders in explorerCatalogue(). Columns, indexes, constraints and
        // the failing triggers are all filed under it, and the relation pane below asks with the
        // same id.
        f.provider->setColumns(11, {id, customer, total});
        f.provider->setIndexes(
            11,
            {{1, QStringLiteral("orders_pkey"), true, true, QString()},
             {2, QStringLiteral("orders_customer_idx"), false, false, QString()}});
        f.provider->setConstraints(
            11,
            {{1, QStringLiteral("orders_pkey"), ConstraintKind::primaryKey, QString()},
             {2, QStringLiteral("orders_customer_fkey"), ConstraintKind::foreignKey, QString()}});
        // One load fails while the others for this table have data, so the pane is captured with
        // both outcomes at once.
        f.provider->failLoad(test::FakeSchemaProvider::Load::triggers, 11,
                             QStringLiteral("permission denied for relation pg_trigger"));
        QVERIFY(f.load(test::explorerCatalogue(6)));
        // Expands the views of schema 1, which is public, and the extensions before the tree is
        // built, so both groups are open in its picture.
        f.model.insertExpanded(BrowseNodeID::relationGroup(1, RelationKind::view));
        f.model.insertExpanded(BrowseNodeID::extensionsGroup());

        ExplorerTree tree(&f.store, &f.model);
        tree.resize(320, 560);
        QVERIFY(save(tree, QStringLiteral("explorer-tree"), dark));
        QVERIFY(f.model.seeded());

        ExplorerRankedList hits;
        hits.resize(460, 360);
        hits.setHits(ExplorerSearch::search(QStringLiteral("ord"), f.model.allObjects(), 50));
        // Indexes count from zero, so this selects the second hit. The hits have to be set first.
        hits.setSelectedIndex(1);
        QVERIFY(save(hits, QStringLiteral("explorer-hits-ord"), dark));

        // One object of each kind the gallery shows in the detail pane. The routine is read
        // through the store's loaded value, which is why the catalogue must be loaded by now.
        const QList<std::pair<QString, SchemaObject>> panes {
            {QStringLiteral("explorer-detail-relation"),
             SchemaObject(
                 test::explorerRelation(11, QStringLiteral("public"), QStringLiteral("orders")))},
            {QStringLiteral("explorer-detail-routine"),
             SchemaObject(f.store.routines().value()->first())},
            {QStringLiteral("explorer-detail-saved-query"),
             SchemaObject(f.model.savedQueries().first())},
            {QStringLiteral("explorer-detail-board"), SchemaObject(f.model.boards().first())},
        };
        for (const auto &[name, object] : panes) {
            ExplorerDetail detail(&f.store);
            detail.resize(420, 520);
            detail.setObject(object);
            detail.show();
            // The pane is shown first and the picture waits until the store has no child loads
            // running; otherwise it could catch a half-filled pane.
            QVERIFY(QTest::qWaitFor([&] { return f.store.childTasks().isEmpty(); }));
            QVERIFY(save(detail, name, dark));
        }
    }

    // The drawer browsing, with hits, with no match and while the catalogue loads.
    void drawer_data() { panes_data(); }

    void drawer()
    {
        QFETCH(int, scheme);
        KitStyle::apply(*qApp, KitStyle::Scheme(scheme));
        const bool dark = scheme == int(KitStyle::Scheme::Dark);
        const QDateTime noon(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        // The end of the name steers the loop as well as naming the file: "loading" skips the
        // catalogue and "browsing" waits for a selection. Renaming an entry can therefore change
        // what is captured.
        const QList<std::pair<QString, QString>> shots {
            {QStringLiteral("explorer-drawer-browsing"), QString()},
            {QStringLiteral("explorer-drawer-hits"), QStringLiteral("ord")},
            {QStringLiteral("explorer-drawer-no-match"), QStringLiteral("invoices")},
            {QStringLiteral("explorer-drawer-loading"), QString()},
        };
        for (const auto &[name, query] : shots) {
            test::ExplorerWorkspace f;
            f.addQuery(QStringLiteral("Daily revenue"), QStringLiteral("SELECT 1"), noon);
            f.addBoard(QStringLiteral("Orders board"), 0,
                       {QStringLiteral("Orders per day"), QStringLiteral("Top customers")});
            if (!name.endsWith(QLatin1String("loading")))
                QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
            QWidget window;
            window.resize(1100, 620);
            ExplorerDrawer::Options options;
            // Without a fade the drawer cannot be caught half transparent.
            options.fadeDuration = 0;
            // The window owns the drawer, and it is declared after the fixture, so the drawer is
            // gone before the workspace it points to.
            auto *drawer = new ExplorerDrawer(f.workspace, &f.context(), options, &window);
            drawer->setGeometry(window.rect().adjusted(12, 12, -12, -12));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The drawer is opened through the workspace's flag. The query is set afterwards
            // because opening clears the field.
            f.workspace->setQuickOpenActive(true);
            // A bare X server gives no window the focus; the text goes in directly.
            drawer->field()->setText(query);
            if (name.endsWith(QLatin1String("browsing")))
                QTRY_VERIFY(drawer->state()->model()->selectedObject());
            QVERIFY(save(window, name, dark));
        }
    }
};

VANTOREL_WIDGET_TEST_MAIN(ExplorerGallery)

#include "tst_explorer_gallery.moc"
