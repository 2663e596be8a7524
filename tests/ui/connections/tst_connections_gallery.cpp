/*
 * Drives the connection screens with sample data and saves a picture of each as a PNG, once in the
 * light scheme and once in the dark one. No picture is compared with a stored one, so a run fails
 * only on its setup, on writing an image, or on waiting for an import or a connection test. The
 * screens() method handles the driver picker, the form panes and the preview, then passes its file
 * name suffix to sheets() and newConnectionSheet(). Those two install an in-memory keychain and a
 * store of their own, and take the keychain out again at the end. Every picture goes through
 * save(), which asks outputDir() for the folder.
 */
#include "core/store/ConnectionGroup.h"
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
#include "ui/kit/KitStyle.h"
#include "ui/onboarding/ConnectionPreview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace vantorel;

namespace {

QString outputDir()
{
    // The environment variable wins over the folder compiled in as the default. An unset variable
    // and an empty one are treated alike.
    QString dir = qEnvironmentVariable("VANTOREL_GALLERY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
    // The folder is made on demand, and one that already exists is fine. The result is not looked
    // at here, because a folder that can't be written to makes save() fail with the full path in
    // its message.
    QDir().mkpath(dir);
    return dir;
}

QString schemeName(KitStyle::Scheme scheme)
{
    return scheme == KitStyle::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// QVERIFY2 returns from this helper only, so a picture that can't be written marks the test as
// failed while the caller goes on to the next one. The widget stays visible afterwards, which lets
// a caller save the same one again in a later state.
void save(QWidget *widget, const QString &name, const QSize &size)
{
    widget->resize(size);
    widget->show();
    // Events queued by the resize and the show are handled here, so that the grab sees the widget
    // laid out at its new size.
    QCoreApplication::processEvents();
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

// Builds the bindings that a form pane needs, with callbacks that do nothing. Both the encryption
// and the SSH bindings receive the caller's values pointer, so the values object has to outlive
// the pane; callers declare it first for that reason.
ConnectionFormParts parts(ConnectionFormValues *values, const QList<ConnectionGroup *> &groups)
{
    ConnectionFormParts p;
    p.groups = groups;
    p.bindsGroup = true;
    p.onCreateGroup = [] {
    };
    p.bindsEngine = true;
    p.bindsFilePath = true;
    p.encryption = SQLiteEncryptionBindings {values, QString()};
    p.ssh = SSHFormBindings {values, [] {}, QStringLiteral("Unchanged if blank")};
    return p;
}

} // namespace

class TestConnectionsGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screens_data()
    {
        QTest::addColumn<KitStyle::Scheme>("scheme");
        QTest::newRow("light") << KitStyle::Scheme::Light;
        QTest::newRow("dark") << KitStyle::Scheme::Dark;
    }

    // One data row makes the whole set of pictures. The scheme is part of each file name, as in
    // picker-light.png and picker-dark.png, so the second row does not overwrite the first.
    void screens()
    {
        QFETCH(KitStyle::Scheme, scheme);
        // The scheme is applied to the application before any widget of this row is built.
        KitStyle::apply(*qApp, scheme);
        const QString suffix = QLatin1Char('-') + schemeName(scheme);

        // TablePlus looks installed, with three connections of its own.
        QTemporaryDir bin;
        // An empty file will do as the program: a search of PATH goes by the name and the execute
        // permission, not by the content.
        QFile program(bin.filePath(QStringLiteral("tableplus")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // PATH belongs to the whole process, so the old value is kept and put back once the picker
        // has been drawn. Until then the temporary folder is the only entry in it.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        const QString list = QDir::home().filePath(QStringLiteral(
            "Library/Application Support/com.tinyapp.TablePlus/Data/Connections.plist"));
        QDir().mkpath(QFileInfo(list).absolutePath());
        QFile plist(list);
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                    "<dict><key>Driver</key><string>PostgreSQL</string></dict>"
                    "<dict><key>Driver</key><string>MySQL</string></dict>"
                    "<dict><key>Driver</key><string>SQLite</string></dict></array></plist>");
        // Closing writes out the buffered text, so the list is complete on disk before the picker
        // is built.
        plist.close();
        {
            // The inner scope destroys the picker before PATH is restored, so it sees the altered
            // PATH for its whole life.
            DriverPickerView picker(
                QStringLiteral("New connection"),
                QStringLiteral("Choose a database to connect to."), [](DatabaseEngine) {}, [] {},
                [] {},
                {DatabaseEngine::postgres, DatabaseEngine::sqlite, DatabaseEngine::mysql,
                 DatabaseEngine::sqlserver, DatabaseEngine::clickhouse});
            save(&picker, QStringLiteral("picker") + suffix, QSize(860, 620));
        }
        qputenv("PATH", path);

        ConnectionGroup staging(QStringLiteral("Staging"), 0);
        // Each authentication mode gets fresh values and a fresh pane, so nothing carries over
        // from the mode before. The raw value of the mode goes into the file name, and a mode
        // added to the list therefore yields two more pictures, one for each scheme.
        for (SSHAuthMode mode : allSSHAuthModes()) {
            ConnectionFormValues values;
            values.setName(QStringLiteral("Orders replica"));
            values.setHost(QStringLiteral("orders-replica.internal.example.com"));
            values.setDatabase(QStringLiteral("orders"));
            values.setUsername(QStringLiteral("analyst"));
            values.setThemeID(QStringLiteral("emerald"));
            values.setReadOnly(true);
            values.setSshEnabled(true);
            values.setSshHost(QStringLiteral("bastion.example.com"));
            values.setSshUsername(QStringLiteral("ec2-user"));
            values.setSshAuthMode(mode);
            values.setSshKeyPath(
                QStringLiteral("/home/analyst/.ssh/keys/production-bastion-ed25519"));
            ConnectionFormPane pane(QStringLiteral("PostgreSQL connection"),
                                    QStringLiteral("Connect to a Postgres server."), &values,
                                    parts(&values, {&staging}), false, {});
            save(&pane, QStringLiteral("postgres-ssh-") + rawValue(mode) + suffix,
                 QSize(1000, 1000));
        }

        ConnectionFormValues sqlite;
        sqlite.setEngine(DatabaseEngine::sqlite);
        sqlite.setName(QStringLiteral("Vault"));
        sqlite.setThemeID(QStringLiteral("violet"));
        sqlite.setFilePath(
            QStringLiteral("/home/me/Documents/projects/customer-archive/vault.sqlite"));
        sqlite.setSqliteEncrypted(true);
        ConnectionFormPane pane(QStringLiteral("SQLite database"),
                                QStringLiteral("Open a local database file."), &sqlite,
                                parts(&sqlite, {}), true, {});
        // The toggle is clicked as a user would click it, so the picture shows the encryption form
        // after one change from its initial state.
        pane.fields()->encryptionForm()->advancedToggle()->click();
        save(&pane, QStringLiteral("sqlite-encrypted") + suffix, QSize(1000, 900));

        // The colour passed last is chosen against the scheme: white for dark, black for light.
        ConnectionPreview preview({QStringLiteral("Billing"), QStringLiteral("db.example.com"),
                                   5432, QStringLiteral("billing"), QStringLiteral("gold"), true,
                                   DatabaseEngine::postgres, QString()},
                                  scheme == KitStyle::Scheme::Dark ? Qt::white : Qt::black);
        save(&preview, QStringLiteral("preview") + suffix, QSize(560, 380));

        sheets(suffix);
        newConnectionSheet(suffix);
    }

private:
    void sheets(const QString &suffix)
    {
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        test::LockableStore store;
        // The group is inserted and saved before either sheet is built, so the create sheet opens
        // over a store that already has a group and the rename sheet has one to work on.
        auto *group = new ConnectionGroup(QStringLiteral("Staging"), 0);
        store.context().insert(group);
        store.context().save();
        {
            GroupEditSheet create(store.context(), GroupEditMode::create(), {}, nullptr, [] {});
            create.nameField()->setText(QStringLiteral("Analytics"));
            save(&create, QStringLiteral("group-create") + suffix, create.sizeHint());
            GroupEditSheet rename(store.context(), GroupEditMode::rename(group), {}, nullptr,
                                  [] {});
            save(&rename, QStringLiteral("group-rename") + suffix, rename.sizeHint());
        }
        {
            ImportFromURLSheet sheet([](const ParsedConnectionURL &) {}, nullptr, [] {});
            sheet.urlField()->setPlainText(QStringLiteral("sqlite:///home/me/app.db"));
            // The click comes before the picture, so what is saved is the sheet's response to this
            // URL and not merely a filled-in field.
            sheet.importButton()->click();
            save(&sheet, QStringLiteral("url-error") + suffix, QSize(520, 320));
        }
        auto entry = [](const QString &driver, const QString &name, bool ssh) {
            return QJsonObject {{QStringLiteral("Driver"), driver},
                                {QStringLiteral("ConnectionName"), name},
                                {QStringLiteral("DatabaseHost"), QStringLiteral("db.internal")},
                                {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
                                {QStringLiteral("isOverSSH"), ssh}};
        };
        // The export is an array of groups, here a single one with four connections. They differ
        // in driver, and the last one is marked as going over SSH, which gives the summary a mix
        // of entries to report on.
        const QJsonArray list {QJsonObject {
            {QStringLiteral("Name"), QStringLiteral("Production")},
            {QStringLiteral("Connections"),
             QJsonArray {entry(QStringLiteral("PostgreSQL"), QStringLiteral("Orders"), false),
                         entry(QStringLiteral("MySQL"), QStringLiteral("Shop"), false),
                         entry(QStringLiteral("Redis"), QStringLiteral("Cache"), false),
                         entry(QStringLiteral("PostgreSQL"), QStringLiteral("Vault"), true)}}}};
        const QString file = store.dir.filePath(
            QStringLiteral("connections-exported-from-the-office-laptop-2026.tableplusconnection"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The seal uses the password "pw". The first import below tries "wrong" and the second
        // tries "pw", so one file serves for both the refused and the accepted run.
        out.write(test::sealRNCryptorV3(QJsonDocument(list).toJson(), QStringLiteral("pw")));
        out.close();

        TablePlusBulkImportView view(
            store.context(), QStringLiteral("Done"), [] {},
            [](const TablePlusBulkImporter::Summary &) {}, true);
        view.handleDrop({file});
        view.passwordField()->setText(QStringLiteral("wrong"));
        // The spy is attached before the first run and serves both. Its wait() needs a signal that
        // arrives while it is waiting, so this relies on importEnded coming from the event loop
        // after runImport() has returned.
        QSignalSpy ended(&view, &TablePlusBulkImportView::importEnded);
        view.show();
        view.runImport();
        QVERIFY(ended.wait(20000));
        save(&view, QStringLiteral("tableplus-form") + suffix, QSize(940, 560));
        // The dropped file is still held by the view, so only the password changes before the
        // second run.
        view.passwordField()->setText(QStringLiteral("pw"));
        view.runImport();
        QVERIFY(ended.wait(20000));
        save(&view, QStringLiteral("tableplus-summary") + suffix, QSize(940, 560));
        KeychainStore::setBackend(nullptr);
    }

    // The new-connection sheet: both steps, a running test, its two outcomes and the alert.
    void newConnectionSheet(const QString &suffix)
    {
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        test::LockableStore store;
        // All pictures of the sheet itself share this one size, which makes its steps and outcomes
        // easy to set side by side.
        const QSize size(NewConnectionSheet::kWidth, NewConnectionSheet::kMaxHeight);
        NewConnectionSheet sheet(store.context(), ConnectionFormMode::create());
        save(&sheet, QStringLiteral("new-connection-picker") + suffix, size);
        // The form and its values belong to the sheet. Setting them here changes what the sheet
        // shows without typing into its fields.
        ConnectionForm &form = *sheet.form();
        form.selectEngine(DatabaseEngine::postgres);
        ConnectionFormValues &v = *form.values();
        v.setName(QStringLiteral("Orders"));
        v.setHost(QStringLiteral("127.0.0.1"));
        v.setDatabase(QStringLiteral("orders"));
        v.setUsername(QStringLiteral("analyst"));
        v.setSslMode(SSLMode::disable);
        save(&sheet, QStringLiteral("new-connection-form") + suffix, size);

        // The system completes the TCP handshake for a listening socket, but nothing here ever
        // replies. The connection test therefore stays in progress long enough to be drawn.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        v.setPort(silent.serverPort());
        form.test();
        save(&sheet, QStringLiteral("new-connection-testing") + suffix, size);
        form.cancelTest();
        // The cancelled attempt must be gone before the next test starts, or the wait for zero
        // attempts further down would be counting two of them.
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 10000);
        // With the listener closed, the same port number now refuses connections, and that
        // produces the failure picture.
        silent.close();
        form.test();
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 20000);
        save(&sheet, QStringLiteral("new-connection-failure") + suffix, size);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("orders.db"));
        QVERIFY(test::makeSQLiteFile(file, {QStringLiteral("CREATE TABLE t (x)")}));
        // The form goes back to the driver step so that an engine can be chosen again in the same
        // sheet. The reference v is used after the switch, so the form has to keep the same values
        // object throughout.
        form.setStep(ConnectionForm::Step::pickDriver);
        form.selectEngine(DatabaseEngine::sqlite);
        v.setFilePath(file);
        form.test();
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 20000);
        save(&sheet, QStringLiteral("new-connection-success") + suffix, size);

        // Setting the error directly brings up the alert without having to make a real save fail.
        // The alert is waited for, since it need not exist as soon as the setter returns.
        form.setSaveError(QStringLiteral("The store could not be written.\nDomain: store, code 2"));
        QTRY_VERIFY(sheet.saveAlert());
        save(sheet.saveAlert(), QStringLiteral("new-connection-alert") + suffix,
             sheet.saveAlert()->sizeHint());
        // The alert is closed by hand before the sheet beneath it goes out of scope.
        sheet.saveAlert()->done(0);
        KeychainStore::setBackend(nullptr);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included below it;
// without that include its meta-object code would be missing at link time.
VANTOREL_WIDGET_TEST_MAIN(TestConnectionsGallery)
#include "tst_connections_gallery.moc"
