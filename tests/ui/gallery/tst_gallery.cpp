/*
 * Builds pages of the kit's widgets, fills them with fixed sample content and saves a PNG of each,
 * named after the subject and the colour scheme. Builder functions return widgets without a
 * parent, and the layout or wrapper they are put into takes them over, up to a page or host on the
 * test's stack. A test applies the scheme, builds its widgets, shows them, waits for exposure and
 * then grabs. The checks cover exposure, opened popups and written files, while the look of the
 * images is left to whoever opens them.
 */
#include "core/platform/UserDefaults.h"
#include "fixtures/TestSupport.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitBullet.h"
#include "ui/kit/KitChipStyle.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitGradient.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitScreen.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/ReadOnlyToggle.h"
#include "ui/kit/SelectionDot.h"
#include "ui/kit/TestConnectionButton.h"
#include "ui/kit/ThemeSwatchPicker.h"
#include "ui/kit/ThinScroller.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

// The environment variable wins, and both an unset and an empty one fall back to the directory
// compiled in. The directory is created on each call, which does nothing when it is already there,
// so callers can write into it straight away.
QString outputDir()
{
    QString dir = qEnvironmentVariable("VANTOREL_GALLERY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString schemeName(KitStyle::Scheme scheme)
{
    // Anything other than Dark is named "light", so a third scheme would need its own name here or
    // its images would overwrite the light ones.
    return scheme == KitStyle::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Delivers an enter event directly instead of moving the real pointer. sendEvent is synchronous,
// so the widget has handled the event by the time this returns, even while it has no parent and is
// not shown.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(widget, &enter);
}

// A small image in its own colours, standing in for an application asset.
QString assetIcon()
{
    const QString path = outputDir() + QStringLiteral("/asset-icon.svg");
    QFile file(path);
    // The file is written once and reused by later calls and runs, so a change to the SVG below
    // shows up only after the old file is deleted. The QFile closes on return, which flushes the
    // image before the caller uses its path.
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                   R"(<rect x="2" y="2" width="20" height="20" rx="5" fill="#f59e0b"/>)"
                   R"(<path d="M7 12h10M12 7v10" stroke="#fff" stroke-width="2.5"/></svg>)");
    }
    return path;
}

// A page: the theme's backdrop with content laid over it.
class Page : public QWidget
{
public:
    // Both children go into cell 0,0 of the grid and so cover the same area. The holder is added
    // second and lies above the gradient, which shows through because a plain QWidget child paints
    // no background of its own. The layouts reparent the content, so it is deleted together with
    // the page.
    Page(const ConnectionTheme &theme, QWidget *content)
    {
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new KitGradient(theme), 0, 0);
        auto *holder = new QWidget;
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(28, 28, 28, 28);
        inner->addWidget(content);
        grid->addWidget(holder, 0, 0);
    }
};

// Puts the button's states side by side by forcing each one, since a still image has no user to
// hover or press. The row has no parent until the caller adds it to a layout.
QWidget *buttonsRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new KitPrimaryActionButton(QStringLiteral("Connect")));
    layout->addWidget(new KitPrimaryActionButton(QStringLiteral("Connecting"), true));
    auto *hovered = new KitPrimaryActionButton(QStringLiteral("Hovered"));
    hover(hovered);
    layout->addWidget(hovered);
    auto *pressed = new KitPrimaryActionButton(QStringLiteral("Pressed"));
    // Sets the down state directly, with no mouse press and no release to follow, so it is still
    // there when the page is grabbed.
    pressed->setDown(true);
    layout->addWidget(pressed);
    auto *disabled = new KitPrimaryActionButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addStretch(1);
    return row;
}

// Shows the smaller controls with both values of their flags, plus a selected dot in a second
// size, so that a change to either look can be seen in one row.
QWidget *secondaryRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new TestConnectionButton(false));
    auto *hovered = new TestConnectionButton(false);
    hover(hovered);
    layout->addWidget(hovered);
    auto *pressed = new TestConnectionButton(false);
    pressed->setDown(true);
    layout->addWidget(pressed);
    layout->addWidget(new TestConnectionButton(true));
    layout->addWidget(new ReadOnlyToggle(true));
    layout->addWidget(new ReadOnlyToggle(false));
    layout->addWidget(new SelectionDot(false, 20));
    layout->addWidget(new SelectionDot(true, 20));
    layout->addWidget(new SelectionDot(true, 28));
    layout->addStretch(1);
    return row;
}

