/*
 * Builds real grid widgets over a small in-memory table and writes what they paint as images; the
 * checks only cover that the window appears and that each file is saved, so wrong drawing does not
 * fail the test. Qt Test runs render() once per row of render_data(), and each run restyles the
 * whole application before creating widgets. The helpers above the class make column descriptions,
 * cell editors and file names, and render() feeds them one fixed data set.
 */
#include "fixtures/TestSupport.h"

#include "core/editing/ServerTimeSentinel.h"
#include "core/platform/UserDefaults.h"
#include "ui/kit/KitStyle.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/InlineCellEditor.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SortStatusLabel.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;

namespace {

using namespace std::chrono_literals;

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

ColumnInfo column(const char *name, const char *typeName)
{
    ColumnInfo info;
    info.name = QString::fromUtf8(name);
    info.typeName = QString::fromUtf8(typeName);
    info.dataType = info.typeName;
    return info;
}

QString schemeName(KitStyle::Scheme scheme)
{
    return scheme == KitStyle::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Returns false when the image can't be written, which the callers turn into a test failure. The
// two-argument arg() fills both places at once: "cells" in the dark scheme gives
// grid-cells-dark.png.
bool save(QWidget *widget, const QString &name, KitStyle::Scheme scheme)
{
    return widget->grab().save(outputDir()
                               + QStringLiteral("/grid-%1-%2.png").arg(name, schemeName(scheme)));
}

// The callbacks do nothing, so an edit made here goes nowhere. A reason text is passed only when
// canEdit is false. The caller owns the editor and must keep it alive until it is grabbed.
std::unique_ptr<InlineCellEditor> editor(ColumnInfo info, bool canEdit, CellText value)
{
    auto shown = std::make_unique<InlineCellEditor>(
        std::move(info), QHash<QString, QStringList>(), canEdit,
        canEdit ? std::nullopt : std::optional<QString>(QStringLiteral("Read-only")),
        std::move(value), [](const CellText &) {}, [] {});
    shown->setAutoFillBackground(true);
    shown->show();
    return shown;
}

} // namespace

// Renders the grid's cells, context menu, sort label and cell editor, light and dark, to PNG
// files for a look by eye.
class GridCellsGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void render_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void render()
    {
        // The scheme travels as a plain int in the data table and is cast back to the enum here.
        QFETCH(int, scheme);
        const auto s = KitStyle::Scheme(scheme);
        KitStyle::apply(*qApp, s);

        // Locals are destroyed in reverse order, so the window and its child grid go before the
        // defaults the grid was given, and the temporary directory goes last.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        QWidget window;
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        auto *sort = new SortStatusLabel(&window);
        sort->setSort(SortKey {QStringLiteral("created_at"), SortDirection::desc, false});
        layout->addWidget(sort);
        auto *grid = new DataTableView(defaults, &window, 1ms);
        layout->addWidget(grid);

        ColumnInfo id = column("id", "int4");
        id.isPrimaryKey = true;
        ColumnInfo owner = column("owner_id", "int4");
        owner.fkTarget
            = FKTarget {QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")};
        DataTableInputs inputs;
        inputs.columns = {id, owner, column("title", "text"), column("created_at", "timestamptz")};
        QList<Row> rows;
        // Row i lands at index i - 1, so the null owner_id (i == 4) is at index 3. Staying below
        // 10 keeps the "0%1" day at two digits.
        for (int i = 1; i <= 8; ++i)
            rows.append({QString::number(i), i == 4 ? CellText() : CellText(QString::number(i * 7)),
                         QStringLiteral("Task number %1").arg(i),
                         QStringLiteral("2024-05-0%1 10:30:00+00").arg(i)});
        inputs.rows = RowStore::fromRows(rows);
        inputs.widthStoreKey = QStringLiteral("DataGrid.widths.sql.gallery");
        inputs.isEditable = true;
        // Row 5 is also selected below, so one row shows deletion and selection together, while
        // row 2 is only deleted and row 1 only selected.
        inputs.pendingDelete = {2, 5};
        // Keys are row, then column: {0, 2} is the first row's title and {6, 3} the seventh row's
        // created_at.
        inputs.pendingEdits.insert(CellKey {0, 2}, QStringLiteral("Renamed task"));
        inputs.pendingEdits.insert(CellKey {6, 3}, serverTimeSentinel());
        // Matches the key given to the sort label above; the two are set separately and must be
        // changed together.
        inputs.sort = SortKey {QStringLiteral("created_at"), SortDirection::desc, false};
        grid->setInputs(inputs);
        window.resize(760, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const int row : {1, 5})
            grid->tableView()->selectionModel()->select(grid->model()->index(row, 0),
                                                        QItemSelectionModel::Select
                                                            | QItemSelectionModel::Rows);
        grid->applyAutoFit();
        // Runs the event loop briefly so that pending layout and paint work can finish before the
        // grab.
        QTest::qWait(20);
        QVERIFY(save(&window, QStringLiteral("cells"), s));

        // Declared after the window, so the menu is deleted first and a parent window can't delete
        // it a second time.
        std::unique_ptr<QMenu> menu(grid->contextMenu(&window));
        // The menu is never popped up, so it needs its size set before it is grabbed.
        menu->adjustSize();
        QVERIFY(save(menu.get(), QStringLiteral("context-menu"), s));

        ColumnInfo created = column("created_at", "timestamptz");
        auto edit = editor(created, true, QStringLiteral("2024-05-01 10:30:00+00"));
        QVERIFY(save(edit.get(), QStringLiteral("editor"), s));
        auto marker = editor(created, true, serverTimeSentinel());
        QVERIFY(save(marker.get(), QStringLiteral("editor-marker"), s));
        auto json = editor(column("payload", "jsonb"), false,
                           QStringLiteral(R"({"name":"Ada","tags":["admin","ops"],"age":36})"));
        QTest::qWait(20);
        QVERIFY(save(json.get(), QStringLiteral("editor-read-only-json"), s));
    }
};

// The class with Q_OBJECT lives in a .cpp, so the .moc include below has to stay for its
// meta-object code to be built.
VANTOREL_WIDGET_TEST_MAIN(GridCellsGallery)

#include "tst_grid_cells_gallery.moc"
