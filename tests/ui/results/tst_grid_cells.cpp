/*
 * Drives the results grid and its cell editor with synthetic keys, clicks and drawn images, and
 * checks what reaches the host's handlers, the clipboard and the screen. Grid tests build a Host,
 * change its inputs, pass them over with apply(), act, and then read the calls and edits it
 * recorded. Several painting tests draw the same content by two roads and compare the images pixel
 * for pixel, so they need no stored reference pictures. Tests of the label layouts, the sort label
 * and parts of the cell editor build those objects directly, without a grid.
 */
#include "fixtures/TestSupport.h"

#include "core/database/SpilledResultWriter.h"
#include "core/editing/ServerTimeSentinel.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ExportText.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPopup.h"
#include "ui/results/CellLabelLayouts.h"
#include "ui/results/DataCellDelegate.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/InlineCellEditor.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SortStatusLabel.h"
#include "ui/tables/CellValueEditor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace vantorel;

namespace {

using namespace std::chrono_literals;

// The one type name fills both typeName and dataType, so a test that changes the type afterwards
// has to set both, as headerControls does.
ColumnInfo column(const char *name, const char *typeName)
{
    ColumnInfo info;
    info.name = QString::fromUtf8(name);
    info.typeName = QString::fromUtf8(typeName);
    info.dataType = info.typeName;
    return info;
}

// The varchar matters: a one-line varchar value opens in a QLineEdit, which the editor tests look
// up, while a text column opens in a box of several lines even for a short value.
QList<ColumnInfo> idAndNote()
{
    return {column("id", "int4"), column("note", "varchar")};
}

// Each row carries its own index, so a value seen later tells which row it came from: row 3 is "3"
// and "note 3". A count of 0 gives an empty list.
QList<Row> numberedRows(int count)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(i), QStringLiteral("note %1").arg(i)});
    return rows;
}

// A host as the editable grids are: it stages what the grid hands back and notes every call.
struct Host
{
    // The order of these members counts. The defaults file lies in the temporary directory and the
    // grid refers to the defaults, so each is built after what it needs and destroyed before it. A
    // fresh directory per Host also keeps stored settings from leaking between tests.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    DataTableView grid {defaults, nullptr, 1ms};
    // A change made here stays unknown to the grid until apply() passes the whole set over.
    DataTableInputs inputs;
    QStringList calls;
    // Row, column and new value of each edit handed back, with nullopt for NULL. Nothing is copied
    // from here into inputs.pendingEdits, so a test that wants the grid to know of a staged value
    // has to insert it itself.
    QList<std::tuple<qint64, int, CellText>> edits;

    // The handlers set below capture this, so a Host has to stay where it was built. The inputs
    // are filled before apply() at the end, which means a test starts with an editable, visible
    // grid that already has its rows.
    explicit Host(QList<ColumnInfo> columns = idAndNote(), QList<Row> rows = numberedRows(5))
    {
        inputs.columns = std::move(columns);
        inputs.rows = RowStore::fromRows(rows);
        inputs.widthStoreKey = QStringLiteral("DataGrid.widths.sql.cells");
        inputs.isEditable = true;
        inputs.onDeleteKey = [this] {
            calls.append(QStringLiteral("delete"));
        };
        inputs.onCommit = [this] {
            calls.append(QStringLiteral("commit"));
        };
        inputs.onCancel = [this] {
            calls.append(QStringLiteral("cancel"));
        };
        // The column comes before the row here and in the recorded text, so "fk 1 2" is column 1
        // of row 2. onCellEdited below takes the row first.
        inputs.onFKNavigate = [this](int column, qint64 row) {
            calls.append(QStringLiteral("fk %1 %2").arg(column).arg(row));
        };
        inputs.onCellEdited = [this](qint64 row, int column, const CellText &value) {
            edits.append({row, column, value});
        };
        // At this height the five default rows leave free space under the last one, which the
        // right-click and double-click tests use as the place where no row is.
        grid.resize(700, 300);
        grid.show();
        apply();
    }

    void apply() { grid.setInputs(inputs); }
    DataNSTableView *table() const { return grid.tableView(); }
    // Replaces the selection with whole rows. It goes through the selection model and leaves the
    // current index alone, so a test can have one row current and another selected. Indexes are
    // selected in the order given, which lets a test select 3 before 1.
    void select(std::initializer_list<int> rows)
    {
        table()->clearSelection();
        for (const int row : rows)
            table()->selectionModel()->select(grid.model()->index(row, 0),
                                              QItemSelectionModel::Select
                                                  | QItemSelectionModel::Rows);
    }
    QList<qint64> selected() const { return table()->selectedRowIndexes(); }
    // The point is in the viewport's coordinates, as contextMenuAt and mouse events sent to the
    // viewport take it.
    QPoint cellCentre(int row, int column) const
    {
        return table()->cellRect(grid.model()->index(row, column)).center();
    }
    // Key tests need the window to be active as well as the table focused, since shortcuts fire
    // only in an active window. The result is false when the window does not become active in
    // time, so callers verify it before they send a key.
    bool focus()
    {
        grid.activateWindow();
        table()->setFocus();
        return QTest::qWaitForWindowActive(&grid) && table()->hasFocus();
    }
};

// Separators come out as "---", so comparing one list checks the wording, the order and the
// grouping of a menu together.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Matches the whole text, with any suffix such as "(default)", and returns the first hit. The
// result is null when no entry matches.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Plain source-over mixing for each channel: over * alpha + under * (1 - alpha). With green 59 at
// 0.22 over 255 this gives 12.98 + 198.9, about 212.
QColor blended(const QColor &over, double alpha, const QColor &under)
{
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Allows a difference of 3 out of 255 per channel, which absorbs rounding in the painting: 212
// matches 209 to 215. Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// Hands every cell to a delegate's generic paint, as a view other than the grid's own would.
class GenericPaint : public QStyledItemDelegate
{
public:
    // The delegate is borrowed, not owned, and has to outlive this wrapper.
    explicit GenericPaint(const QAbstractItemDelegate *to) : m_to(to) { }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Being another delegate type is the whole point: the view sees only this wrapper, and
        // each cell still ends in the wrapped delegate's public paint().
        m_to->paint(painter, option, index);
    }

private:
    const QAbstractItemDelegate *m_to;
};

// Values of every script and shape a cell label meets, a value per row in every column.
QList<Row> variedRows()
{
    const QStringList texts
        = {QStringLiteral("plain ascii"), QStringLiteral("12345.678"),
           QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
           QStringLiteral("\u0645\u0631\u062d\u0628\u0627 123"),
           QStringLiteral("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"),
           QStringLiteral("\U0001F600 emoji \U0001F44D\U0001F3FD"),
           QStringLiteral("Z\u00fcrich & co"), QStringLiteral("tab\there  "),
           QStringLiteral("  leading spaces"), QStringLiteral("e\u0301 combining"),
           // Marks stacked past the line's height, which drawText clips.
           QStringLiteral("A\u0301\u0301\u0301\u0301\u0301\u0301\u0301 "
                          "g\u0327\u0327\u0327\u0327\u0327\u0327"),
           QStringLiteral("trailing  "), QString(), QStringLiteral("first line\nsecond"),
           QStringLiteral("very long ").repeated(40)};
    QList<Row> rows;
    // The first column is a number with one decimal, "3001.5" for row 3. The second is the text
    // itself. The third runs through the same texts backwards, so row 0 gets the very long one,
    // and is NULL in rows 1, 5, 9 and 13. The empty text in the list is a present value, not a
    // NULL.
    for (qsizetype i = 0; i < texts.size(); ++i)
        rows.append({QString::number(i * 1000.5, 'f', 1), texts.at(i),
                     i % 4 == 1 ? CellText() : CellText(texts.at(texts.size() - 1 - i))});
    return rows;
}

// The point is relative to the popup, 20 units above and left of its corner. The press is sent to
// the popup itself because Qt delivers a click outside an open popup to that popup, with
// coordinates outside its rectangle.
void pressOutside(QWidget *popup)
{
    QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(-20, -20));
}

// Rows 1 and 3 hold the two notes; row 0 takes whatever the current row draws, and rows 1 and 3
// share their stripe.
QList<Row> twoNotes(const QString &first, const QString &second)
{
    // The two rows also share the value "1" in the first column, so the notes are the only
    // difference in their data.
    return {{QStringLiteral("0"), QStringLiteral("-")},
            {QStringLiteral("1"), first},
            {QStringLiteral("2"), QStringLiteral("-")},
            {QStringLiteral("1"), second}};
}

