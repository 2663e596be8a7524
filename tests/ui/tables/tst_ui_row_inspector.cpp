/*
 * Tests the row inspector pane against a scripted driver, so no database is needed. An Inspector
 * sets up the session, workspace and pane; openTab() adds a page of rows and click() publishes one
 * of them as the workspace's inspected row, from which the pane builds a content with one card per
 * column. Tests then type into cards or press their buttons, queue the driver's next answer and
 * save. Results are read from the cards, the status line, the page's rows and the driver's
 * recorded calls. An answer has to be queued before the save that consumes it.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/editing/ServerTimeSentinel.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/StyledButton.h"
#include "ui/tables/CellValueEditor.h"
#include "ui/tables/FocusGroup.h"
#include "ui/tables/RowInspectorContent.h"
#include "ui/tables/RowInspectorPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// Carries the test's own driver through the connection parameters, so the session ends up talking
// to the very object on which the test queues answers and inspects calls.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// The type name also fills dataType, so the two agree. Nullability and type decide which extra
// controls a card gets: a nullable column has a NULL box, a timestamptz one a button for the
// server's time.
ColumnInfo column(const QString &name, const QString &typeName, bool notNull = false,
                  bool key = false)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = typeName;
    c.dataType = typeName;
    c.notNull = notNull;
    c.isPrimaryKey = key;
    return c;
}

// Must stay above kColumns, which copies it; objects in one source file are initialised in order
// of definition. Tests address cards by position in kColumns: 0 is id, 1 name, 2 note and 3 seen.
const ColumnInfo idColumn = column(QStringLiteral("id"), QStringLiteral("int4"), true, true);
const QList<ColumnInfo> kColumns
    = {idColumn, column(QStringLiteral("name"), QStringLiteral("text"), true),
       column(QStringLiteral("note"), QStringLiteral("text")),
       column(QStringLiteral("seen"), QStringLiteral("timestamptz"))};

// Identifies a row by its id column, the one primary key column in kColumns.
RowIdentity key(const QString &id)
{
    return RowIdentity::primaryKey({PKValue {idColumn, id}});
}

// Values follow the order of kColumns. The note is NULL and the time is fixed, so tests can build
// the same row again and compare it whole.
Row item(const QString &id, const QString &name)
{
    return {id, name, std::nullopt, QStringLiteral("2024-01-01 00:00:00+00")};
}

// Stands for the rows an UPDATE hands back. An empty list plays the case where no row matched.
QueryResult returning(const QList<Row> &rows)
{
    QueryResult result;
    result.rows = RowStore::fromRows(rows);
    return result;
}

// A workspace on a scripted session with table tabs of public.items, and its pane.
struct Inspector
{
    // Members are destroyed in reverse order, so the pane goes before the workspace, session and
    // driver it works on. Keep this order when adding members.
    std::shared_ptr<test::FakeDriver> driver
        = std::make_shared<test::FakeDriver>(DatabaseEngine::postgres);
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    std::unique_ptr<RowInspectorPane> pane;

    // The toast time is how long the saved message stays in the status line. The default of two
    // seconds leaves tests time to see it; a test that waits for it to vanish passes a shorter
    // one.
    explicit Inspector(bool readOnly = false, std::chrono::milliseconds toast = 2s)
    {
        // Made before connecting, so no catalogue load asks the scripted driver.
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly);
        // The factory returns the existing driver instead of making a new one, which keeps the
        // queue and the recorded calls within the test's reach.
        const auto parameters = ConnectionParameters::make<FakeConfig>(
            DatabaseEngine::postgres, FakeConfig {driver},
            [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
        test::waitFor(session->connect(parameters, nullptr));
        pane = std::make_unique<RowInspectorPane>(workspace, toast);
        pane->resize(380, 700);
        pane->show();
    }

    // A table tab of public.items whose page holds rows, selected.
    QUuid openTab(const QList<Row> &rows)
    {
        auto page = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                         QStringLiteral("items"));
        page->setColumns(kColumns);
        page->setRows(rows);
        const QUuid tab = QUuid::createUuid();
        // The page is registered before its tab is selected, so the selected ID already leads to a
        // page. Each call makes a new tab and leaves earlier ones in place.
        workspace->tableDataModels().insert(tab, page);
        workspace->setSelectedTabID(tab);
        return tab;
    }
    // Clicking the row at position (0-based) of the selected tab's page.
    void click(int position, std::optional<RowIdentity> identity = std::nullopt)
    {
        // Needs a selected tab, so openTab() has to come first; the optional ID is dereferenced
        // unchecked.
        const auto page = workspace->tableDataModels().value(*workspace->selectedTabID());
        const Row values = page->rows().at(position);
        // The snapshot's row number counts from 1, so position 2 becomes 3. Passing no identity
        // means the page's own is used, not that the row has none; a test for a row without
        // identity must reset it afterwards.
        workspace->setInspectedRow(InspectedRowSnapshot {
            QStringLiteral("public"), QStringLiteral("items"), position + 1, kColumns, values,
            identity ? identity : page->rowIdentity(position)});
    }
    RowInspectorContent *content() const { return pane->content(); }
    RowInspectorCard *card(int field) const { return content()->card(field); }
    QString status() const
    {
        // A hidden label may still hold old text, so it counts as empty. Visibility is asked
        // relative to the pane, which makes the answer independent of whether the window itself is
        // on screen.
        return content()->statusLabel()->isVisibleTo(pane.get()) ? content()->statusLabel()->text()
                                                                 : QString();
    }
};

// Types text over the field's value, as a user would.
void type(RowInspectorCard *card, const QString &text)
{
    // The control depends on the column's type and value, so both text widgets are handled.
    // Selecting everything first makes the new text replace the old one. A card showing NULL has
    // no text control and ends up in the failure branch.
    QWidget *target = card->editor()->focusTarget();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(target)) {
        edit->selectAll();
        edit->insertPlainText(text);
    } else if (auto *line = qobject_cast<QLineEdit *>(target)) {
        line->selectAll();
        QTest::keyClicks(line, text);
    } else {
        QFAIL("the field has no text control");
    }
}

QString shown(RowInspectorCard *card)
{
    // Gives the text the user sees, not the editor's value. An empty result can also mean that the
    // field has no text control.
    QWidget *target = card->editor()->focusTarget();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(target))
        return edit->toPlainText();
    if (auto *line = qobject_cast<QLineEdit *>(target))
        return line->text();
    return QString();
}

// The pane once its posted layout and show events have run.
RowInspectorPane *settled(Inspector &inspector)
{
    // Handling one event can post another, so a single pass may leave layout work undone before
    // the picture is taken.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return inspector.pane.get();
}

} // namespace

class UiRowInspectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStateUntilARowIsInspected()
    {
        Inspector inspector;
        QVERIFY(!inspector.content());
        QCOMPARE(inspector.pane->emptyState()->title(), QStringLiteral("Row Inspector"));
        QCOMPARE(inspector.pane->emptyState()->text(),
                 QStringLiteral("Click a row in the table to inspect and edit its values here."));
        inspector.openTab({item("1", "lamp")});
        inspector.click(0);
        QVERIFY(inspector.content());
        QVERIFY(!inspector.pane->emptyState()->isVisible());
        // Clearing the inspected row must drop the content altogether, not just hide it.
        inspector.workspace->setInspectedRow(std::nullopt);
        QVERIFY(!inspector.content());
        QVERIFY(inspector.pane->emptyState()->isVisible());
    }

    void badge_data()
    {
        // Covers all four combinations of the two flags. A read-only workspace takes precedence
        // over a missing identity, and an editable row with an identity has an empty badge.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("identity");
        QTest::addColumn<QString>("badge");
        QTest::newRow("read-only wins over no identity") << true << false << "Read-only";
        QTest::newRow("read-only") << true << true << "Read-only";
        QTest::newRow("no identity") << false << false << "No identity";
        QTest::newRow("none") << false << true << "";
    }
    void badge()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, identity);
        QFETCH(QString, badge);
        Inspector inspector(readOnly);
        inspector.openTab({item("1", "lamp")});
        inspector.click(0, identity ? std::optional(key("1")) : std::optional<RowIdentity>());
        // click() falls back to the page's identity when given none, so the snapshot is published
        // again with its identity removed.
        if (!identity) {
            InspectedRowSnapshot row = *inspector.workspace->inspectedRow();
            row.identity.reset();
            inspector.workspace->setInspectedRow(row);
        }
        QCOMPARE(inspector.content()->badgeText(), badge);
        // Editing stays available; Save does not.
        type(inspector.card(1), QStringLiteral("desk"));
        QVERIFY(inspector.content()->discardButton()->isEnabled());
        // True for just one data row, the editable workspace with an identity. Discard is enabled
        // in all four, since it needs nothing but a change.
        QCOMPARE(inspector.content()->saveButton()->isEnabled(), !readOnly && identity);
    }

    void nullBoxNowAndClear()
    {
        Inspector inspector;
        inspector.openTab({item("1", "lamp")});
        inspector.click(0);
        // The name column is NOT NULL and so has no box, and an int4 column offers no server time.
        QVERIFY(!inspector.card(1)->nullBox());
        QVERIFY(!inspector.card(0)->nowButton());
        QCheckBox *null = inspector.card(2)->nullBox();
        QVERIFY(null && null->isChecked());
        QCOMPARE(inspector.card(2)->editor()->controlKind(), CellValueEditor::Control::Null);
        // Unticking turns NULL into empty text, which counts as a change. Ticking again restores
        // the original NULL and the dot goes away, so a change is judged against the loaded value
        // and not by whether the field was touched.
        null->click();
        QVERIFY(!null->isChecked());
        QCOMPARE(inspector.card(2)->editor()->value(), std::optional<QString>(QString()));
        QVERIFY(inspector.card(2)->changeDot()->isVisibleTo(inspector.pane.get()));
        null->click();
        QVERIFY(!inspector.card(2)->changeDot()->isVisibleTo(inspector.pane.get()));

        RowInspectorCard *seen = inspector.card(3);
        QVERIFY(seen->nowButton());
        QVERIFY(seen->copyButton()->isEnabled());
        // The server's time is unknown until the save, so a placeholder row replaces the editor
        // and there is nothing to copy, yet the field counts as changed.
        seen->nowButton()->click();
        QVERIFY(seen->serverTimeRow()->isVisibleTo(inspector.pane.get()));
        QVERIFY(!seen->editor()->isVisibleTo(inspector.pane.get()));
        QVERIFY(seen->changeDot()->isVisibleTo(inspector.pane.get()));
        QVERIFY(!seen->copyButton()->isEnabled());
        QVERIFY(inspector.content()->saveButton()->isEnabled());
        // Clearing brings back the loaded value, and as no other field differs by now, Save and
        // Discard are both off again.
        seen->clearButton()->click();
        QVERIFY(seen->editor()->isVisibleTo(inspector.pane.get()));
        QCOMPARE(seen->editor()->value(), item("1", "lamp").at(3));
        QVERIFY(!seen->changeDot()->isVisibleTo(inspector.pane.get()));
        QVERIFY(!inspector.content()->saveButton()->isEnabled());
        QVERIFY(!inspector.content()->discardButton()->isEnabled());
        QVERIFY(!inspector.card(2)->copyButton()->isEnabled());
    }

    void keysActOnlyWhenEnabled()
    {
        Inspector inspector;
        inspector.openTab({item("1", "lamp")});
        inspector.click(0);
        inspector.pane->activateWindow();
        // Key shortcuts and focus need an active window, so the test waits for the window system
        // to grant that.
        QVERIFY(QTest::qWaitForWindowActive(inspector.pane.get()));
        QWidget *name = inspector.card(1)->editor()->focusTarget();
        name->setFocus();
        // Without a change the shortcut must not reach the driver. The call list can be expected
        // to be empty because connecting triggers no catalogue load here.
        QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!inspector.content()->model()->isSaving());
        QVERIFY(inspector.driver->calls().isEmpty());

        type(inspector.card(1), QStringLiteral("desk"));
        // Ctrl+Period discards the edit, so the field shows the loaded text again.
        QTest::keyClick(name, Qt::Key_Period, Qt::ControlModifier);
        QCOMPARE(shown(inspector.card(1)), QStringLiteral("lamp"));
        QVERIFY(!inspector.content()->model()->hasChanges());

        type(inspector.card(1), QStringLiteral("desk"));
        inspector.driver->enqueueResult(returning({item("1", "desk")}));
        QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(inspector.status(), QStringLiteral("Saved \u00b7 1 row updated"));
    }

    void aSaveShowsTheToastAndPatchesThePage()
    {
        // A toast of 50 ms keeps the final wait for an empty status short.
        Inspector inspector(false, 50ms);
        inspector.openTab({item("1", "lamp"), item("2", "desk")});
        inspector.click(1);
        RowInspectorContent *content = inspector.content();
        type(inspector.card(1), QStringLiteral("chair"));
        inspector.card(3)->nowButton()->click();
        // Plays the row as the server returns it: the time in "seen" differs from the loaded one,
        // so the checks below can tell a value taken from the server from one left over in the
        // pane.
        const Row stored = {QStringLiteral("2"), QStringLiteral("chair"), std::nullopt,
                            QStringLiteral("2026-12-19 07:00:00+00")};
        // Holding the execute keeps the save in flight, so that the disabled button and its
        // spinner can be observed before release() lets the answer through.
        inspector.driver->setHoldExecutes(true);
        inspector.driver->enqueueResult(returning({stored}));
        content->saveButton()->click();
        QVERIFY(!content->saveButton()->isEnabled());
        QCOMPARE(content->saveButton()->items().value(0).kind, StyledButton::Item::Kind::Spinner);
        inspector.driver->release();
        QTRY_COMPARE(inspector.status(), QStringLiteral("Saved \u00b7 1 row updated"));
        // The snapshot that follows the save keeps the content, its toast and its edits.
        QCOMPARE(inspector.content(), content);
        QCOMPARE(inspector.workspace->inspectedRow()->values, stored);
        const auto page
            = inspector.workspace->tableDataModels().value(*inspector.workspace->selectedTabID());
        // The row was clicked at position 1, and the page must be patched at that same position.
        QCOMPARE(page->rows().at(1), stored);
        // The placeholder for the server's time has given way to the actual value that came back.
        QCOMPARE(inspector.card(3)->editor()->value(), stored.at(3));
        QVERIFY(!content->saveButton()->isEnabled());
        QVERIFY(!inspector.card(1)->changeDot()->isVisibleTo(inspector.pane.get()));
        QTRY_COMPARE(inspector.status(), QString());
    }

    void aRowClickedDuringASaveKeepsItsValues()
    {
        Inspector inspector;
        inspector.openTab({item("1", "lamp"), item("2", "desk")});
        inspector.click(0);
        type(inspector.card(1), QStringLiteral("chair"));
        inspector.driver->setHoldExecutes(true);
        inspector.driver->enqueueResult(returning({item("1", "chair")}));
        inspector.content()->saveButton()->click();
        // The click on the other row has to fall within the save, so the test first waits until
        // the statement is held in the driver.
        QTRY_COMPARE(inspector.driver->waitingExecutes(), 1);
        inspector.click(1);
        inspector.driver->release();
        // The pane now shows another row, so its status line is no sign that the save has ended;
        // the query entry in the console is used instead.
        QTRY_VERIFY(inspector.workspace->consoleEntries().last().kind == ConsoleEntry::Kind::query);
        const auto page
            = inspector.workspace->tableDataModels().value(*inspector.workspace->selectedTabID());
        // The saved row sits at position 0. Neither the page's row 1 nor the inspected snapshot
        // may receive its values, even though row 1 is the one on display when the answer arrives.
        QCOMPARE(page->rows().at(1), item("2", "desk"));
        QCOMPARE(inspector.workspace->inspectedRow()->values, item("2", "desk"));
        QCOMPARE(shown(inspector.card(1)), QStringLiteral("desk"));
    }

    void aFailedSaveShowsTheMessage_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("message");
        // The statement itself succeeds here but returns no row, which must still be reported as a
        // failure.
        QTest::newRow("no row")
            << false
            << QStringLiteral("UPDATE affected 0 rows \u2014 the row may have been changed or "
                              "deleted.");
        QTest::newRow("server")
            << true
            << QStringLiteral("new row for relation \"items\" violates check constraint "
                              "\"items_name_check\" — a long message that needs its tooltip");
    }
    void aFailedSaveShowsTheMessage()
    {
        QFETCH(bool, serverFails);
        QFETCH(QString, message);
        Inspector inspector;
        inspector.openTab({item("1", "lamp")});
        inspector.click(0);
        // Queued before the click, as the driver must have its answer ready when the save runs.
        if (serverFails)
            inspector.driver->enqueueError(message);
        else
            inspector.driver->enqueueResult(returning({}));
        type(inspector.card(1), QStringLiteral("desk"));
        inspector.content()->saveButton()->click();
        // Compared with contains(), so the status may put more text around the message. The
        // tooltip must then repeat the whole status.
        QTRY_VERIFY(inspector.status().contains(message));
        QCOMPARE(inspector.content()->statusLabel()->toolTip(), inspector.status());
        QVERIFY(inspector.content()->statusLabel()->wordWrap());
        // After a failure the typed text stays and Save is enabled, so the user can correct the
        // value and try again. The snapshot still holds the stored "lamp".
        QCOMPARE(shown(inspector.card(1)), QStringLiteral("desk"));
        QVERIFY(inspector.content()->saveButton()->isEnabled());
        QCOMPARE(inspector.workspace->inspectedRow()->values, item("1", "lamp"));
    }

    void copyValueAndJSON()
    {
        Inspector inspector;
        // The slash in "a/b" and the NULL are there for the JSON check. Copying one value gives
        // the plain text, while JSON escapes the slash as "\/", writes NULL as a bare null and
        // keeps 42 as a quoted string.
        inspector.openTab({{QStringLiteral("42"), QStringLiteral("a/b"), std::nullopt,
                            QStringLiteral("2024-01-01")}});
        inspector.click(0);
        inspector.card(1)->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a/b"));
        inspector.content()->jsonButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("{\n  \"id\" : \"42\",\n  \"name\" : \"a\\/b\",\n"
                                "  \"note\" : null,\n  \"seen\" : \"2024-01-01\"\n}"));
    }

    void tabMovesOverFieldsWithValues()
    {
        Inspector inspector;
        inspector.openTab({item("1", "lamp")});
        inspector.click(0);
        inspector.pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(inspector.pane.get()));
        inspector.card(1)->editor()->focusTarget()->setFocus();
        // The group's IDs are the card positions, so 1 is the name field.
        QTRY_COMPARE(inspector.content()->focusGroup()->focusedID(), std::optional<int>(1));
        // The NULL note is skipped.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(inspector.content()->focusGroup()->focusedID(), std::optional<int>(3));
        // Field 3 is the last one, so another Tab stays there instead of wrapping round to the
        // start.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(inspector.content()->focusGroup()->focusedID(), std::optional<int>(3));
    }

    // Two tabs of one table, with another row at the same position.
    void eachTabsRowGetsItsOwnEdits()
    {
        Inspector inspector;
        const QUuid first = inspector.openTab({item("1", "a"), item("2", "b"), item("3", "c")});
        // Leaves an unsaved edit in the first tab, at the position the second tab will use as
        // well. Edits tied to position alone would leak from row 3 into row 9.
        inspector.click(2);
        type(inspector.card(1), QStringLiteral("edited in the first tab"));

        inspector.openTab({item("7", "x"), item("8", "y"), item("9", "z")});
        inspector.click(2);
        QCOMPARE(shown(inspector.card(1)), QStringLiteral("z"));
        QVERIFY(!inspector.content()->model()->hasChanges());
        type(inspector.card(1), QStringLiteral("zz"));
        inspector.driver->enqueueResult(returning({item("9", "zz")}));
        inspector.content()->saveButton()->click();
        QTRY_COMPARE(inspector.status(), QStringLiteral("Saved \u00b7 1 row updated"));
        const auto call = inspector.driver->calls().last();
        // The bound values show which row the UPDATE addressed: key 9 and text "zz" must be among
        // them, and key 3 of the first tab must not.
        QVERIFY(call.binds.contains(std::optional<QString>(QStringLiteral("9"))));
        QVERIFY(call.binds.contains(std::optional<QString>(QStringLiteral("zz"))));
        QVERIFY(!call.binds.contains(std::optional<QString>(QStringLiteral("3"))));
        // The first tab's page keeps "c": its edit was not saved, and the second tab's result must
        // not be written into it.
        QCOMPARE(inspector.workspace->tableDataModels().value(first)->rows().at(2), item("3", "c"));
    }

    void aWideRowBuildsItsCardsOnLaterTurns()
    {
        Inspector inspector;
        QList<ColumnInfo> columns;
        Row values;
        for (int i = 0; i < 300; ++i) {
            columns.append(column(QStringLiteral("c%1").arg(i), QStringLiteral("text")));
            values.append(QString::number(i));
        }
        // Published directly, without a tab or a page, because the test looks at building cards
        // and not at saving.
        inspector.workspace->setInspectedRow(InspectedRowSnapshot {
            QStringLiteral("public"), QStringLiteral("wide"), 1, columns, values, std::nullopt});
        // Checked before the event loop runs again: the first card exists at once, while the rest
        // follow on later turns. Code that reaches for a late card right after a click has to
        // allow for that.
        QVERIFY(!inspector.content()->allCardsBuilt());
        QVERIFY(inspector.content()->card(0));
        // The generous limit is there for slow machines; the wait ends as soon as the last card is
        // built.
        QTRY_VERIFY_WITH_TIMEOUT(inspector.content()->allCardsBuilt(), 60000);
        QCOMPARE(inspector.content()->card(299)->editor()->value(),
                 std::optional<QString>(QStringLiteral("299")));
    }

    // Renders the empty state, a row with changes and the error line, light and dark.
    void screenshots()
    {
        // An empty folder name means no pictures are wanted, so the test is skipped.
        const QString dir = test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
        if (dir.isEmpty())
            QSKIP("no gallery folder");
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            // The style is set on the whole application before the pane is made, so the widgets
            // are built under the scheme they are pictured in. A new Inspector per scheme starts
            // again from the empty state.
            KitStyle::apply(*qApp, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            Inspector inspector;
            QVERIFY(settled(inspector)->grab().save(
                dir + QStringLiteral("/inspector-empty-%1.png").arg(scheme)));
            inspector.openTab({item("1", "lamp")});
            inspector.click(0);
            type(inspector.card(1), QStringLiteral("desk"));
            inspector.card(3)->nowButton()->click();
            QVERIFY(settled(inspector)->grab().save(
                dir + QStringLiteral("/inspector-changes-%1.png").arg(scheme)));
            inspector.driver->enqueueError(QStringLiteral(
                "new row for relation \"items\" violates check constraint \"items_name_check\""));
            inspector.content()->saveButton()->click();
            // The error arrives asynchronously, so the picture waits until the status line has
            // text.
            QTRY_VERIFY(!inspector.status().isEmpty());
            QVERIFY(settled(inspector)->grab().save(
                dir + QStringLiteral("/inspector-error-%1.png").arg(scheme)));
        }
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiRowInspectorTest)
#include "tst_ui_row_inspector.moc"