// The stretch factors 3, 2, 2 and 1 share out the width, so the host gets about three eighths of
// it and the port about one eighth, as far as the fields' own minimum sizes allow.
QWidget *fieldsRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *host = new KitField(QStringLiteral("Host"), QStringLiteral("localhost"));
    host->setText(QStringLiteral("db.internal.example"));
    layout->addWidget(host, 3);
    layout->addWidget(new KitField(QStringLiteral("Database"), QStringLiteral("postgres")), 2);
    auto *password = new KitField(QStringLiteral("Password"), QStringLiteral("Required"), true);
    password->setText(QStringLiteral("hunter2"));
    layout->addWidget(password, 2);
    layout->addWidget(new KitPortField(5432), 1);
    return row;
}

// The first string of an option is its label, the second its value. The second is what callers
// pass to KitSelect as the current choice, so "verifyFull" picks "Verify full".
QList<KitOption> sslOptions()
{
    return {{QStringLiteral("Disable"), QStringLiteral("disable")},
            {QStringLiteral("Prefer"), QStringLiteral("prefer")},
            {QStringLiteral("Require"), QStringLiteral("require")},
            {QStringLiteral("Verify full"), QStringLiteral("verifyFull")}};
}

QWidget *chipsRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new KitSelect(sslOptions(), QStringLiteral("prefer")));
    layout->addWidget(new KitSelect(sslOptions(), QStringLiteral("verifyFull"), 160));
    // "none" matches none of the four option values, so this select shows what is drawn for a
    // value outside the list.
    layout->addWidget(new KitSelect(sslOptions(), QStringLiteral("none")));
    layout->addWidget(new KitChipStyle(new ThemeSwatchPicker(QStringLiteral("violet"))));
    layout->addWidget(new KitChipStyle(new ThemeSwatchPicker(QStringLiteral("unknown"))));
    layout->addStretch(1);
    return row;
}

// Three import buttons in a row above two bullets. The middle button has both a long title and an
// image file, to show how it shares the width with its neighbours.
QWidget *importAndBullets()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *imports = new QHBoxLayout;
    imports->setSpacing(12);
    imports->addWidget(new KitImportButton(QStringLiteral("Import from URL"),
                                           QStringLiteral("square.and.arrow.down")));
    // assetIcon() runs while the arguments are evaluated, so the SVG exists before the button's
    // constructor is entered.
    imports->addWidget(new KitImportButton(
        QStringLiteral("Import from a TablePlus export file with a rather long name"),
        QStringLiteral("square.and.arrow.down"), assetIcon()));
    auto *disabled = new KitImportButton(QStringLiteral("Disabled import"), QStringLiteral("plus"));
    disabled->setEnabled(false);
    imports->addWidget(disabled);
    layout->addLayout(imports);
    // The tint comes from a fixed theme rather than from the page's, so the two bullets look the
    // same whatever backdrop they are placed on.
    const QColor tint = KitColors::fromRGB(ConnectionTheme::lookup("emerald").swatchRGB);
    layout->addWidget(new KitBullet(QStringLiteral("sparkles"),
                                    QStringLiteral("Ask questions in plain words and get SQL you "
                                                   "can run, edit or pin to a board."),
                                    {QStringLiteral("plain words"), QStringLiteral("pin")}, true,
                                    tint));
    layout->addWidget(new KitBullet(QStringLiteral("shield"),
                                    QStringLiteral("Read-only connections only run SELECT "
                                                   "queries, so the assistant can never change "
                                                   "your data."),
                                    {QStringLiteral("SELECT"), QStringLiteral("never")}, false,
                                    tint));
    return column;
}

QWidget *jsonAndScroll()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The sample holds the cases a JSON view can get wrong: an integer above the signed 64-bit
    // maximum that a double cannot hold exactly, an escaped line break (the raw string passes the
    // backslash on to the parser), an emoji outside the 16-bit range, a null, empty containers and
    // a capitalised key after lower-case ones.
    auto *json = new JSONTreeView(QStringLiteral(
        R"({"name":"Vantorel","tags":["sql","ai"],"port":5432,"ratio":0.25,"big":12345678901234567890,)"
        R"("ok":true,"none":null,"nested":{"path":"a/b","note":"line\none","emoji":"😀"},)"
        R"("Zeta":[],"empty":{}})"));
    json->setFixedHeight(230);
    layout->addWidget(json, 3);
    auto *text = new QPlainTextEdit;
    QString lines;
    for (int i = 1; i <= 80; ++i)
        lines += QStringLiteral("line %1 of a long text in a scroll view with thin scroll bars\n")
                     .arg(i);
    text->setPlainText(lines);
    // With wrapping off the lines can run past the right edge, while 80 of them run past the
    // bottom, so scrolling is possible both ways.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFixedHeight(230);
    useThinScrollers(text);
    layout->addWidget(text, 2);
    return row;
}