// Whether the grid draws the two notes of `twoNotes` pixel for pixel alike.
bool notesDrawAlike(Host &host)
{
    // One grab serves both cells, so nothing can change on screen between the two halves of the
    // comparison.
    const QImage shot = host.table()->viewport()->grab().toImage();
    const auto cellImage = [&](int row) {
        // The cell's rectangle is in logical units and the image in device pixels. At a ratio of
        // 2, a cell at (100, 24) of 90 by 24 is cut out at (200, 48) with 180 by 48.
        const QRect cell = host.table()->cellRect(host.grid.model()->index(row, 1));
        return shot.copy(QRect(cell.topLeft() * shot.devicePixelRatio(),
                               cell.size() * shot.devicePixelRatio()));
    };
    return cellImage(1) == cellImage(3);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus "_data" supplies
// its rows: the test runs once per row, with QFETCH reading the columns by name. A test therefore
// builds its own Host or editor each time, and no state passes from one row to the next.
class GridCellsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty call means that the grid must leave the key alone, and the test then expects the
    // window shortcut to fire instead. The words "edits" in a row's name are read by the test to
    // choose what is staged, so the names are part of the data.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("call");

        const int ctrl = Qt::ControlModifier;
        QTest::newRow("delete, selection") << int(Qt::Key_Delete) << 0 << true << false << "delete";
        QTest::newRow("backspace, selection")
            << int(Qt::Key_Backspace) << 0 << true << false << "delete";
        // There is staged work here but no selected row, which shows that Delete depends on the
        // selection alone.
        QTest::newRow("delete, no selection") << int(Qt::Key_Delete) << 0 << false << true << "";
        QTest::newRow("escape, staged") << int(Qt::Key_Escape) << 0 << true << true << "cancel";
        QTest::newRow("escape, edits staged")
            << int(Qt::Key_Escape) << 0 << false << true << "cancel";
        QTest::newRow("escape, nothing staged") << int(Qt::Key_Escape) << 0 << true << false << "";
        QTest::newRow("ctrl+s, staged") << int(Qt::Key_S) << ctrl << false << true << "commit";
        QTest::newRow("ctrl+s, edits staged") << int(Qt::Key_S) << ctrl << true << true << "commit";
        QTest::newRow("ctrl+s, nothing staged") << int(Qt::Key_S) << ctrl << true << false << "";
        // From here on some rows add a modifier to a key the grid knows. Selection and staged work
        // are both present, so only the extra modifier can be the reason why no call is made.
        QTest::newRow("ctrl+shift+s, staged")
            << int(Qt::Key_S) << int(ctrl | Qt::ShiftModifier) << true << true << "";
        QTest::newRow("ctrl+keypad s, staged")
            << int(Qt::Key_S) << int(ctrl | Qt::KeypadModifier) << true << true << "";
        QTest::newRow("ctrl+z, staged") << int(Qt::Key_Z) << ctrl << true << true << "cancel";
        QTest::newRow("ctrl+z, nothing staged") << int(Qt::Key_Z) << ctrl << true << false << "";
        QTest::newRow("ctrl+alt+z, staged")
            << int(Qt::Key_Z) << int(ctrl | Qt::AltModifier) << true << true << "";
        QTest::newRow("ctrl+meta+z, staged")
            << int(Qt::Key_Z) << int(ctrl | Qt::MetaModifier) << true << true << "";
    }

    // Each key reaches the host only in its own situation; a grid key is never taken by a
    // window shortcut on the same keys, and a key the grid leaves alone still reaches one.
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, selection);
        QFETCH(bool, staged);
        QFETCH(QString, call);

        Host host;
        // Staged work comes in two kinds, and either must be enough for Escape, Ctrl+S and Ctrl+Z.
        // The row's name picks the kind: a cell edit when it contains "edits", otherwise a row
        // marked for deletion. Row 4 is used for the deletion so that it is not the selected row
        // 1.
        if (staged && QByteArray(QTest::currentDataTag()).contains("edits"))
            host.inputs.pendingEdits.insert(CellKey {0, 1}, QStringLiteral("x"));
        else if (staged)
            host.inputs.pendingDelete = {4};
        // The grid gets its inputs before focus and selection are set up, so a change of inputs
        // cannot disturb either.
        host.apply();
        QVERIFY(host.focus());
        if (selection)
            host.select({1});
        bool fired = false;
        QAction shortcut(QStringLiteral("window"));
        // The shortcut is built from the very key and modifiers that are sent below, so grid and
        // window compete for the same press.
        shortcut.setShortcut(
            QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))));
        QObject::connect(&shortcut, &QAction::triggered, [&] { fired = true; });
        // The action is live in the grid's window. Before it fires a shortcut, Qt offers the key
        // to the focused widget as a ShortcutOverride event, and a widget that accepts it gets the
        // key press instead.
        host.grid.addAction(&shortcut);

        QTest::keyClick(host.table(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The list is compared whole, so a key that reached the host twice fails as well as one
        // that did not reach it.
        QCOMPARE(host.calls, call.isEmpty() ? QStringList() : QStringList {call});
        // A keypad key is never bound as a window shortcut, so only the grid's side is checked.
        if (!(modifiers & Qt::KeypadModifier))
            QCOMPARE(fired, call.isEmpty());
    }

    void deleteIsConsumedWithoutHandler()
    {
        Host host;
        QVERIFY(host.focus());
        host.select({1});
        // Without a handler nobody can act on the key, yet the table must still take it, so that
        // Delete on selected rows does not travel on to some other widget.
        host.table()->setHandler(nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        // A new event counts as accepted. Clearing the flag first means that it can be set at the
        // end only if a receiver accepted the key.
        press.ignore();
        QApplication::sendEvent(host.table(), &press);
        QVERIFY(press.isAccepted());
        QVERIFY(host.calls.isEmpty());
        // The context menu needs the handler too: with none set there is no menu, even on the
        // selected row.
        QVERIFY(!host.table()->contextMenuAt(host.cellCentre(1, 0)));
    }

    void copyUsesDefaultFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("markdown") << int(ExportFormat::markdown);
        QTest::newRow("csv") << int(ExportFormat::csv);
        QTest::newRow("json") << int(ExportFormat::json);
    }

    // Ctrl+C copies the selected stored rows in index order, without the staged edits.
    void copyUsesDefaultFormat()
    {
        QFETCH(int, format);
        Host host;
        host.inputs.defaultCopyFormat = ExportFormat(format);
        // The edit is on a row that gets copied. The expected text comes from the plain rows, so
        // "edited" in place of "note 3" would fail the comparison.
        host.inputs.pendingEdits.insert(CellKey {3, 1}, QStringLiteral("edited"));
        host.apply();
        QVERIFY(host.focus());
        // Selected as 3 and then 1 on purpose: the expected rows below are 1 and then 3, so a copy
        // in the order of selection would not match.
        host.select({3, 1});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        QTest::keyClick(host.table(), Qt::Key_C, Qt::ControlModifier);
        const QStringList names {QStringLiteral("id"), QStringLiteral("note")};
        const QList<Row> rows {numberedRows(5).at(1), numberedRows(5).at(3)};
        // The expected text comes from the same renderExport that serves exports, so this checks
        // which rows, names and format are chosen and not the format's own syntax.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 renderExport(ExportFormat(format), names, rows));
        // A check that does not rest on renderExport: the CSV really holds the stored text of the
        // last selected row.
        if (ExportFormat(format) == ExportFormat::csv)
            QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("note 3")));
    }

    void copyKeyLeftAlone_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("ctrl+shift+c") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("editor open") << int(Qt::ControlModifier) << true;
    }

    void copyKeyLeftAlone()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, editorOpen);
        Host host;
        QVERIFY(host.focus());
        host.select({1, 2});
        if (editorOpen) {
            // The editor opens on row 0 while rows 1 and 2 are selected, so the text looked for
            // below can only come from a copy of the selected rows.
            host.grid.openCellEditor(0, 1);
            QVERIFY(host.grid.isCellEditorOpen());
            // The grid keeps focus here, so only the open editor keeps the copy away.
            host.table()->setFocus();
            QVERIFY(host.table()->hasFocus());
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(host.table(), Qt::Key_C, Qt::KeyboardModifiers(modifiers));
        // Looks for a selected row's text instead of an untouched clipboard, so the test holds
        // whatever else the key press may do with the clipboard.
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("note 2")));
        host.grid.closeEditPopover();
    }

    void copyKeysWithoutGridCopyCopyNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("selectRow");
        QTest::newRow("ctrl+c, no row selected") << int(Qt::Key_C) << false;
        QTest::newRow("ctrl+insert, no row selected") << int(Qt::Key_Insert) << false;
        QTest::newRow("ctrl+insert, a row selected") << int(Qt::Key_Insert) << true;
    }

    // The item view's own copy puts the current cell's shown text on the clipboard, which
    // makes a NULL the text "NULL"; only the grid's copy of selected rows may copy.
    void copyKeysWithoutGridCopyCopyNothing()
    {
        QFETCH(int, key);
        QFETCH(bool, selectRow);
        Host host(idAndNote(), {{QStringLiteral("1"), std::nullopt}, {QStringLiteral("2"), QStringLiteral("two")}});
        QVERIFY(host.focus());
        // The NULL cell is made current and the selection is cleared afterwards, because setting
        // the current index selects the cell too. Clearing the selection leaves the current index
        // in place.
        host.table()->setCurrentIndex(host.grid.model()->index(0, 1));
        host.table()->clearSelection();
        if (selectRow)
            host.select({1});
        // Confirms that selecting row 1 has not moved the current cell away from the NULL.
        // Otherwise the item view's copy would have another text to offer, and the case would no
        // longer be the one described.
        QCOMPARE(host.table()->currentIndex().row(), 0);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Ctrl+Insert is a second standard key for copying on some platforms. It is refused even
        // with a row selected, since the grid's own copy is bound to Ctrl+C.
        QTest::keyClick(host.table(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void menuMarksDefaultFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("marked");
        QTest::newRow("markdown") << int(ExportFormat::markdown) << "Copy as Markdown (default)";
        QTest::newRow("csv") << int(ExportFormat::csv) << "Copy as CSV (default)";
        QTest::newRow("json") << int(ExportFormat::json) << "Copy as JSON (default)";
    }

    void menuMarksDefaultFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, marked);
        Host host;
        host.inputs.defaultCopyFormat = ExportFormat(format);
        host.apply();
        // Three rows are selected and the click below lands on the middle one, so the menu keeps
        // the selection and its title counts 3.
        host.select({1, 2, 3});
        std::unique_ptr<QMenu> menu(host.table()->contextMenuAt(host.cellCentre(2, 0)));
        QVERIFY(menu);
        const QStringList texts = actionTexts(menu.get());
        QCOMPARE(texts.first(), QStringLiteral("3 rows selected"));
        QVERIFY(!menu->actions().first()->isEnabled());
        QCOMPARE(texts.mid(1, 1), QStringList {"---"});
        // The menu has nine entries: the title at 0, a separator at 1, the copy entries at 2 to 4,
        // a separator at 5 and the exports at 6 to 8. The slices here and below rely on these
        // positions.
        QCOMPARE(texts.mid(5),
                 (QStringList {"---", "Export Selection as Markdown…", "Export Selection as CSV…",
                               "Export Selection as JSON…"}));
        // Exactly the marked copy entry shows Ctrl+C, the key that copies in the default format.
        // The other two may have neither the suffix nor a shortcut.
        for (QAction *action : menu->actions().mid(2, 3)) {
            const bool isMarked = action->text() == marked;
            QVERIFY(isMarked || !action->text().endsWith(QStringLiteral("(default)")));
            QCOMPARE(action->shortcut(),
                     isMarked ? QKeySequence(Qt::CTRL | Qt::Key_C) : QKeySequence());
        }
        // The loop above would also pass if no entry were marked, so the marked one has to be
        // found as well.
        QVERIFY(texts.contains(marked));
        for (QAction *action : menu->actions().mid(6))
            QVERIFY(action->shortcut().isEmpty());
    }

    void rightClickSelection_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<QList<qint64>>("after");
        QTest::addColumn<QString>("title");
        // Clicking an unselected row moves the selection to it before the menu is built, so the
        // title counts the new selection: 1, not 2.
        QTest::newRow("unselected row while two are selected")
            << QList<int> {0, 1} << 3 << QList<qint64> {3} << "1 row selected";
        QTest::newRow("selected row keeps the selection")
            << QList<int> {0, 1} << 1 << QList<qint64> {0, 1} << "2 rows selected";
        QTest::newRow("below the last row keeps the selection")
            << QList<int> {0, 1} << -1 << QList<qint64> {0, 1} << "2 rows selected";
        // With neither a row under the pointer nor a selection there is nothing to act on, and no
        // menu appears. The empty title stands for that.
        QTest::newRow("below the last row without a selection")
            << QList<int> {} << -1 << QList<qint64> {} << "";
    }

    void rightClickSelection()
    {
        QFETCH(QList<int>, before);
        QFETCH(int, clickedRow);
        QFETCH(QList<qint64>, after);
        QFETCH(QString, title);
        Host host;
        host.table()->clearSelection();
        for (const int row : before)
            host.table()->selectionModel()->select(host.grid.model()->index(row, 0),
                                                   QItemSelectionModel::Select
                                                       | QItemSelectionModel::Rows);
        // A clicked row of -1 stands for the free space: a point 5 units above the viewport's
        // lower edge, below the last of the five rows.
        const QPoint at = clickedRow >= 0 ? host.cellCentre(clickedRow, 1)
                                          : QPoint(20, host.table()->viewport()->height() - 5);
        std::unique_ptr<QMenu> menu(host.table()->contextMenuAt(at));
        // The selection is read while the menu exists but has not been run, which shows that
        // building the menu is what changes the selection.
        QCOMPARE(host.selected(), after);
        QCOMPARE(menu ? menu->actions().first()->text() : QString(), title);
    }

    // The menu's entries copy and export the selection; an export proposes "selection".
    void menuCopiesAndExports()
    {
        Host host;
        std::optional<SaveLocationRequest> asked;
        // The prompt records what it is asked and returns an empty optional, as when the user
        // picks no place. The test thus needs no dialog and no file.
        host.grid.setSaveLocationPrompt([&](QWidget *, const SaveLocationRequest &request) {
            asked = request;
            return std::optional<QString>();
        });
        host.select({2});
        std::unique_ptr<QMenu> menu(host.table()->contextMenuAt(host.cellCentre(2, 0)));
        QVERIFY(menu);
        // The lookup takes the exact text, so this relies on Markdown not being the default format
        // of a plain Host. As the default, the entry would read "Copy as Markdown (default)" and
        // would not be found.
        actionNamed(menu.get(), QStringLiteral("Copy as Markdown"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 markdownText({QStringLiteral("id"), QStringLiteral("note")},
                              QList<Row> {numberedRows(5).at(2)}));
        actionNamed(menu.get(), QStringLiteral("Export Selection as CSV…"))->trigger();
        QVERIFY(asked);
        QCOMPARE(asked->format, ExportFormat::csv);
        QVERIFY(asked->proposedFileName.startsWith(QStringLiteral("selection")));
    }

    // Staged rows are red instead of the selection colour, darker when selected; an edited
    // cell is tinted blue.
    void stagedRowsAndEditsArePainted()
    {
        Host host;
        host.inputs.pendingDelete = {1, 2};
        host.inputs.pendingEdits.insert(CellKey {0, 1}, QStringLiteral("x"));
        host.apply();
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        // Row 1 is staged only, row 2 staged and selected, row 3 selected only. The three samples
        // below therefore tell the two reds and the plain selection colour apart.
        host.select({2, 3});
        const QImage image = host.table()->viewport()->grab().toImage();
        const QPalette palette = host.table()->palette();
        const QColor base = palette.color(QPalette::Base);
        const QColor red = QColor(255, 59, 48);
        // Close to the right edge of the viewport, away from the labels, so the sample is
        // background and not a glyph.
        const int x = host.table()->viewport()->width() - 3;
        // Takes the pixel halfway down a row, with the view scrolled to the top. Logical units are
        // used as image pixels, which holds at a device pixel ratio of 1.
        auto sample = [&](int row, int atX) {
            return image.pixelColor(
                atX, row * DataNSTableView::kRowHeight + DataNSTableView::kRowHeight / 2);
        };
        // On a white base the plain staged red would be about (255, 212, 209), and the selected
        // one below, at 0.34, about (255, 188, 185). That is far beyond the tolerance of 3, so the
        // two cannot be mistaken for each other.
        QVERIFY2(near(sample(1, x), blended(red, 0.22, base)), qPrintable(sample(1, x).name()));
        QVERIFY2(near(sample(2, x), blended(red, 0.34, base)), qPrintable(sample(2, x).name()));
        // Guards against a selected staged row that simply shows the selection colour.
        QVERIFY(!near(sample(2, x), sample(3, x)));
        const QRect edited = host.table()->cellRect(host.grid.model()->index(0, 1));
        const QColor blue = KitColors::systemBlue(false);
        // The sample lies inside the edited cell, near its right edge. Row 0 is neither staged for
        // deletion nor selected, so the tint lies straight on the base colour.
        const QColor tint = sample(0, edited.right() - 2);
        QVERIFY2(near(tint, blended(blue, 0.22, base)), qPrintable(tint.name()));
    }

    // The grid's own road keeps the painter's font and pen from cell to cell; every cell must
    // still come out as the delegate's generic paint draws it, pixel for pixel.
    void cellsPaintAsTheGenericPaintDoes()
    {
        QList<ColumnInfo> columns
            = {column("amount", "numeric"), column("note", "text"), column("other", "text")};
        // A foreign key on the last column brings the arrow and its narrower label into the
        // comparison, next to the NULLs that have none.
        columns[2].fkTarget
            = FKTarget {QStringLiteral("public"), QStringLiteral("notes"), QStringLiteral("id")};
        Host host(columns, variedRows());
        // The states are meant to overlap with the selection made below: row 5 is staged and
        // selected, row 2 edited and selected, and row 3 holds a staged NULL without being
        // selected.
        host.inputs.pendingDelete = {5};
        host.inputs.pendingEdits.insert(CellKey {2, 1}, QStringLiteral("staged \u05e9"));
        host.inputs.pendingEdits.insert(CellKey {3, 2}, std::nullopt);
        host.apply();
        host.grid.resize(900, 420);
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        host.select({1, 2, 5, 8});
        // A narrow column elides, one narrower than an ellipsis has it clipped, a wide one
        // shows whole texts.
        host.table()->horizontalHeader()->resizeSection(0, 20);
        host.table()->horizontalHeader()->resizeSection(1, 90);
        host.table()->horizontalHeader()->resizeSection(2, 400);
        // The grid's own picture is taken first, with its own delegate in place. Nothing but the
        // delegate changes before the second picture.
        const QImage own = host.table()->viewport()->grab().toImage();

        QAbstractItemDelegate *cells = host.table()->itemDelegate();
        GenericPaint generic(cells);
        // A view does not take ownership of its delegate, so the grid's own one survives the
        // exchange and can be put back. It is put back before the wrapper on the stack goes out of
        // scope.
        host.table()->setItemDelegate(&generic);
        const QImage reference = host.table()->viewport()->grab().toImage();
        host.table()->setItemDelegate(cells);
        QCOMPARE(own.size(), reference.size());
        QVERIFY(own == reference);
        // And the texts were drawn at all: antialiased glyphs give many shades.
        QSet<QRgb> shades;
        // Two blank pictures would be equal too. Backgrounds alone give a handful of colours, so
        // more than 50 shows that glyphs were drawn.
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                shades.insert(own.pixel(x, y));
        QVERIFY2(shades.size() > 50, qPrintable(QString::number(shades.size())));
    }

    // Spilled rows are read a page at a time from the file: scrolled to a place inside a
    // 512-row window and across the edge of one, the grid must show what the same rows in
    // memory show, selected and not.
    void spilledRowsPaintAsRowsInMemoryDo()
    {
        QList<Row> rows;
        // The 15 varied rows repeated 80 times make 1200 rows, which span three windows of 512
        // counted from row 0: 0 to 511, 512 to 1023 and a partial one from 1024 to 1199.
        for (int copy = 0; copy < 80; ++copy)
            for (Row row : variedRows()) {
                // Each row gets its own position as its number, 0 to 1199. Without it a page read
                // from the wrong place could look right, since the texts repeat every 15 rows.
                row[0] = QString::number(rows.size());
                rows.append(row);
            }
        auto writer = SpilledResultWriter::create();
        for (const Row &row : rows)
            writer->append(row);
        // All rows have to be appended before finish(), whose result the disk-backed store is
        // built from.
        const RowStore spilled = RowStore::fromDisk(writer->finish());
        const QList<ColumnInfo> columns
            = {column("n", "int8"), column("note", "text"), column("other", "text")};
        Host host(columns, rows);
        host.grid.resize(900, 420);
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        // Brings the grid into the same state for either store: new rows first, then widths,
        // selection and scroll position. A width or selection left over from the previous picture
        // would otherwise count as a difference.
        const auto shown = [&](const RowStore &store, int top) {
            host.inputs.rows = store;
            host.apply();
            host.table()->horizontalHeader()->resizeSection(0, 70);
            host.table()->horizontalHeader()->resizeSection(1, 150);
            host.table()->horizontalHeader()->resizeSection(2, 300);
            // Two neighbouring rows and a single one, all near the top of the visible part, so
            // selected and unselected rows both show.
            host.select({top + 1, top + 2, top + 6});
            host.table()->verticalScrollBar()->setValue(top * DataNSTableView::kRowHeight);
            return host.table()->viewport()->grab().toImage();
        };
        // Row 700 lies inside the second window. From row 500 the edge at 512 comes 12 rows
        // further down. Row 1180 is 20 rows from the end, inside the partial last window. Coming
        // back from 700 to 500 also makes the store read backwards.
        for (const int top : {700, 500, 1180}) {
            const QImage inMemory = shown(RowStore::fromRows(rows), top);
            QVERIFY2(shown(spilled, top) == inMemory, qPrintable(QString::number(top)));
        }
    }

    // Drawn from a kept layout or by drawText, a label comes out the same: texts of every
    // script, in boxes roomy, too narrow and too low for them (which drawText clips), in each
    // alignment, in the grid's fonts, selected colours and not.
    void keptLayoutsDrawAsDrawTextDoes()
    {
        QFont italic = KitFonts::monospaced(12);
        italic.setItalic(true);
        const QStringList texts = {QStringLiteral("plain"),
                                   QStringLiteral("12345.678"),
                                   QStringLiteral("\u05e9\u05dc\u05d5\u05dd abc"),
                                   QStringLiteral("\u0645\u0631\u062d\u0628\u0627"),
                                   QStringLiteral("\u65e5\u672c\u8a9e"),
                                   QStringLiteral("\U0001F600 \U0001F44D\U0001F3FD"),
                                   QStringLiteral("  both  "),
                                   QStringLiteral("a & b"),
                                   QStringLiteral("\u2026"),
                                   QStringLiteral("fi ffl AV To")};
        const QSize boxes[] = {{200, 17}, {30, 17}, {3, 17}, {200, 9}, {200, 30}};
        const int alignments[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
        // One set of layouts serves all the fonts, colours, boxes and alignments below, so a
        // layout kept for one font and wrongly used for another shows up as a different picture.
        CellLabelLayouts layouts;
        for (const QFont &font : {KitFonts::monospaced(12), italic, KitFonts::system(13)}) {
            for (const QColor &pen : {QColor(Qt::black), QColor(255, 255, 255, 200)}) {
                for (const QString &text : texts) {
                    // Three fonts, two pens, ten texts, five boxes and three alignments make 900
                    // combinations, each drawn once by drawText and twice from the layouts.
                    for (const QSize &box : boxes) {
                        for (const int alignment : alignments) {
                            const int flags = alignment | Qt::AlignVCenter;
                            const QRect rect(QPoint(7, 5), box);
                            // Records whether draw() took on every label. It returns false when it
                            // leaves a text to drawText, and the flag stays false from then on for
                            // this combination.
                            bool taken = true;
                            const auto draw = [&](bool kept) {
                                QImage image(240, 44, QImage::Format_ARGB32_Premultiplied);
                                // A coloured, opaque background makes the half-transparent pen of
                                // one case blend visibly, so a wrong colour or a label drawn twice
                                // changes the pixels.
                                image.fill(QColor(40, 90, 160));
                                QPainter painter(&image);
                                // As on the grid's viewport; an image's painter has none.
                                painter.setLayoutDirection(Qt::LeftToRight);
                                painter.setFont(font);
                                painter.setPen(pen);
                                if (kept)
                                    taken = taken && layouts.draw(painter, rect, flags, text);
                                else
                                    painter.drawText(rect, flags, text);
                                return image;
                            };
                            // Twice from the layouts: once laid out, once kept.
                            const QImage plain = draw(false);
                            // The order inside the condition matters: && runs from left to right,
                            // so the flag is read only after both draws have had their chance to
                            // clear it.
                            QVERIFY2(draw(true) == plain && draw(true) == plain && taken,
                                     qPrintable(QStringLiteral("%1 in %2x%3, flags %4")
                                                    .arg(text)
                                                    .arg(box.width())
                                                    .arg(box.height())
                                                    .arg(flags)));
                        }
                    }
                }
            }
        }
        // One font on devices of two resolutions: laid out once for each.
        for (const int dpi : {96, 192, 96}) {
            const auto draw = [&](bool kept) {
                QImage image(240, 44, QImage::Format_ARGB32_Premultiplied);
                image.setDotsPerMeterX(qRound(dpi / 0.0254));
                image.setDotsPerMeterY(qRound(dpi / 0.0254));
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setLayoutDirection(Qt::LeftToRight);
                painter.setFont(KitFonts::monospaced(12));
                const QRect rect(2, 2, 236, 40);
                const int flags = Qt::AlignLeft | Qt::AlignVCenter;
                // A refusal falls back on drawText here, so this part checks only the picture and
                // not who drew it.
                if (!kept || !layouts.draw(painter, rect, flags, QStringLiteral("resolution")))
                    painter.drawText(rect, flags, QStringLiteral("resolution"));
                return image;
            };
            QVERIFY2(draw(true) == draw(false), qPrintable(QString::number(dpi)));
        }
        // Texts drawText rewrites, and any text without a set direction, are left to it.
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        // A painter on an image starts with an automatic layout direction, so this call is
        // refused. The same call succeeds just below once the direction is set, which shows that
        // the direction was the only obstacle.
        QVERIFY(!layouts.draw(painter, QRect(0, 0, 10, 10), left, QStringLiteral("a")));
        painter.setLayoutDirection(Qt::LeftToRight);
        QVERIFY(layouts.draw(painter, QRect(0, 0, 10, 10), left, QStringLiteral("a")));
        // Tab, line feed, U+009C, which Qt uses to separate the length variants of one text, and
        // the empty text. The set direction and plain alignment rule out any other reason for the
        // refusal.
        for (const QString &text : {QStringLiteral("a\tb"), QStringLiteral("a\nb"),
                                    QStringLiteral("a\u009cb"), QString()})
            QVERIFY(!layouts.draw(painter, QRect(0, 0, 10, 10), left, text));
        QVERIFY(!layouts.draw(painter, QRect(0, 0, 10, 10), Qt::AlignJustify | Qt::AlignVCenter,
                              QStringLiteral("a")));
    }

    // Plain ASCII labels are put together from known glyphs and pair advances, not shaped:
    // they must still come out as drawText draws them, in monospaced and proportional fonts
    // (kerning pairs, ligatures, a glyph inked past its advance at the end), at fractional
    // offsets (centred, in boxes of odd and even heights), clipped or not, past the texts
    // that are laid out as well to compare.
    void plainTextsDrawAsDrawTextDoes()
    {
        QStringList texts = {QStringLiteral("AV To r. Wa"), QStringLiteral("office ffl fi"),
                             QStringLiteral("elf"),         QStringLiteral("trailing  "),
                             QStringLiteral("  leading"),   QStringLiteral("user42@example.com"),
                             QStringLiteral("-1234.5e+07"), QStringLiteral("~!#$%^*()_{}|:<>?"),
                             QStringLiteral("j"),           QStringLiteral(" ")};
        // A fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        // Goes 40 texts past the number that the layouts compare with a real layout. The last
        // texts are therefore drawn without that comparison, and this test is what checks them.
        while (texts.size() < CellLabelLayouts::kComparedPlainTexts + 40) {
            // One to 24 characters from the printable ASCII range: 0x20 plus 0 to 94 ends at 0x7e,
            // the tilde, so no control character gets in.
            QString text;
            for (int i = 0, n = 1 + int(random.bounded(24)); i < n; ++i)
                text.append(QChar(char16_t(0x20 + random.bounded(0x5f))));
            texts.append(text);
        }
        QFont italic = KitFonts::monospaced(12);
        italic.setItalic(true);
        QFont serif(QStringLiteral("DejaVu Serif"), 11);
        serif.setBold(true);
        const QSize boxes[] = {{260, 17}, {260, 20}, {41, 17}, {260, 9}};
        const int alignments[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
        // A device of twice the pixels paints through a scaled painter.
        const std::pair<QFont, qreal> cases[] = {{KitFonts::monospaced(12), 1.0},
                                                 {italic, 1.0},
                                                 {KitFonts::system(13), 1.0},
                                                 {serif, 1.0},
                                                 {KitFonts::monospaced(12), 2.0},
                                                 {KitFonts::system(13), 2.0}};
        for (const auto &[font, ratio] : cases) {
            // Fresh layouts for each font and ratio, so the number of compared texts starts from
            // zero in each case and both phases are reached every time.
            CellLabelLayouts layouts;
            for (const QString &text : texts) {
                for (const QSize &box : boxes) {
                    for (const int alignment : alignments) {
                        const int flags = alignment | Qt::AlignVCenter;
                        const QRect rect(QPoint(3, 2), box);
                        bool taken = true;
                        const auto draw = [&](bool kept) {
                            // The picture is 270 by 26 logical units whatever the ratio. At 2.0 it
                            // has 540 by 52 pixels and the painter scales by two, while the boxes
                            // stay the same.
                            QImage image(QSize(270, 26) * ratio,
                                         QImage::Format_ARGB32_Premultiplied);
                            image.setDevicePixelRatio(ratio);
                            image.fill(QColor(250, 250, 245));
                            QPainter painter(&image);
                            painter.setLayoutDirection(Qt::LeftToRight);
                            painter.setFont(font);
                            painter.setPen(QColor(20, 20, 20));
                            if (kept)
                                taken = taken && layouts.draw(painter, rect, flags, text);
                            else
                                painter.drawText(rect, flags, text);
                            return image;
                        };
                        // The layouts draw first and the flag is read last, so a refused label
                        // fails here even where the two pictures happen to agree.
                        QVERIFY2(draw(true) == draw(false) && taken,
                                 qPrintable(QStringLiteral("'%1' in %2 %3x%4, flags %5, x%6")
                                                .arg(text, font.family())
                                                .arg(box.width())
                                                .arg(box.height())
                                                .arg(flags)
                                                .arg(ratio)));
                    }
                }
            }
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            QPainter painter(&image);
            painter.setFont(font);
            // Asked after all the texts are drawn, on a painter with the same font and ratio.
            // Equal pictures alone would not show that labels are still being put together from
            // glyphs, and this does.
            QVERIFY2(layouts.assemblesPlainTexts(painter), qPrintable(font.family()));
        }
    }

    // The reference is QFontMetrics::elidedText itself. Whatever shortcut the delegate takes to
    // avoid that call, its answer has to be the same string.
    void labelsShowWhatTheFontElides()
    {
        // Texts the grid may skip eliding and texts it may not, in the grid's fonts, at every
        // width around where each stops fitting.
        QFont italic = KitFonts::monospaced(12);
        italic.setItalic(true);
        const QString texts[] = {QString(), QStringLiteral("x"), QStringLiteral("NULL"),
                                 QStringLiteral("WWWWWWWWWW"), QStringLiteral("iiiiiiiiii"),
                                 QStringLiteral("user12345@example.com"),
                                 QStringLiteral("a somewhat longer note for row 42"),
                                 QStringLiteral("tab\there"), QStringLiteral("Zürich"),
                                 QStringLiteral("日本語のテキスト"), QStringLiteral("😀 emoji"),
                                 QStringLiteral("with\u009cvariant")};
        for (const QFont &font : {KitFonts::monospaced(12), italic, KitFonts::system(13)}) {
            const QFontMetrics metrics(font);
            for (const QString &text : texts) {
                const int natural = metrics.horizontalAdvance(text);
                // Runs from no room at all to three of the font's widest characters beyond the
                // natural width, in steps of one unit. That covers the exact width where eliding
                // stops and a margin above it.
                for (int width = 0; width <= natural + 3 * metrics.maxWidth(); ++width)
                    QCOMPARE(DataCellDelegate::shownLabel(text, font, width),
                             metrics.elidedText(text, Qt::ElideRight, width));
            }
        }
    }

    void multiLineCellsShowTheirFirstLine_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("line feed") << "first line\nsecond line"
                                   << "first line\u2026";
        QTest::newRow("carriage return and line feed") << "first\r\nsecond"
                                                       << "first\u2026";
        QTest::newRow("line separator") << "first\u2028second"
                                        << "first\u2026";
        // Sixty times "wide " is 300 characters. The expected label is that line plus an ellipsis,
        // so it is too wide itself and has to be elided just as the value is.
        QTest::newRow("a long first line is elided as one line")
            << QString(QStringLiteral("wide ").repeated(60) + QStringLiteral("\nnext"))
            << QString(QStringLiteral("wide ").repeated(60) + QStringLiteral("\u2026"));
    }

    // A value of several lines draws exactly as its first line with an ellipsis would, and its
    // help shows the whole value.
    void multiLineCellsShowTheirFirstLine()
    {
        QFETCH(QString, value);
        QFETCH(QString, label);
        // The value goes to row 1 and its expected label to row 3, so the grid draws both under
        // the same conditions and no label text has to be read out of it.
        Host host(idAndNote(), twoNotes(value, label));
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        QVERIFY(notesDrawAlike(host));
        QCOMPARE(host.grid.model()->index(1, 1).data(Qt::ToolTipRole).toString(), value);
    }

    void hugeValuesShowTheirStart_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shortForm");
        QTest::addColumn<QString>("help");
        // Ten thousand lines of five characters, 50,000 in all.
        const QString lines = QStringLiteral("line\n").repeated(10'000);
        // 5,000 characters are already wider than the column, so both rows elide at the same
        // place. The help is cut at 4,000 characters, with an ellipsis after them.
        QTest::newRow("5 MB on one line") << QString(5'000'000, QLatin1Char('x'))
                                          << QString(5'000, QLatin1Char('x'))
                                          << QString(QString(4'000, QLatin1Char('x')) + QChar(0x2026));
        // The help keeps 40 lines: 40 * 5 - 1 = 199 characters leave out the last line feed, and
        // then a line feed and an ellipsis follow, 201 in all.
        QTest::newRow("10,000 lines") << lines << QStringLiteral("line\nmore")
                                      << QString(lines.left(40 * 5 - 1) + QStringLiteral("\n\u2026"));
        // The limit from its other side: 40 lines of 200 characters with their final line feed are
        // not cut, and no ellipsis is added.
        QTest::newRow("40 lines are shown whole")
            << QStringLiteral("line\n").repeated(40) << QStringLiteral("line\nmore")
            << QStringLiteral("line\n").repeated(40);
    }

    // A value of megabytes or of thousands of lines draws as a short value of the same start
    // does, and its help shows its start; laying the whole value out froze the window.
    void hugeValuesShowTheirStart()
    {
        QFETCH(QString, value);
        QFETCH(QString, shortForm);
        QFETCH(QString, help);
        Host host(idAndNote(), twoNotes(value, shortForm));
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        QVERIFY(notesDrawAlike(host));
        const QString shownHelp = host.grid.model()->index(1, 1).data(Qt::ToolTipRole).toString();
        // Comparing the lengths first makes a wrong cut fail with two numbers instead of two very
        // long texts.
        QCOMPARE(shownHelp.size(), help.size());
        QCOMPARE(shownHelp, help);
    }

    void foreignKeyArrow()
    {
        QList<ColumnInfo> columns = idAndNote();
        columns[1].fkTarget
            = FKTarget {QStringLiteral("public"), QStringLiteral("notes"), QStringLiteral("id")};
        QList<Row> rows = numberedRows(3);
        // Row 2 has a NULL in the foreign key column, directly below the present value of row 1,
        // so one test can compare the two at the same horizontal place.
        rows[2][1] = std::nullopt;
        Host host(columns, rows);
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        const DataCellDelegate *delegate = host.grid.cellDelegate();
        const QModelIndex present = host.grid.model()->index(1, 1);
        const QModelIndex null = host.grid.model()->index(2, 1);
        const QRect cell = host.table()->cellRect(present);

        // A cell 100 wide gives a NULL a label of 92 and a present value one of 70. The arrow
        // takes the units from 78 to 96, which leaves 4 free at the right edge.
        QCOMPARE(delegate->labelRect(cell, null).width(), cell.width() - 8);
        QVERIFY(delegate->arrowRect(cell, null).isEmpty());
        QCOMPARE(delegate->labelRect(cell, present).width(), cell.width() - 30);
        const QRect arrow = delegate->arrowRect(cell, present);
        QCOMPARE(arrow.size(), QSize(18, 18));
        QCOMPARE(arrow.left(), cell.left() + cell.width() - 22);

        // The help event is sent by hand, so the test does not depend on the pointer resting long
        // enough for a tooltip to appear.
        QHelpEvent help(QEvent::ToolTip, arrow.center(),
                        host.table()->viewport()->mapToGlobal(arrow.center()));
        QApplication::sendEvent(host.table()->viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("Open public.notes.id = note 1  →"));
        QToolTip::hideText();

        QTest::mouseClick(host.table()->viewport(), Qt::LeftButton, {}, arrow.center());
        // Column 1 of row 1. The whole list is compared, so the click must have navigated once and
        // called nothing else.
        QCOMPARE(host.calls, QStringList {QStringLiteral("fk 1 1")});
        // The same spot in the NULL cell is only a click on the row.
        QTest::mouseClick(host.table()->viewport(), Qt::LeftButton, {},
                          arrow.center() + QPoint(0, DataNSTableView::kRowHeight));
        // Still the one entry from before: a NULL points at no row, so the place of the arrow acts
        // like the rest of the cell and the click selects row 2.
        QCOMPARE(host.calls, QStringList {QStringLiteral("fk 1 1")});
        QCOMPARE(host.selected(), QList<qint64> {2});
    }

    void doubleClickOpensEditor_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("cell") << "cell" << true;
        QTest::newRow("header") << "header" << false;
        QTest::newRow("empty space") << "empty" << false;
    }

    void doubleClickOpensEditor()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        QWidget *widget = host.table()->viewport();
        QPoint at = host.cellCentre(3, 1);
        // The header has a viewport of its own, so both the receiver and the point are replaced.
        // For the free space only the point moves.
        if (target == QLatin1String("header")) {
            widget = host.table()->horizontalHeader()->viewport();
            at = QPoint(20, widget->height() / 2);
        } else if (target == QLatin1String("empty")) {
            at = QPoint(20, widget->height() - 5);
        }
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        QCOMPARE(host.grid.isCellEditorOpen(), opens);
        if (opens) {
            const InlineCellEditor *editor = host.grid.cellEditor();
            QVERIFY(editor);
            QCOMPARE(editor->value(), CellText(QStringLiteral("note 3")));
            // The popover opens at the lower left corner of the cell. The cell's corner is in
            // viewport coordinates and a popup's position is global, hence the mapping.
            const QPoint below = widget->mapToGlobal(
                host.table()->visualRect(host.grid.model()->index(3, 1)).bottomLeft());
            QCOMPARE(host.grid.editPopover()->pos(), below);
        }
        host.grid.closeEditPopover();
    }

    // An empty reason stands for a cell that can be edited, and the test derives its expectations
    // about the buttons from that alone.
    void editability_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("hostReason");
        QTest::addColumn<bool>("onlyFirstColumn");
        QTest::addColumn<QString>("reason");
        QTest::newRow("editable") << true << "" << false << "";
        QTest::newRow("read-only grid") << false << "" << false << "Read-only";
        QTest::newRow("read-only with the host's reason")
            << false << "Connection is read-only." << false << "Connection is read-only.";
        QTest::newRow("column outside the editable ones")
            << true << "" << true << "Computed column — not editable";
    }

    void editability()
    {
        QFETCH(bool, editable);
        QFETCH(QString, hostReason);
        QFETCH(bool, onlyFirstColumn);
        QFETCH(QString, reason);
        // A timestamp column is needed for the Now button: on a plain text column it would be
        // missing even when editable, and the check below could not tell the cases apart.
        ColumnInfo created = column("created_at", "timestamptz");
        Host host({column("id", "int4"), created},
                  {{QStringLiteral("1"), QStringLiteral("2024-01-01 00:00:00+00")}});
        host.inputs.isEditable = editable;
        // Left unset when the row has no reason, so that the grid's own wording "Read-only" shows.
        if (!hostReason.isEmpty())
            host.inputs.readOnlyReason = hostReason;
        if (onlyFirstColumn)
            host.inputs.editableColumns = QSet<int> {0};
        host.apply();
        // The editor opens for a cell that cannot be edited too, and then shows the value and the
        // reason with a Done button in place of Set.
        host.grid.openCellEditor(0, 1);
        const InlineCellEditor *editor = host.grid.cellEditor();
        QVERIFY(editor);
        QCOMPARE(editor->canEdit(), reason.isEmpty());
        QCOMPARE(editor->reasonLabel() ? editor->reasonLabel()->text() : QString(), reason);
        // Now and NULL belong to an editable cell only.
        QCOMPARE(editor->nowButton() != nullptr, reason.isEmpty());
        QCOMPARE(editor->nullToggle() != nullptr, reason.isEmpty());
        QCOMPARE(editor->setButton() != nullptr, reason.isEmpty());
        QCOMPARE(editor->doneButton() != nullptr, !reason.isEmpty());
        host.grid.closeEditPopover();
    }

    void headerControls_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("notNull");
        QTest::addColumn<bool>("now");
        QTest::addColumn<bool>("nullToggle");
        QTest::newRow("nullable text") << "text" << false << false << true;
        QTest::newRow("not null text") << "text" << true << false << false;
        QTest::newRow("nullable date") << "date" << false << true << true;
        QTest::newRow("not null timestamp") << "timestamp" << true << true << false;
    }

    // The two controls depend on different things: Now on the type being a date or time, and the
    // NULL switch on the column allowing NULL. The rows cover all four combinations.
    void headerControls()
    {
        QFETCH(QString, typeName);
        QFETCH(bool, notNull);
        QFETCH(bool, now);
        QFETCH(bool, nullToggle);
        ColumnInfo info = column("c", "text");
        info.typeName = info.dataType = typeName;
        info.notNull = notNull;
        // Built without a grid: the column, editable, no read-only reason, the value "v" and no
        // handlers, since only the presence of the controls is checked.
        InlineCellEditor editor(info, {}, true, std::nullopt, QStringLiteral("v"), {}, {});
        QCOMPARE(editor.nowButton() != nullptr, now);
        QCOMPARE(editor.nullToggle() != nullptr, nullToggle);
    }

    void nowThenClear_data()
    {
        QTest::addColumn<CellText>("opened");
        QTest::newRow("present") << CellText(QStringLiteral("2024-05-01"));
        QTest::newRow("absent") << CellText();
    }

    // "Now" stages the server's time, shown as its own row; "Clear" goes back to the value
    // the editor opened with, and Set hands back whatever is shown.
    void nowThenClear()
    {
        QFETCH(CellText, opened);
        // Values in the order in which Set handed them back.
        QList<CellText> committed;
        InlineCellEditor editor(column("d", "date"), {}, true, std::nullopt, opened,
                                [&](const CellText &value) { committed.append(value); }, {});
        editor.show();
        editor.nowButton()->click();
        QCOMPARE(editor.value(), CellText(serverTimeSentinel()));
        QVERIFY(editor.serverTimeRow()->isVisible());
        QVERIFY(!editor.valueEditor()->isVisible());
        // The server's time is a value, so the NULL switch is off even when the editor opened on a
        // NULL. Clear turns it on again in that case.
        QVERIFY(!editor.nullToggle()->isChecked());
        // Set is pressed while the server's time is shown and again after Clear. The editor stands
        // alone here and stays usable after the first Set, so one editor gives both results in
        // order.
        editor.setButton()->click();
        editor.clearButton()->click();
        QCOMPARE(editor.value(), opened);
        QVERIFY(!editor.serverTimeRow()->isVisible());
        QCOMPARE(editor.valueEditor()->value(), opened);
        QCOMPARE(editor.nullToggle()->isChecked(), !opened.has_value());
        editor.setButton()->click();
        QCOMPARE(committed, (QList<CellText> {serverTimeSentinel(), opened}));
    }

    void nullToggle()
    {
        QList<CellText> committed;
        InlineCellEditor editor(column("note", "text"), {}, true, std::nullopt, CellText(),
                                [&](const CellText &value) { committed.append(value); }, {});
        QVERIFY(editor.nullToggle()->isChecked());
        editor.nullToggle()->setChecked(false);
        // Leaving NULL gives a present but empty text, which is a different value from NULL.
        QCOMPARE(editor.value(), CellText(QString()));
        QCOMPARE(editor.valueEditor()->controlKind(), CellValueEditor::Control::MultiLine);
        editor.nullToggle()->setChecked(true);
        QCOMPARE(editor.value(), CellText());
        QTest::keyClick(&editor, Qt::Key_Return);
        // Return commits the NULL as it is. One entry also shows that switching back and forth
        // committed nothing by itself.
        QCOMPARE(committed, QList<CellText> {CellText()});
    }

    // Set closes the editor and then stages the typed text; a click outside closes it and
    // stages nothing, as Cancel and Escape do.
    void setAgainstClosing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stages");
        QTest::newRow("set") << "set" << true;
        QTest::newRow("return") << "return" << true;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
    }

    void setAgainstClosing()
    {
        QFETCH(QString, how);
        QFETCH(bool, stages);
        Host host;
        // Starts as true, so the check for false below passes only if the handler ran and found
        // the editor already closed.
        bool openWhenStaged = true;
        // Replaces the Host's own handler to look at the grid at the moment of staging, and still
        // records the edit for the comparison below.
        host.inputs.onCellEdited = [&](qint64 row, int column, const CellText &value) {
            openWhenStaged = host.grid.isCellEditorOpen();
            host.edits.append({row, column, value});
        };
        host.apply();
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        host.grid.openCellEditor(2, 1);
        InlineCellEditor *editor = host.grid.cellEditor();
        // A guarded pointer becomes null when the popup is deleted, so the test can watch for that
        // without touching freed memory.
        QPointer<KitPopup> popup = host.grid.editPopover();
        auto *field = editor->valueEditor()->findChild<QLineEdit *>();
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("!"));
        // Makes sure that there is a change to lose or to keep. Without it the cases that stage
        // nothing would prove little.
        QCOMPARE(editor->value(), CellText(QStringLiteral("note 2!")));

        if (how == QLatin1String("set"))
            editor->setButton()->click();
        else if (how == QLatin1String("return"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (how == QLatin1String("outside"))
            pressOutside(popup);
        else if (how == QLatin1String("cancel"))
            editor->cancelButton()->click();
        else
            QTest::keyClick(field, Qt::Key_Escape);

        QVERIFY(!host.grid.isCellEditorOpen());
        // The popup is deleted some time after it closes, so this waits while events are
        // processed. That the editor counts as closed is required at once, one line earlier.
        QTRY_VERIFY(popup.isNull());
        if (stages) {
            QCOMPARE(
                host.edits,
                (QList<std::tuple<qint64, int, CellText>> {{2, 1, QStringLiteral("note 2!")}}));
            QVERIFY(!openWhenStaged);
        } else {
            QVERIFY(host.edits.isEmpty());
        }
    }

    // A text box of several lines takes Return for itself unless told otherwise: Return presses
    // Set there too, while Shift or Alt with Return breaks the line.
    void returnSetsInAMultiLineTextBox_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("opened");
        QTest::newRow("text column") << "text" << "Ada";
        // The line break in the value is what gives a varchar the box of several lines. A one-line
        // varchar opens in a QLineEdit instead.
        QTest::newRow("varchar holding two lines") << "varchar" << "Ada\nLovelace";
    }

    void returnSetsInAMultiLineTextBox()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, opened);
        Host host({column("id", "int4"), column("note", typeName.toUtf8().constData())},
                  {{QStringLiteral("1"), opened}});
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        host.grid.openCellEditor(0, 1);
        InlineCellEditor *editor = host.grid.cellEditor();
        QVERIFY(editor);
        QPointer<KitPopup> popup = host.grid.editPopover();
        // Looked up anew for each use, so the test does not depend on the editor keeping one and
        // the same box while the text changes.
        const auto textBox = [&] {
            return editor->valueEditor()->findChild<QPlainTextEdit *>();
        };
        QVERIFY(textBox());
        textBox()->setFocus();
        // Typing has to go on after the last character, or the expected text, the opened value
        // plus "\nx\ny", would not come out.
        textBox()->moveCursor(QTextCursor::End);
        QTest::keyClick(textBox(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(textBox(), QStringLiteral("x"));
        QTest::keyClick(textBox(), Qt::Key_Return, Qt::AltModifier);
        QTest::keyClicks(textBox(), QStringLiteral("y"));
        const QString typed = opened + QStringLiteral("\nx\ny");
        QCOMPARE(editor->value(), CellText(typed));
        // Neither Shift nor Alt with Return may have pressed Set on the way.
        QVERIFY(host.grid.isCellEditorOpen());

        QTest::keyClick(textBox(), Qt::Key_Return);
        QVERIFY(!host.grid.isCellEditorOpen());
        QTRY_VERIFY(popup.isNull());
        QCOMPARE(host.edits, (QList<std::tuple<qint64, int, CellText>> {{0, 1, typed}}));
    }

    // The editor belongs to the cell it opened on: it closes, staging nothing, once its row no
    // longer stands where it was or its cell shows another value or edit; work staged or saved
    // on other cells leaves it open with what was typed.
    void editorClosesWhenItsCellChanges_data()
    {
        // The test picks its change by this word. With "named" the host supplies an identity for
        // each row, and otherwise the grid has only the rows' content and position to go by.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("closes");
        QTest::newRow("same inputs") << "none" << false << false;
        QTest::newRow("rows in another order") << "order" << false << true;
        QTest::newRow("rows in another order, by key") << "order" << true << true;
        QTest::newRow("another row's edit staged") << "staged elsewhere" << false << false;
        QTest::newRow("another row deleted") << "deleted elsewhere" << false << false;
        QTest::newRow("another row saved") << "saved elsewhere" << false << false;
        QTest::newRow("its own cell staged") << "staged here" << false << true;
        QTest::newRow("another cell of its row saved") << "row saved" << false << true;
        // With the row above, this pair shows what an identity is for. Saving another cell changes
        // the row's content, so an unnamed row can no longer be recognised and the editor closes,
        // while a named one is known to be the same row.
        QTest::newRow("another cell of its row saved, by key") << "row saved" << true << false;
        QTest::newRow("its own cell saved, by key") << "cell saved" << true << true;
        QTest::newRow("no longer editable") << "editable" << false << true;
    }
    void editorClosesWhenItsCellChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, named);
        QFETCH(bool, closes);
        Host host;
        QList<Row> rows = numberedRows(5);
        // Each row's name, as a table's key or row id names it.
        QStringList keys {"a", "b", "c", "d", "e"};
        if (named) {
            // Holds the list by reference, so rotating the keys later changes its answers without
            // a new function. Positions outside the list have no identity.
            host.inputs.rowIdentity = [&keys](qint64 position) -> std::optional<RowIdentity> {
                if (position < 0 || position >= keys.size())
                    return std::nullopt;
                return RowIdentity::ctid(keys.at(position));
            };
        }
        host.apply();
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        host.grid.openCellEditor(2, 1);
        QPointer<InlineCellEditor> editor = host.grid.cellEditor();
        QVERIFY(editor);
        auto *field = editor->valueEditor()->findChild<QLineEdit *>();
        QTest::keyClicks(field, QStringLiteral("!"));
        if (change == QLatin1String("order")) {
            // Moves each row up by one and the first to the end, with the keys alongside. Position
            // 2 then holds "note 3" under key "d", while the row being edited has gone to position
            // 1.
            std::rotate(rows.begin(), rows.begin() + 1, rows.end());
            std::rotate(keys.begin(), keys.begin() + 1, keys.end());
        } else if (change == QLatin1String("staged elsewhere")) {
            host.inputs.pendingEdits.insert(CellKey {4, 1}, QStringLiteral("x"));
        } else if (change == QLatin1String("deleted elsewhere")) {
            host.inputs.pendingDelete = {4};
        } else if (change == QLatin1String("saved elsewhere")) {
            rows[4][1] = QStringLiteral("saved");
        } else if (change == QLatin1String("staged here")) {
            host.inputs.pendingEdits.insert(CellKey {2, 1}, QStringLiteral("x"));
        } else if (change == QLatin1String("row saved")) {
            rows[2][0] = QStringLiteral("20");
        } else if (change == QLatin1String("cell saved")) {
            rows[2][1] = QStringLiteral("saved");
        } else if (change == QLatin1String("editable")) {
            host.inputs.isEditable = false;
        }
        // The rows are passed in anew in every case, even when nothing changed, so a new store
        // with equal content must not close the editor by itself.
        host.inputs.rows = RowStore::fromRows(rows);
        host.apply();
        QCOMPARE(host.grid.isCellEditorOpen(), !closes);
        if (!closes) {
            // It must be the same editor object, not one reopened on the same cell, which would
            // have lost the typed text.
            QCOMPARE(host.grid.cellEditor(), editor.data());
            QCOMPARE(editor->value(), CellText(QStringLiteral("note 2!")));
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(host.edits,
                     (QList<std::tuple<qint64, int, CellText>> {{2, 1, QStringLiteral("note 2!")}}));
            return;
        }
        QTRY_VERIFY(editor.isNull());
        QVERIFY(host.edits.isEmpty());
    }

    // Opening prefers the staged value, and one editor is open at a time.
    void reopeningShowsStagedValue()
    {
        Host host;
        // A staged NULL over the stored "note 1": the editor must open on NULL, which shows that
        // the staged value wins even when it is empty.
        host.inputs.pendingEdits.insert(CellKey {1, 1}, std::nullopt);
        host.apply();
        host.grid.openCellEditor(0, 1);
        QPointer<KitPopup> first = host.grid.editPopover();
        host.grid.openCellEditor(0, 0);
        // The first popover is hidden as soon as the second opens, and is deleted a little later.
        QVERIFY(!first->isVisible());
        QTRY_VERIFY(first.isNull());
        host.grid.closeEditPopover();
        host.grid.openCellEditor(1, 1);
        QVERIFY(host.grid.cellEditor());
        QCOMPARE(host.grid.cellEditor()->value(), CellText());
        host.grid.closeEditPopover();
        // Each of these lies one step outside the grid, whose rows are 0 to 4 and columns 0 and 1.
        // None may open an editor, and nothing was open before them.
        host.grid.openCellEditor(5, 1);
        host.grid.openCellEditor(0, 2);
        host.grid.openCellEditor(-1, 0);
        QVERIFY(!host.grid.isCellEditorOpen());
    }

    // Only the array gets a tree here. A single JSON value is shown as text just as it is stored,
    // the string with its quotes.
    void readOnlyBody_data()
    {
        QTest::addColumn<CellText>("value");
        QTest::addColumn<bool>("tree");
        QTest::addColumn<QString>("text");
        QTest::newRow("array") << CellText(QStringLiteral("[1,2]")) << true << "";
        QTest::newRow("number") << CellText(QStringLiteral("3")) << false << "3";
        QTest::newRow("string") << CellText(QStringLiteral("\"a\"")) << false << "\"a\"";
        QTest::newRow("null") << CellText() << false << "NULL";
    }

    void readOnlyBody()
    {
        QFETCH(CellText, value);
        QFETCH(bool, tree);
        QFETCH(QString, text);
        InlineCellEditor editor(column("doc", "jsonb"), {}, false, QStringLiteral("Read-only"),
                                value, {}, {});
        QCOMPARE(editor.jsonTree() != nullptr, tree);
        if (tree)
            QVERIFY(editor.jsonTree()->maximumHeight() <= InlineCellEditor::kMaximumTreeHeight);
        // An empty expectation also stands for a missing text label, as in the case of the tree.
        QCOMPARE(editor.readOnlyText() ? editor.readOnlyText()->text() : QString(), text);
        // Italics set the placeholder for a NULL apart from a stored text that happens to read
        // "NULL".
        QCOMPARE(editor.readOnlyText() && editor.readOnlyText()->font().italic(),
                 !value.has_value());
        // A NULL has no text to copy, so the button is off. Otherwise the copy is the stored value
        // itself, also when a tree is shown.
        QCOMPARE(editor.copyButton()->isEnabled(), value.has_value());
        if (value) {
            QGuiApplication::clipboard()->clear();
            editor.copyButton()->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), *value);
        }
    }

    void sortStatusLabel()
    {
        SortStatusLabel label;
        int cleared = 0;
        label.onClear = [&] {
            ++cleared;
        };
        QCOMPARE(label.text(), QString());
        // The label has not been shown, so isVisible() would be false for all its parts.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(label.clearButton()->isHidden());
        // The last field says whether NULLs come first, so false reads "nulls last". Direction and
        // NULL order are set against each other in the two keys, which shows that neither is
        // derived from the other.
        label.setSort(SortKey {QStringLiteral("created_at"), SortDirection::desc, false});
        QCOMPARE(label.text(), QStringLiteral("↓ created_at · nulls last"));
        label.setSort(SortKey {QStringLiteral("id"), SortDirection::asc, true});
        QCOMPARE(label.text(), QStringLiteral("↑ id · nulls first"));
        QCOMPARE(label.clearButton()->toolTip(), QStringLiteral("Clear sort"));
        label.clearButton()->click();
        QVERIFY(cleared);

        // Its parts are tinted for the scheme it is shown in, and follow a change of it.
        const auto partColors = [&] {
            QList<QColor> colors;
            for (const QLabel *part : label.findChildren<QLabel *>())
                colors.append(part->palette().color(QPalette::WindowText));
            return colors;
        };
        // Taken with the palette the label starts with, which has to be a light one for these
        // colours: two parts in the secondary colour and one in the tertiary.
        const QList<QColor> light = partColors();
        QCOMPARE(light.count(KitColors::secondary(false)), 2);
        QCOMPARE(light.count(KitColors::tertiary(false)), 1);
        QPalette dark = label.palette();
        // Only the window colour is made dark. The label must take the scheme from its palette and
        // tint its parts again without a new call to setSort().
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        label.setPalette(dark);
        const QList<QColor> darkened = partColors();
        QCOMPARE(darkened.count(KitColors::secondary(true)), 2);
        QCOMPARE(darkened.count(KitColors::tertiary(true)), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code that moc generates for it has to be
// included below, after the class definition.
VANTOREL_WIDGET_TEST_MAIN(GridCellsTest)

#include "tst_grid_cells.moc"
