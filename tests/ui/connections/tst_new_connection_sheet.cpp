/*
 * Drives the new-connection sheet the way a user does, with clicks and key strokes, and checks
 * what it shows, what its form holds and what reaches the store. A test builds a Sheet helper,
 * which owns a lockable store, the sheet over it and a count of close requests. In create mode an
 * engine has to be picked before the fields are touched, because the pane that holds them does not
 * exist until then. Connection tests, saves and imports finish later, so their results are awaited
 * with the QTRY macros, while effects due at once are compared directly. Secrets go to an
 * in-memory keychain that is renewed around each test.
 */
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/DemoConnection.h"
#include "core/store/KeychainStore.h"
#include "fixtures/LockableStore.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "ui/connections/ConnectionFormFields.h"
#include "ui/connections/ConnectionFormPane.h"
#include "ui/connections/DriverPickerView.h"
#include "ui/connections/GroupEditSheet.h"
#include "ui/connections/ImportFromURLSheet.h"
#include "ui/connections/NewConnectionSheet.h"
#include "ui/connections/SQLiteEncryptionForm.h"
#include "ui/connections/TablePlusBulkImportView.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/StyledButton.h"
#include "ui/kit/TestConnectionButton.h"

#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using Status = ConnectionForm::TestStatus;

namespace {

// A sheet over a store, counting how often it asked to be closed.
struct Sheet
{
    // Declared before the sheet on purpose: members are destroyed in reverse order, so the sheet
    // goes first, while the store whose context it was given still exists.
    test::LockableStore store;
    int dismissals = 0;
    // Held by pointer so that makeSheet() can put a sheet in another mode over the same store.
    std::unique_ptr<NewConnectionSheet> sheet;

    explicit Sheet(const ConnectionFormMode &mode = ConnectionFormMode::create())
    {
        makeSheet(mode);
    }
    void makeSheet(const ConnectionFormMode &mode)
    {
        // The callback counts and does not close anything, so a test can go on reading the sheet
        // and its form after a dismissal. It captures this, so a Sheet must stay at one address
        // while its window lives. On a second call the new sheet is built first, and the
        // assignment then destroys the old one.
        sheet = std::make_unique<NewConnectionSheet>(store.context(), mode, nullptr,
                                                     [this] { ++dismissals; });
        // Many checks use isVisible(), which is false for every child of a window that has not
        // been shown.
        sheet->show();
    }
    ConnectionForm &form() { return *sheet->form(); }
    // Dereferences the pane, so in create mode choose() has to come first.
    ConnectionFormFields &fields() { return *sheet->pane()->fields(); }
    void choose(DatabaseEngine engine)
    {
        // Clicks the card instead of setting the engine on the form, so the picker's own route to
        // the form is part of what is tested. An engine without a card clicks nothing, and the
        // next check then fails.
        for (DriverCard *card : sheet->picker()->cards()) {
            if (card->engine() == engine)
                QTest::mouseClick(card, Qt::LeftButton);
        }
    }
    void type(KitField *field, const QString &text)
    {
        // Selecting first makes the typed text replace what the field already holds. Without it
        // the keys would be added to a value that is already there, and fillPostgres() could not
        // be used on a form with text in it.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
    }
    void fillPostgres()
    {
        // Name, host, database and user are all a PostgreSQL form needs before it can be saved or
        // tested; the port keeps the form's own value and the password stays blank.
        choose(DatabaseEngine::postgres);
        type(fields().nameField(), QStringLiteral("prod"));
        type(fields().hostField(), QStringLiteral("127.0.0.1"));
        type(fields().databaseField(), QStringLiteral("app"));
        type(fields().userField(), QStringLiteral("me"));
    }
    // Starts a test of a PostgreSQL form against a listener.
    void testAgainst(const QTcpServer &server)
    {
        // The server must already be listening, since serverPort() is 0 before that. Port and SSL
        // mode are set on the values after the fields are filled, and the click only starts the
        // test: the caller has to wait for whatever it wants to see next.
        fillPostgres();
        form().values()->setPort(server.serverPort());
        form().values()->setSslMode(SSLMode::disable);
        sheet->testButton()->click();
    }
    // The row may be missing altogether as well as hidden, and both count as not shown.
    bool statusShown() const { return sheet->statusRow() && sheet->statusRow()->isVisible(); }
};

Connection *stored(test::LockableStore &store)
{
    // Saved before it is returned, so edit mode opens a connection that is already in the store.
    // It is a SQL Server one because stepsAndHeaders() looks for that engine's name in the
    // subtitle.
    auto *c = new Connection(QStringLiteral("stored"), DatabaseEngine::sqlserver,
                             QStringLiteral("db"), 1433, QStringLiteral("app"),
                             QStringLiteral("me"), SSLMode::require, false, QString());
    store.context().insert(c);
    store.context().save();
    return c;
}

} // namespace

