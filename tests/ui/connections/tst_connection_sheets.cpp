/*
 * Drives the group sheet, the URL import sheet and the TablePlus import view as a user would, with
 * typed keys, clicks and dropped paths, then checks the widgets, the callbacks and what reached
 * the store. The sheets report back through callbacks passed to their constructors, which the
 * tests turn into counters or captured values. Group and URL sheets finish within the key press or
 * click, while a bulk import ends later with a signal that the tests wait for. Tests that store
 * data build their own store, declared before the widget so that it outlives it.
 */
#include "core/onboarding/TablePlusImportError.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "fixtures/LockableStore.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/TestSupport.h"
#include "ui/connections/GroupEditSheet.h"
#include "ui/connections/ImportFromURLSheet.h"
#include "ui/connections/TablePlusBulkImportView.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/StyledButton.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

using namespace vantorel;
using Summary = TablePlusBulkImporter::Summary;

namespace {

// Builds one connection in the shape of an export entry, with the same host, user and password
// each time. Tests vary the driver and the SSH flag because those two decide whether the importer
// takes the entry or skips it.
QJsonObject entry(const QString &driver, const QString &name, bool overSSH = false)
{
    return {{QStringLiteral("Driver"), driver},
            {QStringLiteral("ConnectionName"), name},
            {QStringLiteral("DatabaseHost"), QStringLiteral("db.internal")},
            {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
            {QStringLiteral("DatabasePassword"), QStringLiteral("pw")},
            {QStringLiteral("isOverSSH"), overSSH}};
}

// Turns the list into JSON, seals it with the password and writes it into the temporary directory,
// so the file lasts only as long as that directory. Returns an empty path when the file cannot be
// opened.
QString writeExport(const QTemporaryDir &dir, const QJsonArray &list, const QString &password,
                    const QString &name = QStringLiteral("export.tableplusconnection"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(test::sealRNCryptorV3(QJsonDocument(list).toJson(), password));
    return path;
}

// Sends the key straight to the given widget, whatever has the focus. Passing a field tests that
// field's own Return handling, and passing the sheet or view tests the handling at the top.
void pressReturn(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

// Counts how often a callback runs. The lambda keeps a pointer to this object, so a Counter must
// stay in place and outlive the widget holding the callback; the tests declare it before the
// widget for that reason.
struct Counter
{
    int calls = 0;
    std::function<void()> callback()
    {
        return [this] {
            ++calls;
        };
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestConnectionSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so no secret left by one of them is there for the
    // next.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // Group sheet

    void groupSheetStoresTrimmedNamesAfterTheHighestOrder_data()
    {
        // The first column lists the sort orders of groups already stored. The expected order is
        // the highest of them plus one, or 0 when there is no group.
        QTest::addColumn<QList<qint64>>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("sortOrder");
        QTest::newRow("first group") << QList<qint64>() << QStringLiteral(" \tTeam\t ")
                                     << QStringLiteral("Team") << qint64(0);
        // The highest order is 5, so the new group gets 6, although 2, 3 and 4 are free.
        QTest::newRow("gaps not filled") << QList<qint64> {0, 1, 5} << QStringLiteral("Ops")
                                         << QStringLiteral("Ops") << qint64(6);
        // One group with order 9 gives 10, where counting groups would give 1. The blank inside "a
        // b" must survive, since only the ends are trimmed.
        QTest::newRow("order, not count")
            << QList<qint64> {9} << QStringLiteral("a b") << QStringLiteral("a b") << qint64(10);
    }

    void groupSheetStoresTrimmedNamesAfterTheHighestOrder()
    {
        QFETCH(QList<qint64>, existing);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(qint64, sortOrder);
        test::LockableStore store;
        for (qint64 order : existing)
            store.context().insert(new ConnectionGroup(QStringLiteral("g"), order));
        // Saved before the sheet opens, so that the check for pending changes at the end speaks
        // only of what the sheet did.
        store.context().save();
        ConnectionGroup *created = nullptr;
        Counter dismissed;
        GroupEditSheet sheet(
            store.context(), GroupEditMode::create(),
            [&](ConnectionGroup *group) { created = group; }, nullptr, dismissed.callback());
        sheet.show();
        QTest::keyClicks(sheet.nameEdit(), typed);
        pressReturn(sheet.nameEdit());
        // QVERIFY leaves the test on failure, which keeps the lines below from reading through a
        // null pointer.
        QVERIFY(created);
        QCOMPARE(created->name(), stored);
        QCOMPARE(created->sortOrder(), sortOrder);
        QCOMPARE(dismissed.calls, 1);
        // No pending change together with the name in the store shows that the sheet saved by
        // itself; the test does not save after the sheet has opened.
        QVERIFY(!store.context().hasChanges());
        // storedNames() puts "g:" before the name of a group, so typing "Ops" must give "g:Ops".
        QVERIFY(store.storedNames().contains(QStringLiteral("g:") + stored));
    }

    // A name made of blanks must be refused on every route tried here: the disabled button, Return
    // in the field, Return on the sheet and a direct call of save(). None may create a group or
    // close the sheet.
    void groupSheetRefusesBlankNames()
    {
        test::LockableStore store;
        Counter dismissed;
        bool created = false;
        GroupEditSheet sheet(
            store.context(), GroupEditMode::create(), [&](ConnectionGroup *) { created = true; },
            nullptr, dismissed.callback());
        sheet.show();
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("New group"));
        QTest::keyClicks(sheet.nameEdit(), QStringLiteral(" \t  "));
        QVERIFY(!sheet.primaryButton()->isEnabled());
        pressReturn(sheet.nameEdit());
        pressReturn(&sheet);
        // Calling save() goes past the disabled button, so save() has to check the name itself.
        sheet.save();
        QVERIFY(!created);
        QCOMPARE(dismissed.calls, 0);
        QCOMPARE(store.context().fetch<ConnectionGroup>().size(), 0);
    }

    // Creating a group for a connection also moves that connection out of its old group, in the
    // same save.
    void groupSheetMovesTheAssignedConnection()
    {
        test::LockableStore store;
        auto *old = new ConnectionGroup(QStringLiteral("Old"), 0);
        auto *connection = new Connection(QStringLiteral("c"), DatabaseEngine::postgres,
                                          QStringLiteral("h"), 5432, QString(), QStringLiteral("u"),
                                          SSLMode::prefer, false, QString());
        store.context().insert(old);
        store.context().insert(connection);
        connection->setGroup(old);
        store.context().save();
        // The creation callback is left empty here, so the sheet has to save without one.
        GroupEditSheet sheet(store.context(), GroupEditMode::create(connection), {}, nullptr,
                             [] {});
        sheet.show();
        QTest::keyClicks(sheet.nameEdit(), QStringLiteral("New"));
        sheet.primaryButton()->click();
        QCOMPARE(connection->group()->name(), QStringLiteral("New"));
        // Both ends of the relation must agree: the connection names the new group and the old
        // group no longer lists it.
        QCOMPARE(old->connections().size(), 0);
        QVERIFY(!store.context().hasChanges());
    }

    void groupSheetRenamesAndCancelWritesNothing()
    {
        test::LockableStore store;
        auto *group = new ConnectionGroup(QStringLiteral("Before"), 3);
        store.context().insert(group);
        store.context().save();
        {
            // The inner scope destroys the cancelled sheet before a second one opens on the same
            // group.
            Counter dismissed;
            GroupEditSheet sheet(store.context(), GroupEditMode::rename(group), {}, nullptr,
                                 dismissed.callback());
            sheet.show();
            QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Rename group"));
            QCOMPARE(sheet.nameField()->text(), QStringLiteral("Before"));
            // The typed text must stay in the field until it is saved. Cancelling therefore has
            // nothing to undo, and the group keeps its name with no change pending.
            sheet.nameField()->setText(QStringLiteral("Typed"));
            sheet.cancelButton()->click();
            QCOMPARE(dismissed.calls, 1);
        }
        QCOMPARE(group->name(), QStringLiteral("Before"));
        QVERIFY(!store.context().hasChanges());

        GroupEditSheet sheet(store.context(), GroupEditMode::rename(group), {}, nullptr, [] {});
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("  After "));
        sheet.primaryButton()->click();
        // Comparing the whole list shows two things: the blanks around "After" are gone, and the
        // rename changed the existing group instead of adding a second one.
        QCOMPARE(store.storedNames(), QStringList {QStringLiteral("g:After")});
    }

    void groupSheetFailedSaveShowsAlertAndUndoes_data()
    {
        // Both rows share one test body. The create row has a new group and a moved connection to
        // undo, the rename row only a changed name.
        QTest::addColumn<bool>("rename");
        QTest::newRow("create with a connection") << false;
        QTest::newRow("rename") << true;
    }

    void groupSheetFailedSaveShowsAlertAndUndoes()
    {
        QFETCH(bool, rename);
        test::LockableStore store;
        auto *old = new ConnectionGroup(QStringLiteral("Old"), 0);
        auto *connection = new Connection(QStringLiteral("c"), DatabaseEngine::postgres,
                                          QStringLiteral("h"), 5432, QString(), QStringLiteral("u"),
                                          SSLMode::prefer, false, QString());
        store.context().insert(old);
        store.context().insert(connection);
        connection->setGroup(old);
        store.context().save();
        // Taken after the first save, as the state the store must still have once the failed
        // attempt is over.
        const QStringList before = store.storedNames();

        Counter dismissed;
        int created = 0;
        GroupEditSheet sheet(
            store.context(),
            rename ? GroupEditMode::rename(old) : GroupEditMode::create(connection),
            [&](ConnectionGroup *) { ++created; }, nullptr, dismissed.callback());
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("Next"));
        // The lock is held only around the click, so the sheet's save fails while the test's own
        // save further down can go through. This works because the sheet saves inside click().
        store.holdWriteLock();
        sheet.primaryButton()->click();
        store.release();

        // The alert is still there after click() has returned, so it must not block in an event
        // loop of its own; otherwise the lock would not be released until someone closed it.
        QVERIFY(sheet.saveAlert());
        QCOMPARE(sheet.saveAlert()->text(), QStringLiteral("Could not save group"));
        QVERIFY(!sheet.saveAlert()->informativeText().isEmpty());
        // The sheet stays open and reports no new group, so the user can try again with the text
        // still in place.
        QCOMPARE(dismissed.calls, 0);
        QCOMPARE(created, 0);
        // These checks hold for both rows. After a failed rename the name is "Old" again; after a
        // failed create the connection is back in its old group and the new group is gone, which
        // leaves one.
        QCOMPARE(old->name(), QStringLiteral("Old"));
        QCOMPARE(connection->group(), old);
        QCOMPARE(store.context().fetch<ConnectionGroup>().size(), 1);
        // What stays pending writes nothing new.
        store.context().save();
        QCOMPARE(store.storedNames(), before);
    }

    // Import from URL

    void urlSheetImportsWhatParses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("host");
        QTest::newRow("pasted blanks")
            << QStringLiteral("  postgres://u@db.example/app\n") << int(DatabaseEngine::postgres)
            << QStringLiteral("db.example");
        // This row is the only one with a password in its URL, so the check for an absent password
        // at the end of the test skips it.
        QTest::newRow("postgresql") << QStringLiteral("postgresql://u:p@h:6543/d")
                                    << int(DatabaseEngine::postgres) << QStringLiteral("h");
        // The scheme is matched without regard to case.
        QTest::newRow("upper case") << QStringLiteral("POSTGRES://u@h/d")
                                    << int(DatabaseEngine::postgres) << QStringLiteral("h");
        QTest::newRow("mysql") << QStringLiteral("mysql://root@localhost/shop")
                               << int(DatabaseEngine::mysql) << QStringLiteral("localhost");
    }

    void urlSheetImportsWhatParses()
    {
        QFETCH(QString, text);
        QFETCH(int, engine);
        QFETCH(QString, host);
        QList<ParsedConnectionURL> imported;
        Counter dismissed;
        ImportFromURLSheet sheet([&](const ParsedConnectionURL &p) { imported.append(p); }, nullptr,
                                 dismissed.callback());
        sheet.show();
        sheet.urlField()->setPlainText(text);
        QVERIFY(sheet.importButton()->isEnabled());
        // The URL field takes several lines of text, so Return has to be caught and treated as
        // import instead of adding a line break.
        pressReturn(sheet.urlField());
        QCOMPARE(imported.size(), 1);
        QCOMPARE(int(imported.first().engine), engine);
        QCOMPARE(imported.first().host, std::optional<QString>(host));
        QCOMPARE(dismissed.calls, 1);
        // The text must be exactly as pasted. Return added no line break, and the blanks ignored
        // for parsing were not removed from the field.
        QCOMPARE(sheet.urlField()->toPlainText(), text);
        // The sheet adds nothing of its own: no password unless the URL has one.
        if (!text.contains(QStringLiteral(":p@")))
            QCOMPARE(imported.first().password, std::nullopt);
    }

    void urlSheetShowsTheParsersMessage_data()
    {
        // The expected messages come from the parser's own errors, so rewording them does not
        // break this test. It checks that the sheet passes them on unchanged.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        using E = ConnectionURLParser::ParseError;
        QTest::newRow("sqlite") << QStringLiteral("sqlite:///tmp/a.db")
                                << E::unsupportedScheme(QStringLiteral("sqlite")).message();
        QTest::newRow("no scheme")
            << QStringLiteral("//host/db") << E::unsupportedScheme(std::nullopt).message();
        // Every 97th character becomes a control character. As 97 leaves 1 when divided by 32, the
        // codes go up by one each time: index 0 gives 0, 97 gives 1, 194 gives 2, and after 31
        // they start again at 0.
        QString huge(1024 * 1024, QLatin1Char('a'));
        for (qsizetype i = 0; i < huge.size(); i += 97)
            huge[i] = QChar(char16_t(i % 32));
        QTest::newRow("1 MiB with control characters")
            << QStringLiteral("postgres://") + huge << E::invalidURL().message();
    }

    void urlSheetShowsTheParsersMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        int imported = 0;
        Counter dismissed;
        ImportFromURLSheet sheet([&](const ParsedConnectionURL &) { ++imported; }, nullptr,
                                 dismissed.callback());
        sheet.show();
        sheet.urlField()->setPlainText(text);
        sheet.importButton()->click();
        QCOMPARE(sheet.parseError(), message);
        QVERIFY(sheet.errorRow()->isVisible());
        // A failed parse calls neither callback, so the sheet stays open with its message showing.
        QCOMPARE(imported, 0);
        QCOMPARE(dismissed.calls, 0);
    }

