/*
 * Drives a FilterBuilderView through its widgets and checks the CompositeFilter it edits. Host
 * owns that filter, and the view reads and writes it through a getter and a setter, so an edit
 * shows up in host.filter at once and a test can also change the filter behind the view. Row
 * widgets are looked up by clause id, not by position, so that they still match after a removal.
 * Apply and clear requests reach the host as callbacks that are merely counted. The toggle command
 * arrives separately, through the shared AppNotifications instance.
 */
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/database/DefaultDialect.h"
#include "core/platform/AppNotifications.h"
#include "ui/tables/FilterBuilderView.h"
#include "ui/tables/SegmentedPicker.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace vantorel;

namespace {

using Op = FilterOperator;

// Starts with a NUL character, which a PostgreSQL identifier cannot contain, so the menu entry for
// any column cannot clash with a real column, even one called __ANY__.
const QString kAnyToken = QChar(u'\0') + QStringLiteral("__ANY__");

// Describes a column of a PostgreSQL base type, which the catalog marks with kind "b";
// moodColumn() changes that to "e" for an enum.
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

// The schema "public" and the type name "mood" together form the key "public.mood" under which
// Host supplies the labels. Change one without the other and the enum menu has nothing to offer.
ColumnInfo moodColumn()
{
    ColumnInfo c = column(QStringLiteral("mood"), QStringLiteral("mood"));
    c.typeKind = QStringLiteral("e");
    return c;
}

// The types are chosen to bring out different operators and value editors. Keep "name" first: the
// toggle test expects a new clause to take the first column.
QList<ColumnInfo> tableColumns()
{
    return {column(QStringLiteral("name"), QStringLiteral("text")),
            column(QStringLiteral("id"), QStringLiteral("uuid")),
            column(QStringLiteral("age"), QStringLiteral("int4")),
            column(QStringLiteral("active"), QStringLiteral("bool")),
            moodColumn(),
            column(QStringLiteral("doc"), QStringLiteral("jsonb"))};
}

// Leaves id, connector and isAnyColumn at their defaults. The tests read the id back from the host
// to find the row's widgets.
FilterClause clause(const QString &columnName, Op op, const QString &value = {})
{
    FilterClause c;
    c.column = columnName;
    c.op = op;
    c.value = value;
    return c;
}

// A host that owns the filter, as the table tab's page state does.
struct Host
{
    // Declared before the view, so it outlives it. The callbacks capture this, so a Host must not
    // be moved once built.
    CompositeFilter filter;
    int applies = 0;
    int clears = 0;
    std::unique_ptr<FilterBuilderView> view;

    // Passing active = false makes a view whose tab is not the selected one, which matters only
    // for the toggle command.
    explicit Host(QList<FilterClause> clauses, QList<ColumnInfo> columns = tableColumns(),
                  bool active = true)
        : filter {std::move(clauses)}
    {
        FilterBuilderView::Config config;
        config.columns = std::move(columns);
        config.enumValuesByQualifiedName
            = {{QStringLiteral("public.mood"), {QStringLiteral("sad"), QStringLiteral("happy")}}};
        // The getter returns a copy and the setter replaces the whole filter, so references from
        // at() should not be kept across an edit.
        config.filter = {[this] { return filter; },
                         [this](const CompositeFilter &f) {
                             filter = f;
                         }};
        config.isActive = active;
        config.dialect = defaultDialect(DatabaseEngine::postgres);
        // A host without clauses starts collapsed; tests that look inside the empty view have to
        // expand it first.
        config.expanded = !filter.clauses.isEmpty();
        config.onApply = [this] {
            ++applies;
        };
        // Only counts and leaves the filter alone, so when a test finds the filter empty, the view
        // emptied it through the setter.
        config.onClear = [this] {
            ++clears;
        };
        config.anyToken = kAnyToken;
        view = std::make_unique<FilterBuilderView>(std::move(config));
        view->resize(900, 300);
        view->show();
    }

