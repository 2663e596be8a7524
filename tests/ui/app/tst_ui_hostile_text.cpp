/*
 * Feeds names and values that look like markup through the views and checks that they reach the
 * screen as written. HostileWorkspace builds a workspace view whose connection, catalogue and rows
 * carry the pieces in kPieces. A Walk then goes through a widget tree, turns each label and
 * tooltip into the text a user would read, and notes rich text that lost a piece. The tests check
 * both sides: nothing was misread, and the pieces did arrive. Content loads asynchronously, so
 * they first wait until a known piece can be seen.
 */
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TableTabFixture.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UserFacingError.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/SavedQuery.h"
#include "ui/connections/ContentView.h"
#include "ui/explorer/ExplorerDrawer.h"
#include "ui/kit/KitText.h"
#include "ui/tables/TableDataTab.h"
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceView.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;

namespace {

// Text a catalogue, a server or a user may hand the views: a tag, an image that would load a
// local file, an entity and a right-to-left override.
const QString kTag = QStringLiteral("<b>x</b>");
const QString kImage = QStringLiteral("<img src=\"/tmp/vantorel-hostile.png\">");
const QString kEntity = QStringLiteral("&amp;");
// U+202E reverses the direction of the text after it. It has to survive as a character, so a
// helper that strips or replaces it fails here.
const QString kOverride = QStringLiteral("\u202Egnp.exe");
const QStringList kPieces = {kTag, kImage, kEntity, kOverride};

// A long value, so the grid gives it a tooltip.
QString longValue()
{
    // 308 characters: the 8 of the tag, then 300 of filler. The tag comes first, so a text cut at
    // its end still holds it.
    return kTag + QString(300, QLatin1Char('y'));
}

// Follows QLabel's own choice: RichText is rich whatever it holds, AutoText only where
// mightBeRichText finds markup. With AutoText "<b>x</b>" is rich, while "&amp;" alone is plain.
bool readsAsRich(const QLabel *label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Lets Qt's rich text engine read the HTML and takes the text that is left. "<b>x</b>" gives "x",
// while the escaped "&lt;b&gt;x&lt;/b&gt;" gives "<b>x</b>".
QString renderedHTML(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Every text the tree shows, as the user reads it, and where rich text holds a hostile piece
// that does not reach the screen as written (a tag drawn as formatting, an entity read as its
// character, an image loaded).
struct Walk
{
    // What a user would read, after rendering. misread holds the source of the texts that went
    // wrong, with the widget they came from, for the failure message.
    QStringList shown;
    QStringList misread;

    void text(const QString &where, const QString &raw, bool rich)
    {
        const QString read = rich ? renderedHTML(raw) : raw;
        shown.append(read);
        // Plain text is drawn as it is, so it cannot lose a piece.
        if (!rich)
            return;
        // A piece that is in the source but not in the rendered text was interpreted. Escaped text
        // passes: "&amp;amp;" holds "&amp;" and still reads as "&amp;", and an escaped tag no
        // longer holds the raw tag at all.
        for (const QString &piece : kPieces) {
            if (raw.contains(piece) && !read.contains(piece))
                misread.append(where + QStringLiteral(": ") + raw.left(200));
        }
    }

    // A tooltip has no text format to set. Qt guesses from the text, so the same guess is made
    // here.
    void toolTip(const QString &where, const QString &tip)
    {
        if (!tip.isEmpty())
            text(where + QStringLiteral(" tooltip"), tip, Qt::mightBeRichText(tip));
    }

    // An item view paints its cells, so they are not child widgets and a walk of the tree misses
    // them. Their tooltips are read from the model instead.
    void model(const QString &where, const QAbstractItemModel *model)
    {
        // The limit of 50 top-level rows keeps a walk short, since the waits below repeat it many
        // times.
        for (int row = 0; row < std::min(model->rowCount(), 50); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                toolTip(where, index.data(Qt::ToolTipRole).toString());
            }
        }
    }

    void tree(QWidget *root)
    {
        // Hidden widgets are found too, so a text counts even while its widget is not on the
        // screen.
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        // findChildren leaves out the root itself, whose own tooltip or text counts as well.
        widgets.prepend(root);
        for (QWidget *widget : std::as_const(widgets)) {
            const QString where = QString::fromLatin1(widget->metaObject()->className())
                + QLatin1Char(' ') + widget->objectName();
            if (auto *label = qobject_cast<QLabel *>(widget))
                text(where, label->text(), readsAsRich(label));
            toolTip(where, widget->toolTip());
            if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model())
                model(where, view->model());
        }
    }

    // The counterpart of an empty misread: a view that never received the names would have nothing
    // to misread and would pass without this check.
    bool sees(const QString &piece) const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&piece](const QString &text) { return text.contains(piece); });
    }
};

