/*
 * Draws the filter bar and the grid footer, with the footer's page-jump popup open, and saves one
 * picture for each colour scheme. A filter, a set of columns and a page state are filled in by
 * hand, the two bars are stacked in a window, and the popup is grabbed on its own and painted onto
 * the same canvas. Only showing the windows and writing the file can fail the test; the look is
 * judged by eye.
 */
#include "fixtures/TestSupport.h"

#include "core/database/DefaultDialect.h"
#include "core/tables/TableDataPageState.h"
#include "ui/kit/KitPopup.h"
#include "ui/kit/KitStyle.h"
#include "ui/tables/DataGridFooter.h"
#include "ui/tables/FilterBuilderView.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;

namespace {

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

ColumnInfo column(const QString &name, const QString &typeName)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = typeName;
    c.dataType = typeName;
    c.typeSchema = QStringLiteral("public");
    c.typeKind = QStringLiteral("b");
    return c;
}

// The connector defaults to "and", so a caller names it only to get "or".
FilterClause clause(const QString &name, FilterOperator op, const QString &value,
                    FilterConnector connector = FilterConnector::and_)
{
    FilterClause c;
    c.column = name;
    c.op = op;
    c.value = value;
    c.connector = connector;
    return c;
}

} // namespace

class TestTableBarsGallery : public QObject
{
    Q_OBJECT

private slots:
    void bars_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void bars()
    {
        QFETCH(int, scheme);
        const auto s = KitStyle::Scheme(scheme);
        KitStyle::apply(*qApp, s);
        const QString name
            = s == KitStyle::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");

        // Text, boolean and list conditions are mixed, and only the second clause carries "or", so
        // that the picture shows both connectors.
        CompositeFilter filter {
            {clause(QStringLiteral("name"), FilterOperator::contains, QStringLiteral("ada")),
             clause(QStringLiteral("active"), FilterOperator::equal, QStringLiteral("true"),
                    FilterConnector::or_),
             clause(QStringLiteral("age"), FilterOperator::inList, QStringLiteral("30, 31"))}};
        FilterBuilderView::Config config;
        config.columns = {column(QStringLiteral("name"), QStringLiteral("text")),
                          column(QStringLiteral("active"), QStringLiteral("bool")),
                          column(QStringLiteral("age"), QStringLiteral("int4"))};
        // The view reads and writes the filter through this pair of functions. Both refer to the
        // local variable above, which is declared before the window and so outlives the view.
        config.filter = {[&filter] { return filter; },
                         [&filter](const CompositeFilter &f) {
                             filter = f;
                         }};
        config.dialect = defaultDialect(DatabaseEngine::postgres);
        config.expanded = true;
        config.anyToken = QChar(u'\0') + QStringLiteral("__ANY__");

        TableDataPageState page(QStringLiteral("public"), QStringLiteral("people"));
        // A page in the middle of the data: 1234 rows at 50 a page make 25 pages, the first 24
        // holding 1200 rows.
        page.setPageSize(50);
        page.setPageIndex(2);
        // Fifty rows fill the page exactly. Their content doesn't matter, as no grid is drawn
        // here.
        QList<Row> rows(50, Row {QStringLiteral("x")});
        page.setRows(rows);
        page.setEstimatedTotal(1234);

        QWidget window;
        window.setAutoFillBackground(true);
        auto *stack = new QVBoxLayout(&window);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(new FilterBuilderView(config, &window));
        stack->addStretch(1);
        auto *footer = new DataGridFooter(&page, {}, &window);
        // A fixed locale keeps the way numbers are written in the picture from changing with the
        // machine.
        footer->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        stack->addWidget(footer);
        window.resize(820, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The popup can only be grabbed once it is on screen, so its exposure is waited for
        // separately from that of the window.
        footer->openJump();
        QVERIFY(QTest::qWaitForWindowExposed(footer->goToPopup()));
        QTest::qWait(50);

        // The popover is a window of its own; draw it where it opens, over the bars.
        QPixmap shot = window.grab();
        const QPixmap popover = footer->goToPopup()->grab();
        // The popup's position is in screen coordinates. Turned into the window's own, its lower
        // edge can lie below the window, which is why the canvas may be taller than the first
        // grab.
        const QPoint at = window.mapFromGlobal(footer->goToPopup()->pos());
        QPixmap canvas(QSize(shot.width(), qMax(shot.height(), at.y() + popover.height()))
                       * shot.devicePixelRatio());
        canvas.setDevicePixelRatio(shot.devicePixelRatio());
        canvas.fill(Qt::gray);
        {
            // The inner scope ends the painter before the canvas is saved.
            QPainter painter(&canvas);
            painter.drawPixmap(0, 0, shot);
            painter.drawPixmap(qMin(at.x(), shot.width() - popover.width()), at.y(), popover);
        }
        QVERIFY(canvas.save(outputDir() + QStringLiteral("/table-bars-%1.png").arg(name)));
    }
};

VANTOREL_WIDGET_TEST_MAIN(TestTableBarsGallery)
#include "tst_table_bars_gallery.moc"