    const FilterClause &at(int i) const { return filter.clauses.at(i); }
};

// Picks an entry as a user would. QComboBox emits activated only for user interaction, not for
// setCurrentIndex(), so the signal is sent by hand. A failed QVERIFY2 returns from this helper
// alone: the test is marked as failed, but its caller runs on.
void choose(QComboBox *menu, const QVariant &data)
{
    const int index = menu->findData(data);
    QVERIFY2(index >= 0, qPrintable(data.toString()));
    menu->setCurrentIndex(index);
    Q_EMIT menu->activated(index);
}

QString shownOperator(QComboBox *menu)
{
    return menu->currentText();
}

} // namespace

// Lets operators be used as test data columns; like the macro's other uses, it needs global scope.
Q_DECLARE_METATYPE(vantorel::FilterOperator)

class FilterBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyFilter()
    {
        Host host({});
        // isVisible() is true only when the parents are shown too, so the view is expanded before
        // the hint is checked. The isHidden() checks look at the widget's own state and do not
        // depend on that.
        host.view->setExpanded(true);
        QCOMPARE(host.view->statusLabel()->text(), QStringLiteral("No filters"));
        QVERIFY(host.view->applyButton()->isHidden());
        QVERIFY(host.view->clearAllButton()->isHidden());
        QVERIFY(host.view->emptyHint()->isVisible());
        QCOMPARE(host.view->previewText(), QStringLiteral("—"));
    }

    // A new clause takes the first operator its column type offers: "=" for text, but a null test
    // for jsonb.
    void addUsesTheFirstColumnsFirstOperator_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<Op>("op");
        QTest::newRow("text") << QStringLiteral("text") << Op::equal;
        QTest::newRow("jsonb") << QStringLiteral("jsonb") << Op::isNull;
    }

    void addUsesTheFirstColumnsFirstOperator()
    {
        QFETCH(QString, typeName);
        QFETCH(Op, op);
        Host host({}, {column(QStringLiteral("c"), typeName)});
        QVERIFY(!host.view->isExpanded());
        QTest::mouseClick(host.view->addButton(), Qt::LeftButton);
        // The clause is in the host's filter straight after the click, without an apply.
        QCOMPARE(host.filter.clauses.size(), 1);
        QCOMPARE(host.at(0).column, QStringLiteral("c"));
        QCOMPARE(host.at(0).op, op);
        QVERIFY(!host.at(0).isAnyColumn && host.at(0).value.isEmpty());
        QVERIFY(host.view->isExpanded());
        QVERIFY(host.view->applyButton()->isVisible());
    }

    void addIsDisabledWithoutColumns()
    {
        Host host({}, {});
        QVERIFY(!host.view->addButton()->isEnabled());
        // Calls the method directly to show that it refuses by itself and does not rely on the
        // disabled button. openAndFocus() differs: it adds a clause even without columns.
        host.view->addClause();
        QVERIFY(host.filter.clauses.isEmpty());
    }

    // Changing the column keeps the operator if the new choice offers it and replaces it
    // otherwise: ">" becomes contains for any column, and contains becomes "=" for a uuid, while
    // "=" survives the switch to any column.
    void choosingAColumn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<Op>("before");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<Op>("after");
        QTest::addColumn<bool>("anyColumn");

        QTest::newRow("any column on >")
            << QStringLiteral("age") << Op::greater << kAnyToken << Op::contains << true;
        QTest::newRow("any column on =")
            << QStringLiteral("age") << Op::equal << kAnyToken << Op::equal << true;
        QTest::newRow("uuid column on contains")
            << QStringLiteral("name") << Op::contains << QStringLiteral("id") << Op::equal << false;
        // Starts from a pair the uuid column does not offer. The stored operator is left as it is
        // and fits again once a text column is chosen.
        QTest::newRow("text column keeps contains")
            << QStringLiteral("id") << Op::contains << QStringLiteral("name") << Op::contains
            << false;
    }

    void choosingAColumn()
    {
        QFETCH(QString, from);
        QFETCH(Op, before);
        QFETCH(QString, choice);
        QFETCH(Op, after);
        QFETCH(bool, anyColumn);

        Host host({clause(from, before, QStringLiteral("v"))});
        // The id stays the same when the column changes, so it still finds the row's menus
        // afterwards.
        const QUuid id = host.at(0).id;
        choose(host.view->columnMenu(id), choice);
        QCOMPARE(host.at(0).op, after);
        QCOMPARE(host.at(0).isAnyColumn, anyColumn);
        QCOMPARE(host.at(0).value, QStringLiteral("v"));
        QCOMPARE(shownOperator(host.view->operatorMenu(id)), rawValue(after));
        if (anyColumn) {
            // Choosing any column only sets the flag; the clause keeps the name of its former
            // column.
            QCOMPARE(host.at(0).column, from);
            QCOMPARE(host.view->valueField(id)->placeholderText(),
                     QStringLiteral("search all columns…"));
        }
    }

    // With no columns given, "gone" cannot be matched to a type, so the menu falls back to showing
    // "=". That is display only: the stored IN still decides the placeholder and the preview, and
    // drawing the row must not write the fallback into the filter.
    void unknownColumnShowsEqualButKeepsItsOperator()
    {
        Host host({clause(QStringLiteral("gone"), Op::inList, QStringLiteral("1,2"))}, {});
        const QUuid id = host.at(0).id;
        QCOMPARE(shownOperator(host.view->operatorMenu(id)), QStringLiteral("="));
        QCOMPARE(host.at(0).op, Op::inList);
        QCOMPARE(host.view->valueField(id)->placeholderText(), QStringLiteral("value1, value2, …"));
        QVERIFY(host.view->previewText().contains(QStringLiteral("IN")));
    }

    void enumColumnOffersItsLabels()
    {
        Host host({clause(QStringLiteral("mood"), Op::equal)});
        const QUuid id = host.at(0).id;
        QComboBox *labels = host.view->enumMenu(id);
        QVERIFY(labels);
        // A row has one value editor at a time; the accessors for the other kinds return null.
        QVERIFY(!host.view->valueField(id));
        choose(labels, QStringLiteral("happy"));
        QCOMPARE(host.at(0).value, QStringLiteral("happy"));

        // Under IN the labels give way to a list field; the row is rebuilt in place.
        choose(host.view->operatorMenu(id), int(Op::inList));
        QVERIFY(!host.view->enumMenu(id));
        QCOMPARE(host.view->valueField(id)->placeholderText(), QStringLiteral("value1, value2, …"));
        // Swapping the editor must not lose the value: "happy" becomes the text of the list field.
        QCOMPARE(host.at(0).value, QStringLiteral("happy"));
    }

    void boolSegmentsWriteTrueAndFalse()
    {
        Host host({clause(QStringLiteral("active"), Op::equal)});
        const QUuid id = host.at(0).id;
        SegmentedPicker *segments = host.view->boolSegments(id);
        QVERIFY(segments);
        // Segment 0 writes "true" and segment 1 writes "false", as the strings kept in the clause.
        QTest::mouseClick(segments->button(1), Qt::LeftButton);
        QCOMPARE(host.at(0).value, QStringLiteral("false"));
        // Fetches the picker again instead of reusing the pointer, so the test does not depend on
        // the row keeping its widget after a write.
        QTest::mouseClick(host.view->boolSegments(id)->button(0), Qt::LeftButton);
        QCOMPARE(host.at(0).value, QStringLiteral("true"));
    }

    // A null test takes no operand, so all three editor accessors must return null.
    void nullTestsHaveNoValueEditor()
    {
        Host host({clause(QStringLiteral("name"), Op::isNull)});
        const QUuid id = host.at(0).id;
        QVERIFY(!host.view->valueField(id) && !host.view->enumMenu(id)
                && !host.view->boolSegments(id));
    }

    // Removing the last remaining clause counts as clearing the filter and calls onClear once.
    // With two clauses, removing one calls nothing, and neither case applies the filter.
    void removing_data()
    {
        QTest::addColumn<int>("clauseCount");
        QTest::addColumn<int>("clears");
        QTest::newRow("the only clause") << 1 << 1;
        QTest::newRow("one of two") << 2 << 0;
    }

    void removing()
    {
        QFETCH(int, clauseCount);
        QFETCH(int, clears);
        QList<FilterClause> clauses;
        for (int i = 0; i < clauseCount; ++i)
            clauses.append(clause(QStringLiteral("name"), Op::equal, QString::number(i)));
        Host host(clauses);
        QTest::mouseClick(host.view->removeButton(host.at(0).id), Qt::LeftButton);
        QCOMPARE(host.filter.clauses.size(), clauseCount - 1);
        QCOMPARE(host.clears, clears);
        QCOMPARE(host.applies, 0);
    }

    // Guards against writing edits by position. The third clause goes from "c" to "c1", moves from
    // index 2 to index 1 when the first is removed, and must then become "c12" while "b" stays
    // untouched. The same field pointer is used throughout, so the removal must not rebuild the
    // surviving row.
    void removingAClauseLeavesTheOthersEditsWhereTheyBelong()
    {
        Host host({clause(QStringLiteral("name"), Op::equal, QStringLiteral("a")),
                   clause(QStringLiteral("name"), Op::equal, QStringLiteral("b")),
                   clause(QStringLiteral("name"), Op::equal, QStringLiteral("c"))});
        const QUuid second = host.at(1).id;
        const QUuid third = host.at(2).id;
        QLineEdit *thirdField = host.view->valueField(third);
        thirdField->setFocus();
        QTest::keyClicks(thirdField, QStringLiteral("1"));

        // The first clause goes while the third one's field is being typed in.
        QTest::mouseClick(host.view->removeButton(host.at(0).id), Qt::LeftButton);
        QTest::keyClicks(thirdField, QStringLiteral("2"));
        QCOMPARE(host.filter.clauses.size(), 2);
        QCOMPARE(host.at(0).id, second);
        QCOMPARE(host.at(0).value, QStringLiteral("b"));
        QCOMPARE(host.at(1).value, QStringLiteral("c12"));
        // The surviving first row now leads with WHERE.
        QVERIFY(host.view->connectorMenu(second)->isHidden());
    }

    void writesForAClauseThatIsGoneDoNothing()
    {
        Host host({clause(QStringLiteral("name"), Op::equal, QStringLiteral("a")),
                   clause(QStringLiteral("name"), Op::equal, QStringLiteral("b"))});
        const QUuid first = host.at(0).id;
        QComboBox *connector = host.view->connectorMenu(host.at(1).id);
        // Removed by the host behind the bar's back; its row learns of it only later.
        host.filter.clauses.removeLast();
        // The row still carries the id of the removed clause. The write must find no match and be
        // dropped, leaving the remaining clause and its default connector unchanged.
        Q_EMIT connector->activated(1);
        QCOMPARE(host.filter.clauses.size(), 1);
        QCOMPARE(host.at(0).id, first);
        QCOMPARE(host.at(0).connector, FilterConnector::and_);
    }

    void statusAndPreviewWithTwoClauses()
    {
        FilterClause second = clause(QStringLiteral("age"), Op::greater, QStringLiteral("30"));
        // A connector joins a clause to the one before it, so it is set on the second clause and
        // read from that row's menu.
        second.connector = FilterConnector::or_;
        Host host({clause(QStringLiteral("name"), Op::equal, QStringLiteral("x")), second});
        QCOMPARE(host.view->statusLabel()->text(), QStringLiteral("Filters · 2 active"));
        QVERIFY(host.view->statusLabel()->font().bold());
        QVERIFY(host.view->previewText().startsWith(QStringLiteral("WHERE ")));
        QVERIFY(host.view->previewText().contains(QStringLiteral("$1")));
        QVERIFY(host.view->previewText().contains(QStringLiteral("$2")));
        // The preview shows numbered placeholders, so the value 30 must not appear in its text.
        QVERIFY(!host.view->previewText().contains(QStringLiteral("30")));
        QCOMPARE(host.view->connectorMenu(second.id)->currentText(), QStringLiteral("OR"));
    }

    void clearAllEmptiesAndClears()
    {
        Host host({clause(QStringLiteral("name"), Op::equal)});
        QTest::mouseClick(host.view->clearAllButton(), Qt::LeftButton);
        QVERIFY(host.filter.clauses.isEmpty());
        QCOMPARE(host.clears, 1);
        // Clearing leaves the view open, although a view built with an empty filter starts
        // collapsed.
        QVERIFY(host.view->isExpanded());
    }

    // QLineEdit emits returnPressed for Return with or without Ctrl, so a separate handler for
    // Ctrl+Return could apply the filter twice. The exact count of one catches that as well as a
    // key that does nothing.
    void applyKeysApplyOnce_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << Qt::KeyboardModifiers(Qt::NoModifier);
        QTest::newRow("Ctrl+Return") << Qt::KeyboardModifiers(Qt::ControlModifier);
    }

    void applyKeysApplyOnce()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Host host({clause(QStringLiteral("name"), Op::equal)});
        QLineEdit *field = host.view->valueField(host.at(0).id);
        // Keyboard focus takes effect only in the active window, so the window is activated before
        // setFocus().
        QApplication::setActiveWindow(host.view.get());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return, modifiers);
        QCOMPARE(host.applies, 1);
    }

    void toggleFiltersActsOnlyOnTheSelectedTab()
    {
        Host inactive({}, tableColumns(), false);
        Host active({});
        QApplication::setActiveWindow(active.view.get());
        // Both views are alive and the notification is posted just once, so isActive has to decide
        // which of them reacts.
        AppNotifications::instance().post(WorkspaceNotification::workspaceToggleFilters);
        QVERIFY(inactive.filter.clauses.isEmpty());
        QVERIFY(!inactive.view->isExpanded());

        QCOMPARE(active.filter.clauses.size(), 1);
        // A copy, not a reference, because the setter may replace the host's filter later in the
        // test.
        const FilterClause added = active.at(0);
        QVERIFY(added.isAnyColumn);
        QCOMPARE(added.op, Op::contains);
        QCOMPARE(added.column, QStringLiteral("name"));
        QVERIFY(active.view->isExpanded());
        QLineEdit *field = active.view->valueField(added.id);
        QCOMPARE(field->placeholderText(), QStringLiteral("search all columns…"));
        // Focus may arrive only after events have been processed, so this waits instead of
        // checking once.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(active.view->focusedClause(), std::optional<QUuid>(added.id));

        // Again, with a clause there: it focuses that clause and adds nothing.
        active.view->setFocus();
        AppNotifications::instance().post(WorkspaceNotification::workspaceToggleFilters);
        QCOMPARE(active.filter.clauses.size(), 1);
        // Uses the field found earlier, so the second toggle must focus the existing row and not
        // replace it.
        QTRY_VERIFY(field->hasFocus());
    }

    // A clause on any column needs no real column, so the toggle path adds one with an empty
    // column name, where addClause() would add nothing.
    void toggleFiltersWithoutColumnsStillAdds()
    {
        Host host({}, {});
        host.view->openAndFocus();
        QCOMPARE(host.filter.clauses.size(), 1);
        QVERIFY(host.at(0).isAnyColumn);
        QVERIFY(host.at(0).column.isEmpty());
    }
};

VANTOREL_WIDGET_TEST_MAIN(FilterBuilderTest)
#include "tst_ui_filter_builder.moc"