    void urlSheetBlankFailureAndCancel()
    {
        int imported = 0;
        Counter dismissed;
        ImportFromURLSheet sheet([&](const ParsedConnectionURL &) { ++imported; }, nullptr,
                                 dismissed.callback());
        sheet.show();
        // Blank text is not an error: the button is disabled and Return is ignored, so no message
        // appears.
        sheet.urlField()->setPlainText(QStringLiteral(" \n\t \n"));
        QVERIFY(!sheet.importButton()->isEnabled());
        pressReturn(sheet.urlField());
        QVERIFY(sheet.parseError().isEmpty());

        sheet.urlField()->setPlainText(QStringLiteral("sqlite://x"));
        sheet.importButton()->click();
        QVERIFY(!sheet.parseError().isEmpty());
        // A failed attempt must not block the next one, so valid text now imports.
        sheet.urlField()->setPlainText(QStringLiteral("postgres://u@h/d"));
        sheet.importButton()->click();
        // The dismiss callback only counts here, so the sheet is still alive and can be clicked
        // again. The second click must neither import nor dismiss a second time.
        sheet.importButton()->click();
        QCOMPARE(imported, 1);
        QCOMPARE(dismissed.calls, 1);

        // Uses the same counters as the first sheet. Cancelling after a failed parse raises the
        // dismissals from 1 to 2 and leaves the imports at 1.
        ImportFromURLSheet cancelled([&](const ParsedConnectionURL &) { ++imported; }, nullptr,
                                     dismissed.callback());
        cancelled.show();
        cancelled.urlField()->setPlainText(QStringLiteral("ftp://h"));
        cancelled.importButton()->click();
        cancelled.cancelButton()->click();
        QCOMPARE(imported, 1);
        QCOMPARE(dismissed.calls, 2);
    }

