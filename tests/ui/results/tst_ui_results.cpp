/*
 * Tests the export menu of a result: which entries it lists, what it copies to the clipboard, what
 * it writes to disk, and what is left when a write is cancelled, abandoned or fails. A helper
 * fills each menu with columns, rows and a selection, and the tests then trigger its actions by
 * their visible text. A fake prompt answers in place of the save dialog and records each request.
 * Files are written after trigger() has returned, so the tests wait for the exporter's signals
 * before they read them.
 */
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/database/RowStore.h"
#include "core/results/ExportText.h"
#include "ui/results/ResultExportMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::test;

Q_DECLARE_METATYPE(vantorel::ExportFormat)

namespace {

// Stands in for the save dialog: notes what it was asked and gives a fixed answer.
struct FakePrompt
{
    // Left unset, it stands for a dialog the user cancelled.
    std::optional<QString> answer;
    QList<SaveLocationRequest> requests;

    SaveLocationPrompt prompt()
    {
        // The lambda keeps a pointer to this object, so a FakePrompt must outlive its menu and
        // must not be moved; the tests declare it before the menu. The answer is read when the
        // prompt is called, not when the lambda is made.
        return [this](QWidget *, const SaveLocationRequest &request) {
            requests.append(request);
            return answer;
        };
    }
};

const QStringList kColumns {QStringLiteral("id"), QStringLiteral("name")};

QList<Row> sampleRows()
{
    // The second row has a null name, and the third has a comma and double quotes, so that null
    // handling, CSV quoting and JSON escaping all come into play.
    return {{QStringLiteral("1"), QStringLiteral("Ada")},
            {QStringLiteral("2"), std::nullopt},
            {QStringLiteral("3"), QStringLiteral("Grace, \"Amazing\"")}};
}

// What the menu shows, sections and separators included ("--" for a plain separator).
QStringList entries(QMenu *menu)
{
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        // A section title is a separator that has a text, so the separator test must come first
        // and the text then tells a section from a plain line.
        if (action->isSeparator())
            shown << (action->text().isEmpty() ? QStringLiteral("--")
                                               : QStringLiteral("[%1]").arg(action->text()));
        else
            shown << action->text();
    }
    return shown;
}

QAction *entry(QMenu *menu, const QString &text, int occurrence = 0)
{
    // The countdown comes last in the condition, so only entries with the right text use it up.
    // With occurrence 1 the first match finds 1 and leaves 0, and the second match is returned.
    // Without enough matches the result is null.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->text() == text && occurrence-- == 0)
            return action;
    }
    return nullptr;
}

void setUp(ResultExportMenu &menu, const RowStore &rows, const QSet<qint64> &selected)
{
    // The offsets are passed on as they are, so a test can select rows that the store does not
    // have.
    menu.setColumnNames(kColumns);
    menu.setAllRows(rows);
    menu.setSelectedOffsets(selected);
    menu.setSuggestedName(QStringLiteral("query-result"));
}

} // namespace