// Starts from an empty Walk, so a repeated call reports the texts of that moment and nothing from
// before.
Walk walk(QWidget *root)
{
    Walk found;
    found.tree(root);
    return found;
}

ColumnInfo column(int id, const QString &name, const QString &type, bool key = false)
{
    ColumnInfo info;
    info.id = id;
    info.name = name;
    info.dataType = type;
    info.typeName = type;
    info.isPrimaryKey = key;
    return info;
}

// Puts pieces in the table name, the column names, a column type and the values. Values belong to
// columns by position: the first column holds the entity, the second the long value.
InspectedRowSnapshot hostileRow()
{
    InspectedRowSnapshot row;
    row.schema = QStringLiteral("public");
    row.table = kTag;
    row.columns = {column(1, kImage, QStringLiteral("int4")), column(2, kOverride, kTag)};
    row.values = {kEntity, longValue()};
    return row;
}

// A workspace view over a connection of hostile names, its catalogue one table of a hostile
// name whose rows are hostile values.
struct HostileWorkspace
{
    // Ties the columns given to the provider to the relation in the catalogue; both must use the
    // same number.
    static constexpr qint64 kTableOID = 777;
    test::TableTabFixture tables;
    test::SavedQueryStore store;
    QTemporaryDir home;
    UserDefaults defaults {home.filePath(QStringLiteral("d.ini"))};
    Connection *connection = nullptr;
    std::unique_ptr<WorkspaceView> view;

    HostileWorkspace()
    {
        // The name, the host and the two texts after the port each carry a different piece.
        connection = new Connection(kTag + QStringLiteral(" shop"), DatabaseEngine::postgres,
                                    QStringLiteral("db") + kEntity + QStringLiteral(".example"),
                                    5432, kImage, kOverride, SSLMode::prefer, false, QString());
        store.context().insert(connection);
        store.context().save();
        tables.provider->setColumns(
            kTableOID,
            {column(1, kImage, QStringLiteral("text"), true), column(2, kOverride, kTag)});
        tables.setRelations({test::TableTabFixture::relation(kTableOID, kTag)});
        // Count and estimate queries get 1, which agrees with the single row that other queries
        // get.
        tables.driver->setHandler([](const QString &sql, const BindValues &) {
            if (test::TableTabFixture::isCount(sql) || test::TableTabFixture::isEstimate(sql))
                return test::TableTabFixture::result({{QStringLiteral("1")}});
            return test::TableTabFixture::result({{kEntity, longValue()}});
        });
        // The refresh runs asynchronously. The view is built once it has ended, so the hostile
        // table is already in the catalogue.
        tables.workspace->schemaStore()->refresh();
        QTRY_VERIFY(!tables.workspace->schemaStore()->isRefreshing());
        // Zero durations, so that a walk does not meet the view halfway through a transition.
        view = std::make_unique<WorkspaceView>(tables.workspace, connection, defaults,
                                               WorkspaceViewDurations {0, 0, 0});
        view->resize(1400, 900);
        view->show();
    }

    ~HostileWorkspace()
    {
        // The view goes first because it works on the workspace and the store, and then the
        // workspace's remaining tasks are cancelled.
        view.reset();
        tables.workspace->cancelAllTasks();
    }

    WorkspaceStatePtr state() const { return tables.workspace; }

    void openHostileTable()
    {
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::tableData(QStringLiteral("public"), kTag);
        tab.title = kTag;
        // The list takes a copy of the tab with the same id, so the id selects it. The tab has to
        // be in the list before it is selected.
        state()->setTabs({tab});
        state()->setSelectedTabID(tab.id);
    }

    // Hands over a finished result without asking the driver. The pieces are in the SQL text, the
    // column names, a column type and the cells.
    void openHostileResult()
    {
        QueryResult result;
        result.sql = QStringLiteral("SELECT '") + kTag + QStringLiteral("'");
        result.columns = {{kImage, kTag}, {kOverride, QStringLiteral("text")}};
        result.rows = RowStore::fromRows({{kEntity, longValue()}});
        result.fullRowCount = 1;
        state()->openSQLTab(result.sql, result);
    }
};

} // namespace