    // TablePlus bulk import

    void bulkImportTakesTheFirstExportDropped()
    {
        test::LockableStore store;
        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Done"), [] {}, [](const Summary &) {}, true);
        view.show();
        // The text file is passed over and the first path with the export suffix wins, in whatever
        // case the suffix is written. The later export is ignored.
        QVERIFY(view.handleDrop({QStringLiteral("/x/notes.txt"),
                                 QStringLiteral("/x/Export.TablePlusConnection"),
                                 QStringLiteral("/x/b.tableplusconnection")}));
        QCOMPARE(view.importFile(), QStringLiteral("/x/Export.TablePlusConnection"));
        QVERIFY(view.importButton()->isEnabled());
        QVERIFY(!view.importError());

        // A drop without an export, or with nothing in it, returns false and sets the message, but
        // keeps the file chosen earlier.
        QVERIFY(!view.handleDrop({QStringLiteral("/x/a.csv"), QStringLiteral("/x/b.plist")}));
        QVERIFY(!view.handleDrop({}));
        QCOMPARE(view.importError(),
                 std::optional<QString>(
                     QStringLiteral("Drop a TablePlus export (.tableplusconnection) file.")));
        QVERIFY(view.errorLabel()->isVisible());
        QCOMPARE(view.importFile(), QStringLiteral("/x/Export.TablePlusConnection"));

        // The panel may give any file; choosing clears the message.
        view.setFilePanel(
            [](QWidget *) { return std::optional<QString>(QStringLiteral("/y/other.json")); });
        view.chooseFile();
        QCOMPARE(view.importFile(), QStringLiteral("/y/other.json"));
        QVERIFY(!view.importError());
        // An empty result stands for a panel closed without a choice, which must leave the current
        // file as it is.
        view.setFilePanel([](QWidget *) { return std::optional<QString>(); });
        view.chooseFile();
        QCOMPARE(view.importFile(), QStringLiteral("/y/other.json"));

        // A long name stays on one line, shortened in the middle.
        const QString longName
            = QString(300, QLatin1Char('n')) + QStringLiteral("-end.tableplusconnection");
        QVERIFY(view.handleDrop({QStringLiteral("/x/") + longName}));
        // Lets pending layout and resize events run, since the shortened text depends on the width
        // of the label.
        QCoreApplication::processEvents();
        const QList<QLabel *> labels = view.dropZone()->findChildren<QLabel *>();
        // Shortening in the middle keeps the end of the name, so the label can be found by its
        // tail.
        const auto shown = std::find_if(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text().endsWith(QStringLiteral("-end.tableplusconnection"));
        });
        QVERIFY(shown != labels.end());
        // U+2026 is the ellipsis that takes the place of the part cut out; the full name would not
        // contain it.
        QVERIFY((*shown)->text().contains(QChar(0x2026)));
        QVERIFY(!(*shown)->text().contains(QLatin1Char('\n')));
        QVERIFY((*shown)->width() <= view.dropZone()->width());
    }

    // With no file chosen, Return in the password field, Return on the view and a direct
    // runImport() must all do nothing, without even showing an error.
    void bulkImportWithoutAFileDoesNothing()
    {
        test::LockableStore store;
        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Done"), [] {}, [](const Summary &) {}, false);
        view.show();
        QVERIFY(!view.importButton()->isEnabled());
        QTest::keyClicks(view.passwordField(), QStringLiteral("pw"));
        pressReturn(view.passwordField());
        pressReturn(&view);
        view.runImport();
        QVERIFY(!view.importBusy());
        QVERIFY(!view.importError());
    }

    void bulkImportWrongPasswordKeepsFileAndPassword()
    {
        test::LockableStore store;
        const QString file
            = writeExport(store.dir, {entry(QStringLiteral("PostgreSQL"), QStringLiteral("A"))},
                          QStringLiteral("right"));
        Counter cancelled;
        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Done"), cancelled.callback(), [](const Summary &) {},
            true);
        view.show();
        QVERIFY(view.handleDrop({file}));
        QTest::keyClicks(view.passwordField(), QStringLiteral("wrong"));
        // The spy is set up before the import starts, so the signal cannot be missed.
        QSignalSpy ended(&view, &TablePlusBulkImportView::importEnded);
        pressReturn(view.passwordField());
        // The import is still running when the key press returns, and the button is disabled
        // meanwhile so that a second run cannot be started from it.
        QVERIFY(view.importBusy());
        QVERIFY(!view.importButton()->isEnabled());
        QVERIFY(ended.wait(20000));
        QVERIFY(!view.importBusy());
        QCOMPARE(view.importError(),
                 std::optional<QString>(TablePlusImportError::wrongPassword().message()));
        // The file and the password both stay after the failure, so the user can correct the
        // password without choosing the file again.
        QCOMPARE(view.importFile(), file);
        QCOMPARE(view.importPassword(), QStringLiteral("wrong"));
        QVERIFY(view.importButton()->isEnabled());
        QVERIFY(!view.importSummary());
        view.backButton()->click();
        QCOMPARE(cancelled.calls, 1);
    }

    void bulkImportShowsTheSummary()
    {
        test::LockableStore store;
        // One group with five entries: A and B can be imported, C has a driver that is not
        // supported, and D and E are skipped because they use SSH.
        const QJsonArray list {QJsonObject {
            {QStringLiteral("Name"), QStringLiteral("Work")},
            {QStringLiteral("Connections"),
             QJsonArray {entry(QStringLiteral("PostgreSQL"), QStringLiteral("A")),
                         entry(QStringLiteral("MySQL"), QStringLiteral("B")),
                         entry(QStringLiteral("Redis"), QStringLiteral("C")),
                         entry(QStringLiteral("PostgreSQL"), QStringLiteral("D"), true),
                         entry(QStringLiteral("PostgreSQL"), QStringLiteral("E"), true)}}}};
        const QString file = writeExport(store.dir, list, QStringLiteral("pw"));
        std::optional<Summary> finished;
        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Continue"), [] {},
            [&](const Summary &s) { finished = s; }, false);
        view.show();
        view.handleDrop({file});
        view.passwordField()->setText(QStringLiteral("pw"));
        QSignalSpy ended(&view, &TablePlusBulkImportView::importEnded);
        view.importButton()->click();
        QVERIFY(ended.wait(20000));
        // The counts follow from the list above: 2 connections imported into 1 group, 1 skipped
        // for its driver and 2 skipped for SSH.
        QCOMPARE(view.importSummary(), std::optional<Summary>(Summary {2, 1, 1, 2, 0}));
        QVERIFY(view.headlineLabel()->isVisible());
        QCOMPARE(view.headlineLabel()->text(),
                 QStringLiteral("Imported 2 connections into 1 new group"));
        // One line for each reason, with the noun matching the count: "1 connection" but "2
        // SSH-tunnel connections".
        QCOMPARE(view.shownSkippedLines(),
                 (QStringList {QStringLiteral("1 connection skipped — Vantorel imports PostgreSQL, "
                                              "MySQL, SQL Server, and SQLite for now."),
                               QStringLiteral("2 SSH-tunnel connections skipped — SSH support is "
                                              "coming soon.")}));
        QVERIFY(!view.finishButton()->items().isEmpty());
        QCOMPARE(view.finishButton()->items().first().text, QStringLiteral("Continue"));
        // Showing the summary does not yet tell the owner. The finish callback runs only when the
        // user confirms, here with Return on the view.
        QVERIFY(!finished);
        pressReturn(&view);
        QCOMPARE(finished, std::optional<Summary>(Summary {2, 1, 1, 2, 0}));
        // The three names are the group "Work" and the connections A and B; nothing is stored for
        // the skipped entries.
        QCOMPARE(store.storedNames().size(), 3);
    }

    void bulkImportNothingImported_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QString>("message");
        // This message is for a file in which the driver is the reason for every skip. One SSH
        // entry among them, or no entry at all, gives the general message instead.
        const QString unsupported = QStringLiteral(
            "No PostgreSQL, MySQL, SQL Server or SQLite connections found — those are what "
            "Vantorel imports for now.");
        const QString nothing = QStringLiteral("No connections could be imported from this file.");
        QTest::newRow("only other drivers")
            << QJsonArray {entry(QStringLiteral("Redis"), QStringLiteral("a")),
                           entry(QStringLiteral("MongoDB"), QStringLiteral("b"))}
            << unsupported;
        QTest::newRow("other drivers and SSH")
            << QJsonArray {entry(QStringLiteral("Redis"), QStringLiteral("a")),
                           entry(QStringLiteral("PostgreSQL"), QStringLiteral("b"), true)}
            << nothing;
        QTest::newRow("no connection") << QJsonArray() << nothing;
    }

    void bulkImportNothingImported()
    {
        QFETCH(QJsonArray, list);
        QFETCH(QString, message);
        test::LockableStore store;
        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Done"), [] {}, [](const Summary &) {}, true);
        view.show();
        view.handleDrop({writeExport(store.dir, list, QString())});
        QSignalSpy ended(&view, &TablePlusBulkImportView::importEnded);
        view.runImport();
        QVERIFY(ended.wait(20000));
        // An import that runs to its end but takes nothing is shown as an error, so there is no
        // summary and no headline.
        QCOMPARE(view.importError(), std::optional<QString>(message));
        QVERIFY(!view.importSummary());
        QVERIFY(!view.headlineLabel()->isVisible());
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it. It
// holds the meta-object through which Qt Test finds the slots.
VANTOREL_WIDGET_TEST_MAIN(TestConnectionSheets)
#include "tst_connection_sheets.moc"