// Stacks the rows into one body and hands it to a KitScreen with a title and a subtitle. A new
// control belongs in one of the row builders or in a new row added here, and may need a taller
// page in everyControl().
QWidget *allControls()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(buttonsRow());
    layout->addWidget(secondaryRow());
    layout->addWidget(fieldsRow());
    layout->addWidget(chipsRow());
    layout->addWidget(importAndBullets());
    layout->addWidget(jsonAndScroll());
    return new KitScreen(QStringLiteral("Every control of the kit"),
                         QStringLiteral("Buttons in their states, fields, selectors, chips, "
                                        "switches, bullets, the JSON viewer and thin scroll bars, "
                                        "over the theme's backdrop."),
                         body);
}

// A short panel for the backdrop images. The picker is given the id of the same theme that is
// passed to Page, so the chip and the backdrop behind it can be compared.
QWidget *smallPanel(const ConnectionTheme &theme)
{
    auto *body = new QWidget;
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new KitPrimaryActionButton(QStringLiteral("Connect")));
    layout->addWidget(new TestConnectionButton(false));
    layout->addWidget(new ReadOnlyToggle(true));
    layout->addWidget(new KitChipStyle(new ThemeSwatchPicker(theme.id)));
    layout->addStretch(1);
    return new KitScreen(theme.name, QStringLiteral("The %1 backdrop").arg(theme.id), body);
}

// Renders the widget with its children and writes it as a PNG, the format being taken from the
// suffix. The name "controls-dark" ends up as controls-dark.png in the output directory. False
// means that the image could not be written, which the tests turn into a failure.
bool saved(QWidget *widget, const QString &name)
{
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path);
}

// Colouring may still be running when the page is exposed, so this waits for each JSON view below
// root before the picture is taken. A view that is already done is skipped, since its signal would
// not come again and the wait would last the full five seconds.
void waitForJSONColours(QWidget *root)
{
    for (JSONTextView *view : root->findChildren<JSONTextView *>()) {
        if (view->isColoring()) {
            QSignalSpy spy(view, &JSONTextView::colorsApplied);
            spy.wait(5000);
        }
    }
}

// Without a dataType the short type name serves for both fields: "text" gives text and text, while
// the amount column passes "numeric" and "numeric(12,2)" to keep them apart.
ColumnInfo gridColumn(const char *name, const char *typeName, const char *dataType = nullptr)
{
    ColumnInfo column;
    column.name = QString::fromUtf8(name);
    column.typeName = QString::fromUtf8(typeName);
    column.dataType = QString::fromUtf8(dataType ? dataType : typeName);
    return column;
}

// A result with numbers, texts, NULLs, a foreign key and values too long for their column.
DataTableInputs gridInputs()
{
    DataTableInputs inputs;
    ColumnInfo owner = gridColumn("owner_id", "int4", "integer");
    owner.fkTarget
        = FKTarget {QStringLiteral("public"), QStringLiteral("users"), QStringLiteral("id")};
    inputs.columns = {gridColumn("id", "int4", "integer"),
                      gridColumn("name", "text"),
                      gridColumn("amount", "numeric", "numeric(12,2)"),
                      gridColumn("created_at", "timestamptz", "timestamp with time zone"),
                      owner,
                      gridColumn("payload", "jsonb")};
    QList<Row> rows;
    const QStringList names {QStringLiteral("Ada Lovelace"), QStringLiteral("Grace Hopper"),
                             QStringLiteral("Edsger W. Dijkstra"),
                             QStringLiteral("Barbara Liskov")};
    // The values depend on i alone, so repeated runs show the same grid. For i = 3 the row is id
    // 4, Barbara Liskov, a NULL amount, 2026-12-04 09:03:00+00 and owner 103. Amounts are NULL at
    // i = 3, 8, 13 and so on, owners at i = 1, 5, 9 and so on. The day wraps after 28, which keeps
    // it valid.
    for (int i = 0; i < 40; ++i) {
        Row row {
            QString::number(i + 1),
            names.at(i % names.size()),
            i % 5 == 3 ? CellText() : CellText(QString::number(1234.5 * (i + 1), 'f', 2)),
            QStringLiteral("2026-12-%1 09:%2:00+00")
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')),
            i % 4 == 1 ? CellText() : CellText(QString::number(100 + i)),
            QStringLiteral(R"({"tags":["sql","grid"],"note":"a value much longer than the column )"
                           R"(it sits in, so that it is cut at the edge","n":%1})")
                .arg(i)};
        // The rows at i = 6, 13, 20, 27 and 34 lose their payload, so the grid also gets rows with
        // five cells for six columns.
        if (i % 7 == 6)
            row.removeLast();
        rows.append(row);
    }
    inputs.rows = RowStore::fromRows(rows);
    inputs.widthStoreKey = QStringLiteral("DataGrid.widths.sql.gallery");
    // Sets the sort key only. The rows were built in rising id order and are not reordered here.
    inputs.sort = SortKey {QStringLiteral("amount"), SortDirection::desc, false};
    return inputs;
}

} // namespace