// The slots share no members: each builds its own prompt, menu and folder. The clipboard does
// outlive a slot, so copySelection resets it before use.
class UiResultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuSections()
    {
        FakePrompt prompt;
        ResultExportMenu menu(nullptr, prompt.prompt());
        setUp(menu, RowStore::fromRows(sampleRows()), {});
        QCOMPARE(menu.text(), QStringLiteral("Export"));
        QCOMPARE(menu.toolTip(), QStringLiteral("Export results or selection"));
        const QStringList exportAll {QStringLiteral("[Export All]"), QStringLiteral("Markdown"),
                                     QStringLiteral("CSV"), QStringLiteral("JSON")};
        QCOMPARE(entries(menu.exportMenu()), exportAll);

        // The count names every selected offset, also the one past the rows.
        menu.setSelectedOffsets({0, 2, 99});
        // The selection entries spell out their action, so the bare text "CSV" matches the Export
        // All entry alone and can be looked up without an occurrence.
        const QStringList selection {QStringLiteral("[3 selected]"),
                                     QStringLiteral("Copy as Markdown"),
                                     QStringLiteral("Copy as CSV"),
                                     QStringLiteral("Copy as JSON"),
                                     QStringLiteral("--"),
                                     QStringLiteral("Export as Markdown\u2026"),
                                     QStringLiteral("Export as CSV\u2026"),
                                     QStringLiteral("Export as JSON\u2026")};
        QCOMPARE(entries(menu.exportMenu()), exportAll + selection);
        // Emptying the selection has to take its whole block away again and leave the Export All
        // entries as they were.
        menu.setSelectedOffsets({});
        QCOMPARE(entries(menu.exportMenu()), exportAll);
    }

    void copySelection_data()
    {
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<QString>("expected");
        // Each text holds the rows with ids 1 and 3. Markdown leaves the quotes alone, CSV doubles
        // them and wraps the field, and JSON puts a backslash before them. CSV lines end in a
        // carriage return and a line feed, the others in a line feed only.
        QTest::newRow("markdown") << "Copy as Markdown"
                                  << "| id | name |\n| --- | --- |\n| 1 | Ada |\n"
                                     "| 3 | Grace, \"Amazing\" |\n";
        QTest::newRow("csv") << "Copy as CSV"
                             << "id,name\r\n1,Ada\r\n3,\"Grace, \"\"Amazing\"\"\"\r\n";
        QTest::newRow("json") << "Copy as JSON"
                              << "[\n  {\"id\": \"1\", \"name\": \"Ada\"},\n"
                                 "  {\"id\": \"3\", \"name\": \"Grace, \\\"Amazing\\\"\"}\n]\n";
    }

    void copySelection()
    {
        QFETCH(QString, entryText);
        QFETCH(QString, expected);
        FakePrompt prompt;
        ResultExportMenu menu(nullptr, prompt.prompt());
        // Offsets 7 and -1 lie outside the three rows and add nothing to the copy. A QSet has no
        // order, yet the text must list offset 0 before offset 2, so the order comes from the rows
        // and not from the selection.
        setUp(menu, RowStore::fromRows(sampleRows()), {2, 0, 7, -1});
        // A known text first, so that what an earlier data row left behind cannot pass for a fresh
        // copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QAction *copy = entry(menu.exportMenu(), entryText);
        QVERIFY(copy);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QVERIFY(prompt.requests.isEmpty());
    }

    void exportAllTakesTheCallbackWithoutAPrompt()
    {
        FakePrompt prompt;
        prompt.answer = QStringLiteral("/nowhere/at/all.csv");
        ResultExportMenu menu(nullptr, prompt.prompt());
        setUp(menu, RowStore::fromRows(sampleRows()), {0});
        QList<ExportFormat> asked;
        // With a callback set, Export All hands over the format and stops there: no prompt is
        // called and the exporter starts no write. The one selected row makes no difference to
        // that.
        menu.setExportAll([&](ExportFormat format) { asked << format; });
        entry(menu.exportMenu(), QStringLiteral("CSV"))->trigger();
        QCOMPARE(asked, QList<ExportFormat> {ExportFormat::csv});
        QVERIFY(prompt.requests.isEmpty());
        QVERIFY(!menu.exporter().isWriting());
    }

    void exportAllReplacesTheTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("chosen.csv"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new export, so writing over it in place without truncating would leave a
        // tail and fail the byte comparison.
        old.write("an older export that is much longer than the new one");
        old.close();
        // This is mode 0644, chosen to differ from the 0600 expected after the export.
        QVERIFY(QFile::setPermissions(
            target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        FakePrompt prompt;
        prompt.answer = target;
        ResultExportMenu menu(nullptr, prompt.prompt());
        const RowStore rows = spilledStore(sampleRows());
        // One row is selected, yet the file must hold all three, since the entry triggered belongs
        // to Export All.
        setUp(menu, rows, {1});
        QSignalSpy written(&menu.exporter(), &ResultExporter::exportWritten);

        entry(menu.exportMenu(), QStringLiteral("CSV"))->trigger();
        // The prompt is called during trigger(), so its request can be checked at once, while the
        // write is only known to be done when the signal comes. The proposed name is the suggested
        // name from setUp plus the format's suffix.
        QCOMPARE(prompt.requests.size(), 1);
        QCOMPARE(prompt.requests.first().proposedFileName, QStringLiteral("query-result.csv"));
        QCOMPARE(prompt.requests.first().nameFilter, QStringLiteral("CSV (*.csv)"));
        QCOMPARE(prompt.requests.first().defaultSuffix, QStringLiteral("csv"));
        QVERIFY(written.wait());
        QCOMPARE(written.first().first().toString(), target);
        QCOMPARE(fileBytes(target), csvText(kColumns, sampleRows()).toUtf8());
        // The new file is readable and writable by its owner only; the wider mode of the file it
        // replaced is not carried over.
        QCOMPARE(fileMode(target), mode_t(0600));
        // Hidden files are listed too, so a temporary file left behind by the write would show up
        // beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("chosen.csv")});
    }

    void exportSelectionWritesTheSelectedRows()
    {
        QTemporaryDir dir;
        FakePrompt prompt;
        prompt.answer = dir.filePath(QStringLiteral("picked.json"));
        ResultExportMenu menu(nullptr, prompt.prompt());
        // Offset 5 is past the end, so the file holds only offset 2, the row with id 3.
        setUp(menu, RowStore::fromRows(sampleRows()), {2, 5});
        QSignalSpy written(&menu.exporter(), &ResultExporter::exportWritten);
        entry(menu.exportMenu(), QStringLiteral("Export as JSON\u2026"))->trigger();
        // A selection is proposed under a name of its own; the suggested name from setUp is not
        // used for it.
        QCOMPARE(prompt.requests.first().proposedFileName, QStringLiteral("selection.json"));
        QVERIFY(written.wait());
        QCOMPARE(fileBytes(*prompt.answer), jsonText(kColumns, {sampleRows().at(2)}).toUtf8());
    }

    void cancellingTheDialogWritesNothing()
    {
        QTemporaryDir dir;
        FakePrompt prompt;
        ResultExportMenu menu(nullptr, prompt.prompt());
        setUp(menu, RowStore::fromRows(sampleRows()), {0});
        QSignalSpy written(&menu.exporter(), &ResultExporter::exportWritten);
        QSignalSpy failed(&menu.exporter(), &ResultExporter::exportFailed);
        entry(menu.exportMenu(), QStringLiteral("Markdown"))->trigger();
        entry(menu.exportMenu(), QStringLiteral("Export as Markdown\u2026"))->trigger();
        // One request from Export All and one from the selection entry, so both paths did ask and
        // both accept having no answer.
        QCOMPARE(prompt.requests.size(), 2);
        QVERIFY(!menu.exporter().isWriting());
        // Gives queued signals a chance to arrive, so that a late success or failure would still
        // be caught by the spies.
        QCoreApplication::processEvents();
        QVERIFY(written.isEmpty());
        QVERIFY(failed.isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void closingTheMenuStopsItsWrite()
    {
        QList<Row> rows;
        // So many rows are needed to keep the write busy after trigger() returns. With a handful
        // it could be finished before the menu is destroyed, and there would be nothing to stop.
        for (int i = 0; i < 200000; ++i)
            rows.append({QString::number(i), QStringLiteral("row %1").arg(i)});
        QTemporaryDir dir;
        FakePrompt prompt;
        prompt.answer = dir.filePath(QStringLiteral("big.csv"));
        // Held by pointer so that the test can destroy the menu at a chosen moment, in the middle
        // of the write.
        auto menu = std::make_unique<ResultExportMenu>(nullptr, prompt.prompt());
        setUp(*menu, RowStore::fromRows(rows), {});
        entry(menu->exportMenu(), QStringLiteral("CSV"))->trigger();
        QVERIFY(menu->exporter().isWriting());
        // No events are processed between the reset and the check, so the destructor itself must
        // have ended the write and removed any partial file, hidden ones included, by the time it
        // returns.
        menu.reset();
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void aFailedWriteIsLoggedAndShown()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        // Read and execute without write: the folder can still be entered and listed, but an
        // ordinary user cannot create a file in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Root writes into read-only folders; nobody creates files in /proc.
        const QString target = ::geteuid() == 0 ? QStringLiteral("/proc/vantorel-export.csv")
                                                : QDir(folder).filePath(QStringLiteral("out.csv"));
        // Declared before the menu that has it as parent. The menu is then destroyed first and
        // leaves its parent in time; the other way round the window would try to delete an object
        // on the stack.
        QWidget window;
        FakePrompt prompt;
        prompt.answer = target;
        ResultExportMenu menu(&window, prompt.prompt());
        setUp(menu, RowStore::fromRows(sampleRows()), {});
        QSignalSpy failed(&menu.exporter(), &ResultExporter::exportFailed);
        // Has to be set up before the write starts. It also works as a check, because the test
        // fails if no matching warning is logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Vantorel export failed: .+")));
        entry(menu.exportMenu(), QStringLiteral("CSV"))->trigger();
        QVERIFY(failed.wait());
        // The second argument of the signal is the text for the user, and the message box must
        // show exactly that.
        const QString description = failed.first().at(1).toString();
        QVERIFY(!description.isEmpty());
        QMessageBox *box = menu.exporter().failureBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Export failed"));
        QCOMPARE(box->text(), description);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        box->close();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiResultsTest)

#include "tst_ui_results.moc"
