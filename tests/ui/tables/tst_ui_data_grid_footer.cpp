/*
 * Tests the texts, button states and page jumps of a DataGridFooter bound to a TableDataPageState.
 * A test builds a Footer, changes its page state, then reads the view's widgets or the list of
 * callbacks it made. The callbacks only log a word such as "next" or "go 4" and leave the page
 * alone, so a test that needs another page sets the index itself. Page indexes count from zero in
 * the state and the callbacks, while the labels and the jump field count from one.
 */
#include "fixtures/TestSupport.h"

#include "core/tables/TableDataPageState.h"
#include "ui/kit/KitPopup.h"
#include "ui/tables/DataGridFooter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace vantorel;

namespace {

using Total = std::optional<qint64>;

// A count of zero gives an empty list, which is how the empty-page cases are made.
QList<Row> rowsOf(qint64 count)
{
    QList<Row> rows;
    for (qint64 i = 0; i < count; ++i)
        rows.append({QString::number(i)});
    return rows;
}

// The view keeps a pointer to page, so page is declared first and destroyed last. The callbacks
// capture this, so a Footer must stay where it was built.
struct Footer
{
    TableDataPageState page {QStringLiteral("public"), QStringLiteral("t")};
    QList<QString> calls;
    std::unique_ptr<DataGridFooter> view;

    Footer()
    {
        DataGridFooter::Actions actions;
        actions.onPrev = [this] {
            calls.append(QStringLiteral("prev"));
        };
        actions.onNext = [this] {
            calls.append(QStringLiteral("next"));
        };
        actions.onFirst = [this] {
            calls.append(QStringLiteral("first"));
        };
        actions.onLast = [this] {
            calls.append(QStringLiteral("last"));
        };
        // Logs the index as received: typing page 3 gives "go 2".
        actions.onGoToPage = [this](qint64 n) {
            calls.append(QStringLiteral("go %1").arg(n));
        };
        view = std::make_unique<DataGridFooter>(&page, actions);
        // Fixes the thousands separator as a comma, which expected texts such as "1,234" need on a
        // machine with another locale.
        view->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        view->resize(700, 30);
        view->show();
    }
};

} // namespace

// Lets the optional totals be used as test data columns. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Total)

class DataGridFooterTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<qint64>("pageIndex");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("rowCount");
        QTest::addColumn<Total>("estimate");
        QTest::addColumn<Total>("exact");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("pageLabel");

        // The first row is 2 × 50 + 1 = 101 and the last 100 + 50 = 150; 1234 / 50 = 24.68 rounds
        // up to 25 pages.
        QTest::newRow("exact total")
            << qint64(2) << qint64(50) << qint64(50) << Total() << Total(1234) << false
            << QStringLiteral("Showing 101–150 of 1,234") << QStringLiteral("Page 3 of 25");
        // An estimate marks both the total and the page count with a tilde.
        QTest::newRow("estimate only")
            << qint64(2) << qint64(50) << qint64(50) << Total(1234) << Total() << false
            << QStringLiteral("Showing 101–150 of ~1,234") << QStringLiteral("Page 3 of ~25");
        // An estimate describes the unfiltered table, so under a filter it must not appear; the
        // page count falls back to ~1.
        QTest::newRow("filter before its count")
            << qint64(0) << qint64(50) << qint64(50) << Total(1234) << Total() << true
            << QStringLiteral("Showing 1–50 of —") << QStringLiteral("Page 1 of ~1");
        QTest::newRow("empty page, no total")
            << qint64(0) << qint64(50) << qint64(0) << Total() << Total() << false
            << QStringLiteral("0 rows · total —") << QStringLiteral("Page 1 of ~1");
        // A counted total of zero still makes one page, and as it is exact the tilde goes.
        QTest::newRow("empty page, counted")
            << qint64(0) << qint64(50) << qint64(0) << Total() << Total(0) << false
            << QStringLiteral("0 rows · total 0") << QStringLiteral("Page 1 of 1");
        // Row numbers are grouped but page numbers are not. 5000 × 200 + 1 = 1,000,001, and
        // 1,000,150 / 200 = 5000.75 rounds up to 5001.
        QTest::newRow("grouped row numbers")
            << qint64(5000) << qint64(200) << qint64(150) << Total() << Total(1000150) << false
            << QStringLiteral("Showing 1,000,001–1,000,150 of 1,000,150")
            << QStringLiteral("Page 5001 of 5001");
    }

    void texts()
    {
        QFETCH(qint64, pageIndex);
        QFETCH(qint64, pageSize);
        QFETCH(qint64, rowCount);
        QFETCH(Total, estimate);
        QFETCH(Total, exact);
        QFETCH(bool, filtered);
        QFETCH(QString, summary);
        QFETCH(QString, pageLabel);

        Footer footer;
        // Written after the view exists: it follows the page state.
        footer.page.setPageSize(pageSize);
        footer.page.setPageIndex(pageIndex);
        footer.page.setRows(rowsOf(rowCount));
        footer.page.setEstimatedTotal(estimate);
        footer.page.setExactTotal(exact);
        if (filtered) {
            FilterClause clause;
            clause.column = QStringLiteral("name");
            // Set after the estimate, so the expected dash proves that an estimate already held is
            // left out of the texts.
            footer.page.setFilter({{clause}});
        }
        QCOMPARE(footer.view->summaryText(), summary);
        QCOMPARE(footer.view->pageButton()->text(), pageLabel);
    }

    void buttonsFollowThePageEdges()
    {
        Footer footer;
        footer.page.setPageSize(50);
        footer.page.setRows(rowsOf(50));
        // 120 rows at 50 a page make three pages, with indexes 0 to 2.
        footer.page.setExactTotal(120);
        QVERIFY(!footer.view->firstButton()->isEnabled());
        QVERIFY(!footer.view->previousButton()->isEnabled());
        QVERIFY(footer.view->nextButton()->isEnabled());
        QVERIFY(footer.view->lastButton()->isEnabled());
        QCOMPARE(footer.view->firstButton()->toolTip(), QStringLiteral("First page"));
        QCOMPARE(footer.view->lastButton()->toolTip(), QStringLiteral("Last page"));
        // The page stays at index 0 after this click, so the Last button is still enabled for the
        // next one.
        QTest::mouseClick(footer.view->nextButton(), Qt::LeftButton);
        QTest::mouseClick(footer.view->lastButton(), Qt::LeftButton);

        // Moves to the last page by hand: 2 × 50 + 20 = 120, so nothing follows it.
        footer.page.setPageIndex(2);
        footer.page.setRows(rowsOf(20));
        QVERIFY(footer.view->firstButton()->isEnabled());
        QVERIFY(footer.view->previousButton()->isEnabled());
        QVERIFY(!footer.view->nextButton()->isEnabled());
        QVERIFY(!footer.view->lastButton()->isEnabled());

        QTest::mouseClick(footer.view->previousButton(), Qt::LeftButton);
        QTest::mouseClick(footer.view->firstButton(), Qt::LeftButton);
        // Comparing the whole list shows that each click reached its own callback, once and in
        // order.
        QCOMPARE(footer.calls, (QList<QString> {"next", "last", "prev", "first"}));
    }

    // Cases for a table of five pages. Numbers outside 1 to 5 are clamped, then reduced by one for
    // the callback; an empty call means that the text is rejected and nothing is called.
    void jump_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("call");

        QTest::newRow("spaces and tabs around") << QStringLiteral(" \t7 ") << "go 4";
        QTest::newRow("within the pages") << QStringLiteral("3") << "go 2";
        QTest::newRow("plus sign") << QStringLiteral("+2") << "go 1";
        QTest::newRow("zero") << QStringLiteral("0") << "go 0";
        QTest::newRow("negative") << QStringLiteral("-3") << "go 0";
        QTest::newRow("one") << QStringLiteral("1") << "go 0";
        // Too large for qint64, so it fails to parse and is rejected, whereas the largest 64-bit
        // value below parses and is clamped to page 5.
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << "";
        QTest::newRow("largest 64-bit") << QStringLiteral("9223372036854775807") << "go 4";
        QTest::newRow("letters") << QStringLiteral("abc") << "";
        QTest::newRow("empty") << QString() << "";
        QTest::newRow("sign alone") << QStringLiteral("-") << "";
        QTest::newRow("inner space") << QStringLiteral("1 2") << "";
        QTest::newRow("decimal point") << QStringLiteral("2.0") << "";
    }

    void jump()
    {
        QFETCH(QString, text);
        QFETCH(QString, call);

        Footer footer;
        footer.page.setPageSize(10);
        footer.page.setExactTotal(50);
        // Index 1 is page 2, the number the field must show when the popup opens.
        footer.page.setPageIndex(1);

        QTest::mouseClick(footer.view->pageButton(), Qt::LeftButton);
        QVERIFY(footer.view->isShowingGoToPage());
        QCOMPARE(footer.view->goToField()->text(), QStringLiteral("2"));
        QCOMPARE(footer.view->goToField()->placeholderText(), QStringLiteral("Page"));
        QCOMPARE(footer.view->goToHint()->text(), QStringLiteral("1 – 5"));
        QCOMPARE(footer.view->goToPopup()->width(), 220);

        footer.view->goToField()->setText(text);
        QTest::keyClick(footer.view->goToField(), Qt::Key_Return);
        // The popup closes for rejected text as well, not just after a jump.
        QVERIFY(!footer.view->isShowingGoToPage());
        QCOMPARE(footer.calls, call.isEmpty() ? QList<QString>() : QList<QString> {call});
    }

    void goButtonJumpsAndReopeningRefills()
    {
        Footer footer;
        footer.page.setPageSize(10);
        footer.page.setExactTotal(50);
        footer.view->openJump();
        footer.view->goToField()->setText(QStringLiteral("5"));
        QTest::mouseClick(footer.view->goButton(), Qt::LeftButton);
        QCOMPARE(footer.calls, QList<QString> {QStringLiteral("go 4")});

        // Opening again must refill the field from the current page, so index 3 shows "4" and not
        // the "5" typed before.
        footer.page.setPageIndex(3);
        footer.view->openJump();
        QCOMPARE(footer.view->goToField()->text(), QStringLiteral("4"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(DataGridFooterTest)
#include "tst_ui_data_grid_footer.moc"