// Every view that shows names and values from outside shows them as written: no label or
// tooltip reads them as rich text.
class UiHostileTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helperTextsShowAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("tag") << kTag;
        QTest::newRow("image") << kImage;
        QTest::newRow("entity") << kEntity;
        QTest::newRow("override") << kOverride;
        // HTML would fold the line break and the run of spaces into single spaces, so a tooltip
        // helper that only escapes the tags fails this row.
        QTest::newRow("lines and spaces") << QStringLiteral("<i>a</i>\n  b  c");
        QTest::newRow("ordinary") << QStringLiteral("orders");
    }

    void helperTextsShowAsGiven()
    {
        QFETCH(QString, text);
        const QString tip = KitText::toolTip(text);
        const QString read = Qt::mightBeRichText(tip) ? renderedHTML(tip) : tip;
        QCOMPARE(read, text);
        QLabel *label = KitText::plainLabel(text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        // The label has no parent to delete it.
        delete label;
        // A name in a menu or on a button marks no shortcut.
        QCOMPARE(QKeySequence::mnemonic(KitText::menuText(text + QStringLiteral(" & Close"))),
                 QKeySequence());
        // The box is never shown. Its texts sit in child labels that exist once they are set,
        // which is enough for the walk.
        QMessageBox box;
        box.setText(text);
        box.setInformativeText(text);
        KitText::makePlain(&box);
        Walk found = walk(&box);
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
    }

    void workspaceAndResults()
    {
        HostileWorkspace w;
        w.state()->setTabs({});
        w.state()->openBoard(QUuid::createUuid(), kImage);
        w.openHostileResult();
        // The grid's tooltip of the long value, once the result is shown.
        QTRY_VERIFY_WITH_TIMEOUT(walk(w.view.get()).sees(kTag), 20000);
        // The wait proves only that the tag has arrived. The other checks need a new walk of the
        // whole view.
        Walk found = walk(w.view.get());
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
        // The chips, the status bar and the grid's tooltips got the names to show.
        for (const QString &piece : {kTag, kImage, kEntity})
            QVERIFY2(found.sees(piece), qPrintable(piece));
    }

    void tableInspectorAndErrors()
    {
        HostileWorkspace w;
        w.openHostileTable();
        QTRY_VERIFY(walk(w.view.get()).sees(kEntity));
        w.state()->setInspectedRow(hostileRow());
        // The side pane opens as a result of the inspected row, so it is waited for before the
        // walk that must include it.
        QTRY_VERIFY(w.view->sidePane());
        Walk found = walk(w.view.get());
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
        for (const QString &piece : kPieces)
            QVERIFY2(found.sees(piece), qPrintable(piece));

        // A server message with markup on the error panel of a table that fails to load.
        w.state()->setInspectedRow(std::nullopt);
        // The old tab and row are removed and the failing handler is set before the table is
        // opened again, so the new load is the one that meets the error.
        w.state()->setTabs({});
        // The return type is written out because the body only throws; the compiler would
        // otherwise deduce void, which the handler's type does not accept.
        w.tables.driver->setHandler([](const QString &, const BindValues &) -> QueryResult {
            throw UserFacingError(kImage + QStringLiteral(" failed"));
        });
        w.openHostileTable();
        QTRY_VERIFY_WITH_TIMEOUT(walk(w.view.get()).sees(kImage + QStringLiteral(" failed")),
                                 20000);
        found = walk(w.view.get());
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
    }

    void explorer()
    {
        HostileWorkspace w;
        w.state()->setQuickOpenActive(true);
        auto *drawer = w.view->findChild<ExplorerDrawer *>();
        QVERIFY(drawer);
        QTRY_VERIFY(drawer->field()->isVisible());
        // The start of the table's name "<b>x</b>", so the table stays among the matches while the
        // typed text is itself half a tag.
        drawer->field()->setText(QStringLiteral("<b"));
        QTRY_VERIFY(walk(drawer).sees(kTag));
        Walk found = walk(drawer);
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
        // No match: the text quotes what was typed.
        drawer->field()->setText(kImage);
        // The one table is named "<b>x</b>", so nothing matches the image. The walk does not read
        // line edits, so a hit must come from the drawer's message and not from the field.
        QTRY_VERIFY(walk(drawer).sees(kImage));
        found = walk(drawer);
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
    }

    void connections()
    {
        test::ConnectionsHomeFixture f;
        Connection *named = f.add(kTag + kEntity, QStringLiteral("h") + kImage);
        auto *group = new ConnectionGroup(kImage + kOverride, 0);
        f.context.insert(group);
        group->addConnection(named);
        f.context.save();
        ContentView view(f.context, f.hub, f.defaults, f.launcher());
        view.resize(1100, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Marking the group for deletion makes the view ask for confirmation in a dialog that
        // quotes the group's name.
        view.home().setGroupPendingDelete(group);
        QTRY_VERIFY(view.groupDeleteDialog());
        Walk found = walk(&view);
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
        QVERIFY(found.sees(kImage + kOverride));
        view.home().setGroupPendingDelete(nullptr);
        // The one connection is named "<b>x</b>&amp;", so this search finds nothing and the view
        // quotes the search text back.
        view.home().setSearchText(kTag + QStringLiteral("none"));
        QTRY_VERIFY(walk(&view).sees(kTag + QStringLiteral("none")));
        found = walk(&view);
        QVERIFY2(found.misread.isEmpty(), qPrintable(found.misread.join(QLatin1Char('\n'))));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiHostileTextTest)
#include "tst_ui_hostile_text.moc"
