// The sheets of the connections home with their real presenter: every way out of each one
// closes it on screen, and the home takes the keyboard again.
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionsHome.h"
#include "core/store/ConnectionGroup.h"
#include "ui/connections/ConnectionFormFields.h"
#include "ui/connections/ConnectionFormPane.h"
#include "ui/connections/ContentView.h"
#include "ui/connections/DriverPickerView.h"
#include "ui/connections/GroupEditSheet.h"
#include "ui/connections/NewConnectionSheet.h"
#include "ui/connections/TablePlusBulkImportView.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/StyledButton.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;

namespace {

// The dialogs still on screen, by title.
QStringList visibleDialogs()
{
    QStringList shown;
    // This looks at every top-level widget of the application, not only at children of the home.
    // Returning titles instead of a count makes a failed comparison name the dialog that stayed
    // open.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) && widget->isVisible())
            shown.append(widget->windowTitle());
    }
    return shown;
}

// Selecting everything first makes the typed text replace what the field holds, which matters for
// the edit sheet with its filled-in name. Real key events are sent, so the field reacts as it does
// to a user.
void type(KitField *field, const QString &text)
{
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
}

// A bulk-import file holding one PostgreSQL connection, sealed with the password "pw".
QString writeExport(const QTemporaryDir &dir)
{
    const QJsonArray list {QJsonObject {
        {QStringLiteral("Name"), QStringLiteral("Imported")},
        {QStringLiteral("Connections"),
         QJsonArray {QJsonObject {{QStringLiteral("Driver"), QStringLiteral("PostgreSQL")},
                                  {QStringLiteral("ConnectionName"), QStringLiteral("imported")},
                                  {QStringLiteral("DatabaseHost"), QStringLiteral("db.internal")},
                                  {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
                                  {QStringLiteral("DatabasePassword"), QStringLiteral("pw")},
                                  {QStringLiteral("isOverSSH"), false}}}}}};
    const QString path = dir.filePath(QStringLiteral("export.tableplusconnection"));
    QFile file(path);
    // If the file can't be created the path comes back empty, and the caller's check on
    // handleDrop() is where that is meant to surface.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(test::sealRNCryptorV3(QJsonDocument(list).toJson(), QStringLiteral("pw")));
    return path;
}

// The home of one window over a store file and the in-memory keychain, shown and active.
struct HomeFixture : test::ConnectionsHomeFixture
{
    std::unique_ptr<ContentView> view;
    // The one connection present at the start. The edit sheet opens on it, and its name is what
    // the unchanged rows expect to find.
    Connection *stored = nullptr;

    HomeFixture()
    {
        // The connection is added before the view is built, so the home has it from the beginning.
        stored = add(QStringLiteral("stored"));
        view = std::make_unique<ContentView>(context, hub, defaults, launcher());
        view->resize(1100, 800);
        view->show();
    }
    // The view was built on the context, hub and defaults of the base fixture, so it has to be
    // destroyed before them.
    ~HomeFixture() { view.reset(); }

    ConnectionsHome &home() const { return view->home(); }
    QStringList names() const
    {
        QStringList listed;
        for (const Connection *connection : home().connections())
            listed.append(connection->name());
        // Sorting makes the comparison independent of the order in which the home lists its
        // connections.
        listed.sort();
        return listed;
    }
    // Opens the sheet and answers it, as a user opens it from the home.
    QDialog *open(const QString &sheet)
    {
        // A sheet is opened by changing the state of the home, and the view answers that change by
        // presenting it. The pointer is read back at once, so the sheet has to exist by the time
        // the setter returns. Any name other than "new" or "edit" opens the sheet for creating a
        // group.
        if (sheet == u"new") {
            home().setShowingNewConnection(true);
            return view->newConnectionSheet();
        }
        if (sheet == u"edit") {
            home().setEditingConnection(stored);
            return view->editSheet();
        }
        home().setGroupSheet(GroupEditMode::create());
        return view->groupSheet();
    }
    static void choosePostgres(NewConnectionSheet *sheet)
    {
        // The engine is chosen by clicking its card, so the sheet moves on to the form the way it
        // does for a user.
        for (DriverCard *card : sheet->picker()->cards()) {
            if (card->engine() == DatabaseEngine::postgres)
                QTest::mouseClick(card, Qt::LeftButton);
        }
    }
    // The sheet's own way out, as the user takes it.
    void leave(QDialog *dialog, const QString &way)
    {
        // Exactly one of these is set for the sheets used here: "new" and "edit" are both a
        // NewConnectionSheet, "group" is a GroupEditSheet. The branches below depend on their
        // order. Ways shared by several sheets come first, then a group sheet can only mean
        // Create, and what is left after Done is Add or Save.
        auto *connectionSheet = qobject_cast<NewConnectionSheet *>(dialog);
        auto *groupSheet = qobject_cast<GroupEditSheet *>(dialog);
        if (way == u"Escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (way == u"window close") {
            dialog->close();
        } else if (way == u"close button") {
            connectionSheet->closeButton()->click();
        } else if (way == u"Cancel" && groupSheet) {
            groupSheet->cancelButton()->click();
        } else if (way == u"Cancel") {
            // A new sheet starts at the driver step, so an engine is picked first to reach the
            // form and its Cancel button. The edit sheet skips this.
            if (connectionSheet->form()->step() == ConnectionForm::Step::pickDriver)
                choosePostgres(connectionSheet);
            connectionSheet->cancelButton()->click();
        } else if (groupSheet) {
            type(groupSheet->nameField(), QStringLiteral("Team"));
            groupSheet->primaryButton()->click();
        } else if (way == u"Done") {
            finishBulkImport(connectionSheet);
        } else {
            saveConnection(connectionSheet);
        }
    }
    void saveConnection(NewConnectionSheet *sheet)
    {
        // Only a new connection needs its host, database and user typed in; an edited one keeps
        // the stored values. Both get the name "added", so adding leaves "added" and "stored"
        // while editing turns "stored" into "added".
        if (sheet->form()->step() == ConnectionForm::Step::pickDriver) {
            choosePostgres(sheet);
            ConnectionFormFields *fields = sheet->pane()->fields();
            type(fields->hostField(), QStringLiteral("127.0.0.1"));
            type(fields->databaseField(), QStringLiteral("app"));
            type(fields->userField(), QStringLiteral("me"));
        }
        type(sheet->pane()->fields()->nameField(), QStringLiteral("added"));
        // A click on a disabled button does nothing, so without this check an incomplete form
        // would only show up later as a sheet that never closed.
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
    }
    void finishBulkImport(NewConnectionSheet *sheet)
    {
        // The import view is asked for only after the sheet has been told to show it.
        sheet->showTablePlusImport();
        TablePlusBulkImportView *importer = sheet->tablePlusView();
        QVERIFY(importer);
        QVERIFY(importer->handleDrop({writeExport(dir)}));
        importer->passwordField()->setText(QStringLiteral("pw"));
        // The spy has to be in place before the click, since it records only what is emitted after
        // it was attached.
        QSignalSpy ended(importer, &TablePlusBulkImportView::importEnded);
        importer->importButton()->click();
        QVERIFY(ended.wait(20000));
        // The summary must be there before Return is pressed, because the key is meant to finish a
        // completed import and not to start one.
        QVERIFY(importer->importSummary());
        QTest::keyClick(importer, Qt::Key_Return);
    }
};

} // namespace

class ConnectionsHomeSheetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Gives 15 rows: three sheets with three ways out each make 9, the close button adds 2, and
    // the ways that save something add 4. The group sheet has no close button row, and leave()
    // would have no button to click for it. The expected names are listed in sorted order, as
    // names() returns them.
    void everyWayOutClosesTheSheet_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("namesAfter");
        const QStringList unchanged {QStringLiteral("stored")};
        for (const char *sheet : {"new", "edit", "group"}) {
            for (const char *way : {"Cancel", "Escape", "window close"})
                QTest::addRow("%s sheet, %s", sheet, way)
                    << QString::fromLatin1(sheet) << QString::fromLatin1(way) << unchanged;
        }
        for (const char *sheet : {"new", "edit"})
            QTest::addRow("%s sheet, close button", sheet)
                << QString::fromLatin1(sheet) << QStringLiteral("close button") << unchanged;
        QTest::newRow("new sheet, Add")
            << QStringLiteral("new") << QStringLiteral("Add") << QStringList {"added", "stored"};
        QTest::newRow("edit sheet, Save")
            << QStringLiteral("edit") << QStringLiteral("Save") << QStringList {"added"};
        // Creating a group leaves the connections as they were, so the test checks the number of
        // groups separately for this row.
        QTest::newRow("group sheet, Create")
            << QStringLiteral("group") << QStringLiteral("Create") << unchanged;
        QTest::newRow("new sheet, bulk import Done")
            << QStringLiteral("new") << QStringLiteral("Done")
            << QStringList {"imported", "stored"};
    }

    void everyWayOutClosesTheSheet()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, way);
        QFETCH(QStringList, namesAfter);
        HomeFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        // The window is made active before the sheet opens, so that the later check for getting
        // the keyboard back starts from a known state.
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        // The sheet may be deleted once it closes, and a QPointer then becomes null where a plain
        // pointer would dangle.
        const QPointer<QDialog> dialog = f.open(sheet);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());
        // The spy keeps its count even if the dialog is deleted. Exactly one signal is expected,
        // so a way out that finishes the sheet twice fails as well.
        QSignalSpy finished(dialog.data(), &QDialog::finished);

        f.leave(dialog, way);
        QTRY_COMPARE_WITH_TIMEOUT(visibleDialogs(), QStringList(), 20000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // All three states are checked whichever sheet was open. One left set would mean the home
        // still believes a sheet is showing although none is on screen.
        QVERIFY(!f.home().showingNewConnection());
        QVERIFY(!f.home().editingConnection());
        QVERIFY(!f.home().groupSheet());
        // The list is polled because a saved or imported connection may reach the home a little
        // after the sheet has closed.
        QTRY_COMPARE(f.names(), namesAfter);
        if (way == u"Create")
            QCOMPARE(f.home().groups().size(), 1);
        // The window takes keys again: no sheet blocks it, so Ctrl+N through the platform
        // reaches the home.
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTest::keyClick(f.view->windowHandle(), Qt::Key_N, Qt::ControlModifier);
        // Every row ends by opening the new-connection sheet, including those that began with
        // another one. Both the state and the visible sheet are checked, so a flag that is set
        // without anything being presented also fails.
        QTRY_VERIFY(f.home().showingNewConnection());
        QTRY_VERIFY(f.view->newConnectionSheet() && f.view->newConnectionSheet()->isVisible());
    }
};

VANTOREL_WIDGET_TEST_MAIN(ConnectionsHomeSheetsTest)
#include "tst_connections_home_sheets.moc"