// QtTest runs init() and cleanup() around each test, and around each row of a test with data. The
// temporary folder, however, is shared by the whole run, so tests that write into it use file
// names of their own.
class TestNewConnectionSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // A new backend for each test keeps secrets saved by one from showing up in the next, and
    // keeps the tests away from the user's real keychain.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void stepsAndHeaders()
    {
        Sheet s;
        // Searches by type alone, so this relies on the first stacked widget found being the one
        // that switches between picker and form.
        auto *pages = s.sheet->findChild<QStackedWidget *>();
        QCOMPARE(pages->currentWidget(), s.sheet->picker());
        // The pane is built when an engine is chosen, not hidden beforehand, which is why the
        // pointer itself is checked.
        QVERIFY(!s.sheet->pane());
        s.choose(DatabaseEngine::mysql);
        QCOMPARE(pages->currentWidget(), s.sheet->pane());
        QCOMPARE(s.sheet->pane()->titleLabel()->text(), QStringLiteral("New MySQL connection"));
        QVERIFY(s.sheet->chooseDifferentButton()->isVisible());
        QVERIFY(s.sheet->importURLButton()->isVisible());
        QCOMPARE(s.sheet->primaryButton()->title(), QStringLiteral("Add"));
        QTest::mouseClick(s.sheet->chooseDifferentButton(), Qt::LeftButton);
        QCOMPARE(pages->currentWidget(), s.sheet->picker());
        s.choose(DatabaseEngine::sqlite);
        QVERIFY(s.fields().fileBlock()->isVisible());
        // Import from a URL is offered for MySQL but not for SQLite or SQL Server. Going back and
        // choosing again has to update the button each time, so the three engines are run through
        // one sheet.
        QVERIFY(!s.sheet->importURLButton()->isVisible());
        QCOMPARE(s.sheet->pane()->subtitleLabel()->text(),
                 QStringLiteral("Choose a SQLite database file to open."));
        s.sheet->chooseDifferentButton()->click();
        s.choose(DatabaseEngine::sqlserver);
        QVERIFY(!s.sheet->importURLButton()->isVisible());
        QVERIFY(s.sheet->chooseDifferentButton()->isVisible());

        Sheet edit;
        // The helper first opens a create sheet, because its store must exist before stored() can
        // put a connection into it. The second makeSheet() then replaces that sheet.
        edit.makeSheet(ConnectionFormMode::edit(stored(edit.store)));
        QCOMPARE(edit.sheet->findChild<QStackedWidget *>()->currentWidget(), edit.sheet->pane());
        QCOMPARE(edit.sheet->pane()->titleLabel()->text(), QStringLiteral("Edit connection"));
        QCOMPARE(edit.sheet->pane()->subtitleLabel()->text(),
                 QStringLiteral("Update this Microsoft SQL Server connection's details."));
        // When editing, there is no way back to the picker: the button is not created at all, so
        // the check is for null and not for hidden.
        QVERIFY(!edit.sheet->chooseDifferentButton());
        QCOMPARE(edit.fields().passwordField()->lineEdit()->placeholderText(),
                 QStringLiteral("Unchanged if blank"));
        QCOMPARE(edit.sheet->primaryButton()->title(), QStringLiteral("Save"));
        // Saveable without retyping the stored password.
        QVERIFY(edit.sheet->primaryButton()->isEnabled());
    }

    void buttonsNameTheMissingRule()
    {
        Sheet s;
        s.choose(DatabaseEngine::postgres);
        QVERIFY(!s.sheet->primaryButton()->isEnabled());
        QVERIFY(s.sheet->testButton()->isDisabled());
        // Several rules are unmet on a fresh form, and the tooltip names one of them: the missing
        // name comes before the empty fields further down.
        QCOMPARE(s.sheet->primaryButton()->toolTip(),
                 QStringLiteral("Enter a name for the connection."));
        s.fillPostgres();
        QVERIFY(s.sheet->primaryButton()->isEnabled());
        QVERIFY(!s.sheet->testButton()->isDisabled());
        QVERIFY(s.sheet->primaryButton()->toolTip().isEmpty());
        // Text that is no number is refused, not read as the last good port.
        KitPortField *port = s.fields().portField();
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), QStringLiteral("54x"));
        // The other fields are filled in by now, so the port is the one rule left broken, and the
        // tooltip must have moved from the name to the port.
        QVERIFY(!s.sheet->primaryButton()->isEnabled());
        QCOMPARE(s.sheet->testButton()->toolTip(),
                 QStringLiteral("The port must be between 1 and 65535."));
        // Return does nothing while saving is not allowed.
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        // Holds at once when no save began. If Return had started one, this waits for it to end,
        // so the store is read after the write and not before it.
        QTRY_VERIFY(!s.form().isSaving());
        QCOMPARE(s.store.storedNames(), QStringList());
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), QStringLiteral("5432"));
        QVERIFY(s.sheet->primaryButton()->isEnabled());
        // The same key on the same sheet now saves, which shows that the earlier press was stopped
        // by the bad port and not by a key that is not handled.
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        QTRY_COMPARE(s.dismissals, 1);
        QCOMPARE(s.store.storedNames(), QStringList({"c:prod"}));
    }

    void longFormKeepsItsButtonsInSight()
    {
        Sheet s;
        s.choose(DatabaseEngine::sqlite);
        // Turning encryption on and opening its advanced part gives the form more rows than the
        // sheet has height for, which is the case this test needs.
        SQLiteEncryptionForm *encryption = s.fields().encryptionForm();
        QVERIFY(encryption);
        encryption->enabledSwitch()->click();
        encryption->advancedToggle()->click();
        QVERIFY(encryption->advancedToggle()->isChecked());
        QVERIFY(QTest::qWaitForWindowExposed(s.sheet.get()));
        // Taller than the sheet: the fields scroll, the buttons stay inside the sheet.
        QScrollArea *scroll = s.sheet->pane()->scrollArea();
        // A scroll bar maximum above 0 means the content is taller than the visible part. It is
        // retried because the layout settles some events after the clicks; without this check the
        // test could pass on a form that fits anyway.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        const QRect sheet = s.sheet->rect();
        for (QWidget *button : {static_cast<QWidget *>(s.sheet->primaryButton()),
                                static_cast<QWidget *>(s.sheet->testButton())}) {
            QVERIFY(button->isVisible());
            // Brings the button into the sheet's coordinates, where the sheet's own rectangle
            // starts at 0,0, so the two can be compared. On failure the message gives position and
            // size, as in "20,610 90x32".
            const QRect at(button->mapTo(s.sheet.get(), QPoint(0, 0)), button->size());
            QVERIFY2(sheet.contains(at),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(at.width())
                                    .arg(at.height())));
            // Lying inside the sheet is not enough: a button within the scroll area could be there
            // now and move away once the user scrolls.
            QVERIFY(!scroll->isAncestorOf(button));
        }
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(s.sheet->primaryButton()->isVisible());
    }

    void refusedPortSaysWhyUnderTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("not a number") << QStringLiteral("54x") << true;
        QTest::newRow("zero") << QStringLiteral("0") << true;
        // 70000 is also more than 16 bits can hold. Cut down to 16 bits it would become 70000 -
        // 65536 = 4464, a port that looks valid, so this row catches a check made after such a
        // cut.
        QTest::newRow("too large") << QStringLiteral("70000") << true;
        QTest::newRow("in range") << QStringLiteral("6543") << false;
    }

    void refusedPortSaysWhyUnderTheField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        Sheet s;
        // With the name still empty the port says why already, not only once it is the last
        // rule unmet.
        s.choose(DatabaseEngine::postgres);
        KitPortField *port = s.fields().portField();
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), typed);
        QLabel *reason = s.fields().portReason();
        QCOMPARE(reason->isVisible(), refused);
        if (refused) {
            QCOMPARE(reason->text(), QStringLiteral("The port must be between 1 and 65535."));
            // QRect::bottom() is top + height - 1. For a field at y 100 with height 30 it is 129,
            // so a reason that starts at 129 or lower on the screen passes.
            const QRect field(port->mapTo(s.sheet.get(), QPoint(0, 0)), port->size());
            QVERIFY(reason->mapTo(s.sheet.get(), QPoint(0, 0)).y() >= field.bottom());
        }
        // Typed one by one instead of through fillPostgres(), which would click the engine card
        // again; here the port typed above has to be the one still under test.
        s.type(s.fields().nameField(), QStringLiteral("prod"));
        s.type(s.fields().hostField(), QStringLiteral("127.0.0.1"));
        s.type(s.fields().databaseField(), QStringLiteral("app"));
        s.type(s.fields().userField(), QStringLiteral("me"));
        // With all the rest filled in, the port alone decides whether the button is enabled.
        QCOMPARE(s.sheet->primaryButton()->isEnabled(), !refused);
        // Runs for the accepted row too: a good port must clear the reason where there was one and
        // must not bring one up where there was none.
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), QStringLiteral("5432"));
        QVERIFY(!reason->isVisible());
    }

    void escapeAndCloseDismiss()
    {
        Sheet s;
        // Escape has to work on the picker page already, before any form exists. The count then
        // goes up by one for each way out: Escape, the close button, and Cancel on the form page.
        QTest::keyClick(s.sheet.get(), Qt::Key_Escape);
        QCOMPARE(s.dismissals, 1);
        QCOMPARE(s.sheet->closeButton()->toolTip(), QStringLiteral("Close"));
        s.sheet->closeButton()->click();
        QCOMPARE(s.dismissals, 2);
        s.choose(DatabaseEngine::postgres);
        s.sheet->cancelButton()->click();
        QCOMPARE(s.dismissals, 3);
    }

    void statusRowFollowsTheTest()
    {
        const QString path = m_dir.filePath(QStringLiteral("plain.db"));
        QVERIFY(test::makeSQLiteFile(path, {QStringLiteral("CREATE TABLE t (x)")}));
        Sheet s;
        s.choose(DatabaseEngine::sqlite);
        QVERIFY(!s.statusShown());
        s.type(s.fields().nameField(), QStringLiteral("file"));
        // Set on the values, as the file panel would otherwise have to be answered.
        s.form().values()->setFilePath(path);
        s.sheet->testButton()->click();
        QTRY_COMPARE(s.form().testStatus().kind, Status::Kind::success);
        QVERIFY(s.statusShown());
        QCOMPARE(s.sheet->statusLabel()->text(), QStringLiteral("Connection works"));
        // A new name has no bearing on whether the file opens, so the result stays. The path below
        // does, and changing it must remove a success that was earned by another file.
        s.type(s.fields().nameField(), QStringLiteral("renamed"));
        QVERIFY(s.statusShown());
        // Nothing exists under "plain.db.missing", so the test started next has to fail, and the
        // row then shows the form's own failure text.
        s.form().values()->setFilePath(path + QStringLiteral(".missing"));
        QVERIFY(!s.statusShown());
        s.sheet->testButton()->click();
        QTRY_COMPARE(s.form().testStatus().kind, Status::Kind::failure);
        QCOMPARE(s.sheet->statusLabel()->text(), s.form().testStatus().text);
        QVERIFY(!s.sheet->statusLabel()->text().isEmpty());
    }

    void cancellingATestEmptiesTheRow()
    {
        // Listens without ever answering. The system completes the TCP connection, but no reply
        // follows, so the connection test stays running for as long as this test needs.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Sheet s;
        s.testAgainst(silent);
        QVERIFY(s.statusShown());
        QCOMPARE(s.sheet->statusLabel()->text(), QStringLiteral("Testing connection…"));
        QVERIFY(s.sheet->cancelTestButton()->isVisible());
        QVERIFY(s.sheet->testButton()->isDisabled());
        // Waits until the client has really connected, so that the cancel below hits a test in the
        // middle of its network work and not one still about to start.
        QTRY_VERIFY(silent.hasPendingConnections());
        s.sheet->cancelTestButton()->click();
        QVERIFY(!s.statusShown());
        QVERIFY(!s.sheet->testButton()->isDisabled());
        // The row empties at the click, while the attempt behind it may take longer to unwind. The
        // row is looked at once more after the last attempt has ended, because a late result must
        // not fill it again.
        QTRY_COMPARE_WITH_TIMEOUT(s.form().runningTestAttempts(), 0, 10000);
        QVERIFY(!s.statusShown());
    }

    void sampleDatabase()
    {
        Sheet missing;
        // This path is global to the process, so it is set back at the end of the test. The file
        // named here is not created, which makes adding the sample fail.
        DemoConnection::setResourcePathForTesting(m_dir.filePath(QStringLiteral("nothing.db")));
        missing.sheet->picker()->demoButton()->click();
        QTRY_VERIFY(missing.sheet->saveAlert());
        QMessageBox *alert = missing.sheet->saveAlert();
        QCOMPARE(alert->text(), QStringLiteral("Could not save connection"));
        const QString message = alert->informativeText();
        QVERIFY(!message.isEmpty());
        QCOMPARE(missing.form().saveError(), std::optional<QString>(message));
        QCOMPARE(missing.dismissals, 0);
        QCOMPARE(missing.form().step(), ConnectionForm::Step::pickDriver);
        QPushButton *copy = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == u"Copy details")
                copy = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(copy);
        // Copying also closes the alert, and closing it clears the form's error, which the two
        // checks after the clipboard one confirm.
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), message);
        QTRY_VERIFY(!missing.sheet->saveAlert());
        QVERIFY(!missing.form().saveError());

        const QString resource = m_dir.filePath(QStringLiteral("sample.db"));
        QVERIFY(test::makeSQLiteFile(resource, {QStringLiteral("CREATE TABLE t (x)")}));
        DemoConnection::setResourcePathForTesting(resource);
        Sheet s;
        // Must exist before the click: the sheet posts its notification during the click itself,
        // and a spy does not see signals sent before it was made.
        QSignalSpy posted(&AppNotifications::instance(), &AppNotifications::posted);
        s.sheet->picker()->demoButton()->click();
        QCOMPARE(s.dismissals, 1);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().at(0).toString(), WorkspaceNotification::openConnection);
        const QUuid id
            = posted.first().at(1).toMap().value(WorkspaceNotification::objectKey).toUuid();
        const QList<Connection *> all = s.store.context().fetch<Connection>();
        QCOMPARE(all.size(), 1);
        // The notification carries just an id, so it is compared with the one stored connection to
        // show that the workspace is told to open exactly that one.
        QCOMPARE(id, all.first()->id());
        DemoConnection::setResourcePathForTesting(QString());
    }

    void newGroupIsSelectedAtOnce()
    {
        Sheet s;
        s.choose(DatabaseEngine::postgres);
        s.sheet->showNewGroupSheet();
        QVERIFY(s.sheet->groupSheet());
        QTest::keyClicks(s.sheet->groupSheet()->nameEdit(), QStringLiteral("team"));
        s.sheet->groupSheet()->save();
        const QList<ConnectionGroup *> groups = s.store.context().fetch<ConnectionGroup>();
        QCOMPARE(groups.size(), 1);
        // Checked in the values and again in the select, since a group made after the form was
        // built also has to appear among the select's options.
        QCOMPARE(s.form().values()->selectedGroupID(), std::optional<QUuid>(groups.first()->id()));
        QCOMPARE(s.fields().groupSelect()->selection().toUuid(), groups.first()->id());
    }

    void tablePlusCancelReturnsToThePicker()
    {
        Sheet s;
        s.sheet->showTablePlusImport();
        QVERIFY(s.sheet->tablePlusSheet());
        QCOMPARE(s.sheet->tablePlusSheet()->width(), NewConnectionSheet::kWidth);
        // Going back closes the import alone: no dismissal is counted and the form is still at its
        // first step. Finishing an import, tested further down, closes both.
        s.sheet->tablePlusView()->backButton()->click();
        QTRY_VERIFY(!s.sheet->tablePlusSheet());
        QCOMPARE(s.dismissals, 0);
        QCOMPARE(s.form().step(), ConnectionForm::Step::pickDriver);
    }

    void sshKeyChooser()
    {
        Sheet s;
        s.choose(DatabaseEngine::postgres);
        // The panel is a replaceable function, and an empty optional stands for a cancelled one.
        // Cancelling must leave both the path and the bookmark unset.
        s.sheet->setKeyPanel([](QWidget *) { return std::optional<QString>(); });
        s.sheet->chooseSSHKey();
        QVERIFY(s.form().values()->sshKeyPath().isEmpty());
        QVERIFY(!s.form().sshKeyBookmark());
        const QString hidden = m_dir.filePath(QStringLiteral(".id_hidden"));
        s.sheet->setKeyPanel([hidden](QWidget *) { return std::optional<QString>(hidden); });
        s.sheet->chooseSSHKey();
        QCOMPARE(s.form().values()->sshKeyPath(), hidden);
        // The bookmark is the path as bytes in the file system's encoding, stored next to the
        // readable path. No file is created under this name, so the chooser takes over what the
        // panel returns without needing it to exist.
        QCOMPARE(s.form().sshKeyBookmark(), std::optional<QByteArray>(QFile::encodeName(hidden)));
    }

    void tablePlusFinishClosesBoth()
    {
        Sheet s;
        const QString file = s.store.dir.filePath(QStringLiteral("all.tableplusconnection"));
        {
            // The inner block closes the file at its end, so all bytes are on disk before the
            // import view reads it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QJsonArray list {
                QJsonObject {{QStringLiteral("Driver"), QStringLiteral("PostgreSQL")},
                             {QStringLiteral("ConnectionName"), QStringLiteral("tp")},
                             {QStringLiteral("DatabaseHost"), QStringLiteral("h")},
                             {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
                             {QStringLiteral("DatabasePassword"), QStringLiteral("secret")},
                             {QStringLiteral("isOverSSH"), false}}};
            // Sealed with "pw", the same password that is entered in the view below; the two have
            // to match or the import cannot decrypt the list.
            out.write(test::sealRNCryptorV3(QJsonDocument(list).toJson(), QStringLiteral("pw")));
        }
        s.sheet->showTablePlusImport();
        TablePlusBulkImportView *view = s.sheet->tablePlusView();
        view->setFilePanel([file](QWidget *) { return std::optional<QString>(file); });
        view->chooseFile();
        view->passwordField()->setText(QStringLiteral("pw"));
        view->runImport();
        QTRY_VERIFY_WITH_TIMEOUT(!view->importBusy(), 10000);
        // Not being busy also holds after a failure, so the summary is what proves success. If
        // there is none, the message shows the import error, or the chosen file when no error was
        // set.
        QVERIFY2(view->importSummary(),
                 qPrintable(view->importError().value_or(view->importFile())));
        view->finishButton()->click();
        QCOMPARE(s.dismissals, 1);
        QTRY_VERIFY(!s.sheet->tablePlusSheet());
        QCOMPARE(s.store.storedNames(), QStringList({"c:tp"}));
    }

    void urlImportFillsTheForm()
    {
        Sheet s;
        // Starts from a filled PostgreSQL form so that the import has something to overwrite: the
        // engine, the host and the title all have to change.
        s.fillPostgres();
        s.sheet->showImportSheet();
        QVERIFY(s.sheet->importSheet());
        QTest::keyClicks(s.sheet->importSheet()->urlField(),
                         QStringLiteral("mysql://root@db.example/shop"));
        s.sheet->importSheet()->importURL();
        QCOMPARE(s.form().values()->engine(), DatabaseEngine::mysql);
        QCOMPARE(s.fields().hostField()->text(), QStringLiteral("db.example"));
        QCOMPARE(s.sheet->pane()->titleLabel()->text(), QStringLiteral("New MySQL connection"));
        QVERIFY(s.sheet->importURLButton()->isVisible());
    }

    // A failed save keeps the sheet open with every value and shows why; closing the alert
    // clears it, and a second press after the cause is gone saves one connection.
    void failedSaveShowsTheAlert()
    {
        Sheet s;
        s.fillPostgres();
        // Held before the click so that the save cannot write to the store while the form itself
        // is valid.
        s.store.holdWriteLock();
        s.sheet->primaryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(s.sheet->saveAlert(), 10000);
        QCOMPARE(s.sheet->saveAlert()->informativeText(), *s.form().saveError());
        QCOMPARE(s.dismissals, 0);
        QCOMPARE(s.fields().nameField()->text(), QStringLiteral("prod"));
        QVERIFY(s.sheet->pane()->isEnabled());
        // Closes the alert as Escape would. The lock is released after this, so the error is
        // cleared by closing the alert and not by a save that worked.
        s.sheet->saveAlert()->reject();
        QTRY_VERIFY(!s.form().saveError());
        s.store.release();
        s.sheet->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.dismissals, 1, 10000);
        // One name, not two: the failed attempt must leave nothing pending that the second save
        // would write along with its own connection.
        QCOMPARE(s.store.storedNames(), QStringList({"c:prod"}));
    }

    void closingStopsARunningTest()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Sheet s;
        s.testAgainst(silent);
        QTRY_VERIFY(silent.hasPendingConnections());
        s.sheet->cancelButton()->click();
        QCOMPARE(s.dismissals, 1);
        // Closing resets the status at once. It is read again after the attempt has ended, since a
        // result that arrives late must not replace idle. The form can still be read because the
        // close callback leaves the sheet alive.
        QCOMPARE(s.form().testStatus(), Status::idle());
        QTRY_COMPARE_WITH_TIMEOUT(s.form().runningTestAttempts(), 0, 10000);
        QCOMPARE(s.form().testStatus(), Status::idle());
    }

    void editingAnSQLiteConnectionShowsItsFile()
    {
        Sheet s;
        auto *c = new Connection(QStringLiteral("vault"), DatabaseEngine::sqlite, QString(), 0,
                                 QString(), QString(), SSLMode::prefer, false,
                                 QStringLiteral("/data/vault.db"));
        c->setSqliteEncrypted(true);
        s.store.context().insert(c);
        s.store.context().save();
        s.makeSheet(ConnectionFormMode::edit(c));
        QVERIFY(s.fields().fileBlock()->isVisible());
        QVERIFY(!s.fields().networkBlock()->isVisible());
        QCOMPARE(s.sheet->pane()->subtitleLabel()->text(),
                 QStringLiteral("Update this SQLite connection's details."));
        QCOMPARE(s.fields().nameField()->text(), QStringLiteral("vault"));
        // A blank passphrase keeps the stored one: the form can be saved as it is.
        QVERIFY(s.sheet->primaryButton()->isEnabled());
        // Hiding and showing again must not reload the stored connection over what the user has
        // typed.
        s.sheet->hide();
        s.type(s.fields().nameField(), QStringLiteral("typed"));
        s.sheet->show();
        QCOMPARE(s.fields().nameField()->text(), QStringLiteral("typed"));
    }
};

// Supplies the main function. The .moc include after it is needed because a class with Q_OBJECT is
// declared in a .cpp file, so its generated code has to be compiled here.
VANTOREL_WIDGET_TEST_MAIN(TestNewConnectionSheet)
#include "tst_new_connection_sheet.moc"