// Qt Test calls the slot with the _data suffix first and then runs its test once for each row
// added there, so a pair has to keep matching names. The widgets are built anew in each run.
class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    void everyControl_data();
    void everyControl();
    void backdrops_data();
    void backdrops();
    void openPopups_data();
    void openPopups();
    void dataGrid_data();
    void dataGrid();
};

// Also called by openPopups_data() and dataGrid_data(), so a row or column added here reaches
// those tests as well. The scheme travels as an int and is cast back after QFETCH.
void TestGallery::everyControl_data()
{
    QTest::addColumn<int>("scheme");
    QTest::newRow("light") << int(KitStyle::Scheme::Light);
    QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
}

void TestGallery::everyControl()
{
    QFETCH(int, scheme);
    const auto s = KitStyle::Scheme(scheme);
    KitStyle::apply(*qApp, s);
    // The controls are created after the scheme has been applied, so whatever they read from it
    // while being built is already right. The page is on the stack and deletes them at the end of
    // the run.
    Page page(ConnectionTheme::defaultTheme(), allControls());
    page.resize(1180, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Has to come before the grab, or the JSON view could be caught without its colours.
    waitForJSONColours(&page);
    QVERIFY(saved(&page, QStringLiteral("controls-%1").arg(schemeName(s))));
}

void TestGallery::backdrops_data()
{
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("theme");
    for (const ConnectionTheme &theme : ConnectionTheme::all()) {
        // Two rows per theme, with a tag such as "emerald-dark". The order of the values has to
        // follow the columns: scheme, then theme id.
        for (auto s : {KitStyle::Scheme::Light, KitStyle::Scheme::Dark})
            QTest::addRow("%s-%s", qPrintable(theme.id), qPrintable(schemeName(s)))
                << int(s) << theme.id;
    }
}

void TestGallery::backdrops()
{
    QFETCH(int, scheme);
    QFETCH(QString, theme);
    const auto s = KitStyle::Scheme(scheme);
    KitStyle::apply(*qApp, s);
    // The row carries just the id, so the theme is looked up again here and then used for both the
    // backdrop and the panel.
    const ConnectionTheme t = ConnectionTheme::lookup(theme);
    Page page(t, smallPanel(t));
    page.resize(760, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(saved(&page, QStringLiteral("backdrop-%1-%2").arg(theme, schemeName(s))));
}

void TestGallery::openPopups_data()
{
    everyControl_data();
}

// Popups are separate widgets that a grab of the host would not include, so each one is opened by
// a click and saved by itself.
void TestGallery::openPopups()
{
    QFETCH(int, scheme);
    const auto s = KitStyle::Scheme(scheme);
    KitStyle::apply(*qApp, s);
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    auto *select = new KitSelect(sslOptions(), QStringLiteral("require"), 180);
    // The action is there to be drawn in the popup. The test does not trigger it, so an empty
    // callback is enough.
    select->setAction(QStringLiteral("Learn about SSL modes"), QStringLiteral("plus"), [] {});
    auto *picker = new ThemeSwatchPicker(QStringLiteral("crimson"));
    layout->addWidget(select);
    layout->addWidget(picker);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    select->click();
    // QVERIFY leaves the test when the popup is null, so the grab below is not reached with a null
    // widget.
    QVERIFY(select->popup());
    QVERIFY(saved(select->popup(), QStringLiteral("select-open-%1").arg(schemeName(s))));
    select->click();
    picker->click();
    QVERIFY(picker->palettePopup());
    QVERIFY(saved(picker->palettePopup(), QStringLiteral("theme-palette-%1").arg(schemeName(s))));
    picker->click();
}

void TestGallery::dataGrid_data()
{
    everyControl_data();
}

void TestGallery::dataGrid()
{
    QFETCH(int, scheme);
    const auto s = KitStyle::Scheme(scheme);
    KitStyle::apply(*qApp, s);
    // Destruction runs in reverse order: the grid goes first, then the defaults it was given, then
    // the directory holding their file. The fresh directory also keeps column widths stored by
    // other runs or by the application out of the picture.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    DataTableView grid(defaults);
    grid.resize(1100, 420);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setInputs(gridInputs());
    // The Rows flag widens the single index to the whole third row. The selection has to follow
    // setInputs(), since the model has no such row before it.
    grid.tableView()->selectionModel()->select(
        grid.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Runs the event loop for 80 ms so that posted layout and paint work is done before the grab.
    QTest::qWait(80);
    QVERIFY(saved(&grid, QStringLiteral("data-grid-%1").arg(schemeName(s))));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp rather
// than in a header.
VANTOREL_WIDGET_TEST_MAIN(TestGallery)
#include "tst_gallery.moc"
