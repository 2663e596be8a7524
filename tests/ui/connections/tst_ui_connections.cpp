/*
 * Tests the parts of the connection form one at a time, as bare widgets bound to a
 * ConnectionFormValues object, with no store and no sheet around them. A test sets up the values,
 * picks the optional parts, lays the widget out through shown(), and then works in both
 * directions: it operates controls and reads the values, or changes the values and reads the
 * widgets. The widgets keep a pointer to the values, so the values are declared first and outlive
 * them. The engine picker looks for TablePlus through environment variables, which are saved
 * before and restored after each test.
 */
#include "core/store/ConnectionGroup.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "ui/connections/ConnectionFormFields.h"
#include "ui/connections/ConnectionFormPane.h"
#include "ui/connections/DriverPickerView.h"
#include "ui/connections/FilePathBox.h"
#include "ui/connections/OpenPanel.h"
#include "ui/connections/SQLiteEncryptionForm.h"
#include "ui/connections/SSHTunnelSection.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPortField.h"
#include "ui/kit/KitSelect.h"
#include "ui/kit/ReadOnlyToggle.h"
#include "ui/onboarding/ConnectionPreview.h"
#include "ui/tables/SegmentedPicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace vantorel;

namespace {

// Far wider than any field here, so a text that is not shortened would be noticed at once.
const QString kLong = QString(10000, QLatin1Char('x'));
// A label that guesses its format would take this for rich text and show bold letters and a link
// in place of the characters.
const QString kMarkup = QStringLiteral("<b>bold</b> &amp; <a href='x'>link</a>");
// U+202E makes what follows it run from right to left, so "gnp.exe" is displayed as "exe.png". The
// stored characters do not change, and the tests compare those.
const QString kOverride = QStringLiteral("\u202Egnp.exe");

// The texts of the visible labels under root, in reading order.
QStringList visibleLabels(QWidget *root)
{
    QList<QLabel *> labels;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would be visible if root were, so a hidden section
        // between the two counts but the state of the window does not.
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            labels.append(label);
    }
    // Sorts by height first and then from left to right: labels at (100,0), (0,20) and (0,0) come
    // out as (0,0), (100,0), (0,20). Labels one pixel apart in height count as different rows. The
    // positions come from the layout, so the widget has to go through shown() first.
    std::sort(labels.begin(), labels.end(), [root](QLabel *a, QLabel *b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0));
        const QPoint pb = b->mapTo(root, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    for (QLabel *label : labels)
        texts.append(label->text());
    return texts;
}

void hover(QWidget *widget, bool inside)
{
    if (inside) {
        // Sent straight to the widget, without moving the real pointer, so the result does not
        // depend on where the mouse is. sendEvent() returns after the event is handled, so callers
        // can check right away.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A window showing one widget laid out at a form's width.
template<typename W>
std::unique_ptr<W> shown(std::unique_ptr<W> widget, int width = 480)
{
    // The 400 extra pixels leave room for sections that a test opens later: a widget asking for
    // 300 gets 700.
    widget->resize(width, widget->sizeHint().height() + 400);
    widget->show();
    // Lets pending layout and show events run, so that positions and shortened texts are final
    // when the test reads them.
    QCoreApplication::processEvents();
    return widget;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first, because QFile does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // write() returns the number of bytes taken, or -1 on failure, so a partial write is reported
    // as false too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestUiConnections : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The environment belongs to the whole process, so init() saves these three as raw bytes and
    // cleanup() puts them back, which QtTest does after a failed test as well.
    QByteArray m_path;
    QByteArray m_home;
    QByteArray m_dataDirs;

    // Switches on every optional part; a test then turns off the one it is about. The values go
    // into the encryption and SSH bindings as well, so the caller must hand the same object to the
    // form, or the sections would edit different data.
    static ConnectionFormParts allParts(ConnectionFormValues *values,
                                        const QString &placeholder = {})
    {
        ConnectionFormParts parts;
        parts.passwordPlaceholder = placeholder;
        parts.bindsGroup = true;
        // An empty function and not a null one: a null one removes the entry for making a group
        // from the select, as groupOptions() shows.
        parts.onCreateGroup = [] {
        };
        parts.bindsEngine = true;
        parts.bindsFilePath = true;
        // The one placeholder is handed to the encryption and SSH sections as well as to the main
        // password field.
        parts.encryption = SQLiteEncryptionBindings {values, placeholder};
        parts.ssh = SSHFormBindings {values, [] {}, placeholder};
        return parts;
    }

    // TablePlus "installed" or not, through a PATH of our own.
    void fakeTablePlus(bool installed)
    {
        // Two folders, because the temporary folder is shared by all tests: a program written for
        // one row would otherwise still be found by a later row that wants it absent.
        const QString bin = m_dir.filePath(installed ? QStringLiteral("bin-with")
                                                     : QStringLiteral("bin-without"));
        QDir().mkpath(bin);
        if (installed) {
            const QString program = bin + QStringLiteral("/tableplus");
            writeFile(program, "#!/bin/sh\n");
            // A search through PATH accepts executable files only, so the script needs the owner's
            // execute right as well as its name.
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        }
        // Replaces PATH instead of adding to it, and points the data folders at a place that is
        // not there, so a TablePlus installed on the machine running the tests cannot change the
        // outcome.
        qputenv("PATH", bin.toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.filePath(QStringLiteral("no-data")).toUtf8());
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each data row too, so each row starts from the real environment and not from
        // what the row before it had set.
        m_path = qgetenv("PATH");
        m_home = qgetenv("HOME");
        m_dataDirs = qgetenv("XDG_DATA_DIRS");
    }

    void cleanup()
    {
        qputenv("PATH", m_path);
        qputenv("HOME", m_home);
        qputenv("XDG_DATA_DIRS", m_dataDirs);
    }

    // --- the fields by engine ---

    void engineChoosesTheBlock_data()
    {
        // Engines are passed as plain int and cast back to the enum in the test.
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("bindsEngine");
        QTest::addColumn<bool>("fileBlock");
        QTest::addColumn<QString>("databasePlaceholder");
        QTest::addColumn<QString>("userPlaceholder");
        // SQLite hides the database and user fields, so the test skips their placeholders and the
        // empty texts here are not compared.
        QTest::newRow("sqlite") << int(DatabaseEngine::sqlite) << true << true << ""
                                << "";
        QTest::newRow("mysql") << int(DatabaseEngine::mysql) << true << false << "mysql"
                               << "root";
        QTest::newRow("postgres") << int(DatabaseEngine::postgres) << true << false << "postgres"
                                  << "postgres";
        QTest::newRow("sqlserver") << int(DatabaseEngine::sqlserver) << true << false << "postgres"
                                   << "postgres";
        QTest::newRow("clickhouse")
            << int(DatabaseEngine::clickhouse) << true << false << "postgres"
            << "postgres";
        // Without an engine binding the form ignores the engine in the values and behaves as for
        // PostgreSQL: the network fields are shown, with its placeholders, although the value says
        // SQLite.
        QTest::newRow("sqlite value, no engine binding")
            << int(DatabaseEngine::sqlite) << false << false << "postgres"
            << "postgres";
    }

    void engineChoosesTheBlock()
    {
        QFETCH(int, engine);
        QFETCH(bool, bindsEngine);
        QFETCH(bool, fileBlock);
        QFETCH(QString, databasePlaceholder);
        QFETCH(QString, userPlaceholder);
        ConnectionFormValues values;
        values.setEngine(DatabaseEngine(engine));
        values.setFilePath(QStringLiteral("/data/app.sqlite"));
        ConnectionFormParts parts = allParts(&values);
        // Turns the binding off for the last row; the other rows keep what allParts() set.
        parts.bindsEngine = bindsEngine;
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, parts));

        QCOMPARE(fields->fileBlock()->isVisibleTo(fields.get()), fileBlock);
        QCOMPARE(fields->encryptionForm()->isVisibleTo(fields.get()), fileBlock);
        // The casts give the list a single element type; the fields are of several widget classes,
        // from which a braced list cannot work out a common one.
        for (QWidget *network : {static_cast<QWidget *>(fields->hostField()),
                                 static_cast<QWidget *>(fields->portField()),
                                 static_cast<QWidget *>(fields->databaseField()),
                                 static_cast<QWidget *>(fields->userField()),
                                 static_cast<QWidget *>(fields->passwordField()),
                                 static_cast<QWidget *>(fields->sslSelect()),
                                 static_cast<QWidget *>(fields->sshSection())})
            QCOMPARE(network->isVisibleTo(fields.get()), !fileBlock);
        // The caption has to go away together with its control; a label left standing alone would
        // not be found by checking the select.
        QCOMPARE(visibleLabels(fields.get()).contains(QStringLiteral("SSL Mode")), !fileBlock);
        if (!fileBlock) {
            QCOMPARE(fields->databaseField()->lineEdit()->placeholderText(), databasePlaceholder);
            QCOMPARE(fields->userField()->lineEdit()->placeholderText(), userPlaceholder);
        }
    }

    void switchingTheEngineKeepsHiddenValues()
    {
        ConnectionFormValues values;
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, allParts(&values)));
        // Cleared first so that the typed host replaces any text the field starts with.
        fields->hostField()->lineEdit()->clear();
        QTest::keyClicks(fields->hostField()->lineEdit(), QStringLiteral("db.internal"));
        QCOMPARE(values.host(), QStringLiteral("db.internal"));
        // Hiding the network block must not empty it: a user who looks at SQLite and comes back
        // finds the host still there, while the placeholder changes to suit the new engine.
        values.setEngine(DatabaseEngine::sqlite);
        QVERIFY(!fields->hostField()->isVisibleTo(fields.get()));
        values.setEngine(DatabaseEngine::mysql);
        QCOMPARE(fields->hostField()->text(), QStringLiteral("db.internal"));
        QCOMPARE(fields->databaseField()->lineEdit()->placeholderText(), QStringLiteral("mysql"));
    }

    // --- the optional parts ---

    void withoutAGroupBindingTheRowStartsWithAccess()
    {
        ConnectionFormValues values;
        ConnectionFormParts parts = allParts(&values);
        parts.bindsGroup = false;
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, parts));
        // Without the binding the select is not created, so the pointer is null. The row then has
        // to begin with the next column and leave no gap or caption behind.
        QVERIFY(!fields->groupSelect());
        QCOMPARE(visibleLabels(fields->columnRow()).value(0), QStringLiteral("Access"));
    }

    void groupOptions_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("canCreate");
        QTest::newRow("no groups") << QStringList() << true;
        // Two groups with the same name can be told apart by their ids only, so this row catches a
        // select that goes by title.
        QTest::newRow("two groups of one name, no create")
            << QStringList {QStringLiteral("Prod"), QStringLiteral("Prod")} << false;
    }

    void groupOptions()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, canCreate);
        // Owns the groups, while the parts hold bare pointers to them. It is declared before the
        // form, so it is destroyed after it.
        std::vector<std::unique_ptr<ConnectionGroup>> groups;
        ConnectionFormValues values;
        ConnectionFormParts parts = allParts(&values);
        parts.groups.clear();
        for (const QString &name : names) {
            groups.push_back(std::make_unique<ConnectionGroup>(name, 0));
            parts.groups.append(groups.back().get());
        }
        int created = 0;
        // A null function means that groups cannot be created here, and the select then has no
        // action row.
        parts.onCreateGroup
            = canCreate ? std::function<void()>([&created] { ++created; }) : nullptr;
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, parts));
        KitSelect *select = fields->groupSelect();
        QCOMPARE(visibleLabels(fields->columnRow()).value(0), QStringLiteral("Group"));
        QCOMPARE(select->currentTitle(), QStringLiteral("None"));

        QStringList titles;
        for (const KitOption &option : select->options())
            titles.append(option.title);
        // "None" comes first, so a group sits one row below its place in the list: for two groups
        // the rows are None, Prod, Prod.
        QCOMPARE(titles, QStringList {QStringLiteral("None")} + names);

        // The rows and the action row are reached after opening the select, so each choice below
        // starts with another click.
        select->click();
        QCOMPARE(select->actionRow() != nullptr, canCreate);
        if (canCreate) {
            select->actionRow()->click();
            QCOMPARE(created, 1);
            return;
        }
        // Each same-named entry stands for its own group.
        select->rows().at(2)->click();
        // Row 2 is the second group, at index 1, because row 0 is "None".
        QCOMPARE(values.selectedGroupID(), std::optional(groups.at(1)->id()));
        select->click();
        select->rows().at(0)->click();
        // Choosing "None" empties the optional; it does not store a null id.
        QCOMPARE(values.selectedGroupID(), std::optional<QUuid>());
    }

    void scrollingIsTheHostsChoice_data()
    {
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("scrolls") << true;
        QTest::newRow("placed directly") << false;
    }

    void scrollingIsTheHostsChoice()
    {
        QFETCH(bool, scrolls);
        ConnectionFormValues values;
        // Made without a parent. The pane places it in its own widget tree, as the ancestor checks
        // show, and so deletes it along with itself.
        auto *actions = new QPushButton(QStringLiteral("Add"));
        auto pane = shown(std::make_unique<ConnectionFormPane>(
                              QStringLiteral("New connection"), QStringLiteral("Sub"), &values,
                              allParts(&values), scrolls,
                              ConnectionFormPane::HostViews {nullptr, nullptr, actions}),
                          900);
        QCOMPARE(pane->scrollArea() != nullptr, scrolls);
        if (scrolls) {
            QCOMPARE(pane->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            QVERIFY(pane->scrollArea()->isAncestorOf(pane->fields()));
            // The actions stay under the scrolling part, never scrolled away.
            QVERIFY(pane->footer()->isAncestorOf(actions));
            QVERIFY(!pane->scrollArea()->isAncestorOf(actions));
        } else {
            // Without scrolling no scroll area is created: the column sits directly in the pane,
            // and the actions are part of the column instead of a footer below it.
            QCOMPARE(pane->column()->parentWidget(), pane.get());
            QVERIFY(pane->column()->isAncestorOf(actions));
        }
        // Width and inset are the same either way, so the choice to scroll does not shift the form
        // sideways.
        QCOMPARE(pane->column()->width(), ConnectionFormPane::kColumnWidth);
        QCOMPARE(pane->column()->mapTo(pane.get(), QPoint(0, 0)).x(),
                 ConnectionFormPane::kLeadingInset);
        // The card stands whole beside the form, against the trailing edge.
        const QRect card = pane->preview()->geometry();
        QVERIFY(!pane->preview()->isHidden());
        QVERIFY(pane->rect().contains(card));
        // QRect::right() is left + width - 1 for both rectangles, so a card that touches the edge
        // compares equal: in a pane 900 wide both are 899.
        QCOMPARE(card.right(), pane->rect().right());
        // Maps the first x beyond the column, so the card may begin right there but may not cover
        // the form.
        QVERIFY(card.left()
                >= pane->column()->mapTo(pane.get(), QPoint(pane->column()->width(), 0)).x());
    }

    void accessLineFollowsReadOnly()
    {
        ConnectionFormValues values;
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, allParts(&values)));
        QCOMPARE(fields->accessLine()->text(),
                 QStringLiteral("Read & write — Vantorel and the AI can modify data: inserts, "
                                "updates, deletes, and schema changes."));
        // One click has to reach both ends: the toggle writes to the values, and the line below it
        // is rewritten to match.
        fields->readOnlyToggle()->click();
        QVERIFY(values.readOnly());
        QCOMPARE(fields->accessLine()->text(),
                 QStringLiteral("Read-only — Vantorel and the AI can run SELECT queries only. No "
                                "inserts, updates, or deletes."));
    }

    void previewFollowsTheValues()
    {
        ConnectionFormValues values;
        ConnectionFormParts parts = allParts(&values);
        // With the engine unbound, the preview must not show an engine the form gives no control
        // over, so it stays at PostgreSQL although the value is set to MySQL.
        parts.bindsEngine = false;
        values.setEngine(DatabaseEngine::mysql);
        auto pane = shown(
            std::make_unique<ConnectionFormPane>(QStringLiteral("T"), QStringLiteral("S"), &values,
                                                 parts, true, ConnectionFormPane::HostViews {}),
            900);
        ConnectionPreview *preview = pane->preview();
        QCOMPARE(preview->values().engine, DatabaseEngine::postgres); // no engine binding
        QCOMPARE(preview->shownTitle(), QStringLiteral("My database"));
        values.setName(QStringLiteral(" \t"));
        QCOMPARE(preview->shownTitle(), QStringLiteral("My database"));
        values.setName(QStringLiteral("Billing"));
        values.setReadOnly(true);
        QCOMPARE(preview->shownTitle(), QStringLiteral("Billing"));
        QVERIFY(preview->showsReadOnlyBadge());
        // The preview listens to the values directly: no field is touched here, and the address
        // still becomes host, colon and port.
        values.setHost(QStringLiteral("db.example.com"));
        values.setPort(6543);
        QCOMPARE(preview->shownAddress(), QStringLiteral("db.example.com:6543"));
    }

    // --- choosing a SQLite file ---

    void choosingAFileTakesItOver()
    {
        ConnectionFormValues values;
        values.setEngine(DatabaseEngine::sqlite);
        // Two spaces are a blank name, so the first file chosen may supply one. They also show
        // that a cancelled panel leaves the name untouched, not even trimmed.
        values.setName(QStringLiteral("  "));
        auto fields = shown(std::make_unique<ConnectionFormFields>(&values, allParts(&values)));
        QCOMPARE(fields->fileBox()->shownText(), QStringLiteral("No file selected"));
        QVERIFY(fields->fileBox()->showsPlaceholder());

        // An empty optional stands for a cancelled panel.
        fields->setFilePanel([](QWidget *) { return std::optional<QString>(); });
        fields->chooseFileButton()->click();
        QCOMPARE(values.filePath(), QString());
        QCOMPARE(values.name(), QStringLiteral("  "));

        const QString path = m_dir.filePath(QStringLiteral("vault.b.sqlite"));
        QVERIFY(test::makeEncryptedSQLiteFile(path, QStringLiteral("pw")));
        fields->setFilePanel([path](QWidget *) { return std::optional(path); });
        fields->chooseFileButton()->click();
        QCOMPARE(values.filePath(), path);
        // Only the last suffix is cut: "vault.b.sqlite" becomes "vault.b", not "vault".
        QCOMPARE(values.name(), QStringLiteral("vault.b"));
        QCOMPARE(fields->nameField()->text(), QStringLiteral("vault.b"));
        QCOMPARE(fields->fileBox()->text(), path);
        // Nothing here sets the flag by hand. Choosing the file is what turns encryption on, and
        // the section opens so that the passphrase can be entered.
        QVERIFY(values.sqliteEncrypted());
        QVERIFY(fields->encryptionForm()->details()->isVisibleTo(fields.get()));

        // A second choice, made when there is a name and encryption is already on, has to change
        // the path without undoing either.
        const QString plain = m_dir.filePath(QStringLiteral("plain.db"));
        QVERIFY(test::makeSQLiteFile(plain, {QStringLiteral("CREATE TABLE t (x)")}));
        fields->setFilePanel([plain](QWidget *) { return std::optional(plain); });
        fields->chooseFileButton()->click();
        QCOMPARE(values.name(), QStringLiteral("vault.b")); // a name is kept
        QVERIFY(values.sqliteEncrypted()); // and a plain file never switches encryption off
    }

    // The database and key file panels keep dot-folders out of the list, yet a file in one
    // can still be chosen; the SSH key panel lists them, since keys live in ~/.ssh.
    void theSystemPanelsListHiddenFilesOnlyForKeys()
    {
        // The folder is the hidden part; the file in it has an ordinary name. Naming it outright
        // must work even when the list leaves such folders out.
        const QString hidden = m_dir.filePath(QStringLiteral(".secrets/app.db"));
        QVERIFY(writeFile(hidden, "x"));
        // Starts at the opposite of what the first check expects, so the check cannot pass if the
        // timer never reached a panel. It is set back before the second panel for the same reason.
        bool listsHidden = true;
        QString message;
        // The panel is modal: answer it once it is up.
        auto answer = [&](const std::optional<QString> &path) {
            // The timer fires inside the event loop that the modal panel runs, so answer() has to
            // be called before the line that opens the panel and blocks. The path is copied into
            // the callback because the argument is gone by then; the other variables are still on
            // the stack and are taken by reference.
            QTimer::singleShot(0, this, [&, path] {
                auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!panel)
                    return;
                listsHidden = panel->filter().testFlag(QDir::Hidden);
                message = panel->windowTitle();
                // No path means the panel is closed as a user would cancel it, and the caller then
                // gets an empty optional.
                if (!path) {
                    panel->close();
                    return;
                }
                panel->selectFile(*path);
                static_cast<QDialog *>(panel)->accept(); // the file dialog's own is protected
            });
        };
        answer(hidden);
        QCOMPARE(ConnectionFormFields::systemFilePanel(nullptr), std::optional(hidden));
        QVERIFY(!listsHidden);
        QCOMPARE(message, QStringLiteral("Choose a SQLite database file"));

        listsHidden = true;
        answer(std::nullopt);
        QCOMPARE(SQLiteEncryptionForm::systemKeyFilePanel(nullptr), std::optional<QString>());
        QVERIFY(!listsHidden);
        QCOMPARE(message, QStringLiteral("Choose a key file"));

        answer(hidden);
        // The last argument asks for hidden files. The flag is still false from the panel before,
        // so finding it true shows that this panel set it.
        QCOMPARE(runOpenPanel(nullptr, QStringLiteral("Choose an OpenSSH private key"), {}, true),
                 std::optional(hidden));
        QVERIFY(listsHidden);
    }

    // --- SSH section ---

    void sshFieldsByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("labels");
        // These captions are shared by all three modes; each row adds what stands below the choice
        // of method.
        const QStringList head {"SSH Server", "Port", "SSH User", "Authenticate with"};
        QTest::newRow("password") << int(SSHAuthMode::password)
                                  << head + QStringList {"SSH Password"};
        QTest::newRow("key") << int(SSHAuthMode::key)
                             << head
                + QStringList {"Private key", "Passphrase (if the key is encrypted)"};
        QTest::newRow("openssh") << int(SSHAuthMode::opensshConfig)
                                 << head + QStringList {SSHTunnelSection::kOpensshNote};
    }

    void sshFieldsByMode()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, labels);
        ConnectionFormValues values;
        values.setSshEnabled(true);
        values.setSshAuthMode(SSHAuthMode(mode));
        auto section = shown(std::make_unique<SSHTunnelSection>(
            SSHFormBindings {&values, [] {}, QStringLiteral("Unchanged if blank")}));
        // Compares the whole list in reading order, so a field left over from another mode fails
        // the test just as a missing one does.
        QCOMPARE(visibleLabels(section->tunnelBox()), labels);
        QCOMPARE(section->passwordField()->lineEdit()->placeholderText(),
                 QStringLiteral("Unchanged if blank"));
        QCOMPARE(section->passphraseField()->lineEdit()->placeholderText(),
                 QStringLiteral("Unchanged if blank"));
        // Both secret fields are checked in each mode, also while hidden, since switching the mode
        // brings up one that has existed from the start.
        QVERIFY(section->passwordField()->secure());
        QVERIFY(section->passphraseField()->secure());
        QStringList menu;
        for (int i = 0; i < section->methodPicker()->count(); ++i)
            menu.append(section->methodPicker()->itemText(i));
        // The order matters beyond its looks: the next test picks the SSH key method by its index,
        // 1.
        QCOMPARE(menu, (QStringList {"Password", "SSH key", "OpenSSH config & agent"}));
    }

    void sshSwitchAndOneSecretAcrossModes()
    {
        ConnectionFormValues values;
        // Counts the requests for a key file; the section asks its host and opens no panel itself.
        int chooseKey = 0;
        auto section = shown(std::make_unique<SSHTunnelSection>(
            SSHFormBindings {&values, [&chooseKey] { ++chooseKey; }, QString()}));
        QCOMPARE(section->enabledSwitch()->text(), QStringLiteral("Connect through an SSH tunnel"));
        QVERIFY(!section->tunnelBox()->isVisibleTo(section.get()));
        section->enabledSwitch()->click();
        QVERIFY(values.sshEnabled());
        QVERIFY(section->tunnelBox()->isVisibleTo(section.get()));

        QTest::keyClicks(section->passwordField()->lineEdit(), QStringLiteral("hunter2"));
        QCOMPARE(values.sshSecret(), QStringLiteral("hunter2"));
        section->methodPicker()->setCurrentIndex(1);
        // QComboBox sends activated() for a user's choice and not for setCurrentIndex(), so the
        // signal is sent by hand to stand for a pick from the menu.
        emit section->methodPicker()->activated(1);
        QCOMPARE(values.sshAuthMode(), SSHAuthMode::key);
        // Password and passphrase are two fields over one stored secret, so what was typed as a
        // password shows up as the passphrase after the switch.
        QCOMPARE(section->passphraseField()->text(), QStringLiteral("hunter2"));
        QCOMPARE(section->keyBox()->shownText(), QStringLiteral("No key selected"));
        QVERIFY(section->keyBox()->showsPlaceholder());
        // 8 + 300 + 11 = 319 characters, more than the box can show. It has to be cut in the
        // middle, because the folder at the start and the file name at the end are what identify a
        // key.
        values.setSshKeyPath(QStringLiteral("/home/u/") + QString(300, QLatin1Char('k'))
                             + QStringLiteral("/id_ed25519"));
        const QString shownKey = section->keyBox()->shownText();
        QVERIFY(shownKey.startsWith(QStringLiteral("/home/u/")));
        QVERIFY(shownKey.endsWith(QStringLiteral("/id_ed25519")));
        QVERIFY(shownKey.contains(QChar(0x2026)));
        section->keyRow()->findChild<QPushButton *>()->click();
        QCOMPARE(chooseKey, 1);

        // Switching the tunnel off hides its settings but keeps them, so switching it on again by
        // mistake or on purpose costs no retyping.
        section->enabledSwitch()->click();
        QVERIFY(!section->tunnelBox()->isVisibleTo(section.get()));
        QCOMPARE(values.sshSecret(), QStringLiteral("hunter2"));
        QCOMPARE(values.sshPersistence(), SSHSecretPersistence::keychain);
    }

    // --- SQLite encryption form ---

    void rawKeyHasNoSegmentAndIsMasked()
    {
        ConnectionFormValues values;
        values.setSqliteEncrypted(true);
        // This mode can come from stored values but has no segment of its own, so the picker shows
        // no selection, index -1, while the field for the key is still offered.
        values.setSqliteKeyMode(SQLiteKey::Mode::rawHex);
        auto form = shown(std::make_unique<SQLiteEncryptionForm>(
            SQLiteEncryptionBindings {&values, QStringLiteral("Unchanged if blank")}));
        QCOMPARE(form->keyModePicker()->currentIndex(), -1);
        QVERIFY(form->rawKeyField()->isVisibleTo(form.get()));
        QVERIFY(form->rawKeyField()->secure());
        QCOMPARE(form->rawKeyField()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!form->passphraseField()->isVisibleTo(form.get()));
        QCOMPARE(form->rawKeyField()->lineEdit()->placeholderText(),
                 QStringLiteral("Unchanged if blank"));
        // Segment 0 is the passphrase. Clicking it leaves the raw key mode, and no segment leads
        // back to it.
        form->keyModePicker()->button(0)->click();
        QCOMPARE(values.sqliteKeyMode(), SQLiteKey::Mode::passphrase);
        QVERIFY(form->passphraseField()->secure());
    }

    void unofferedCipher()
    {
        ConnectionFormValues values;
        values.setSqliteEncrypted(true);
        // A stored cipher that the select does not list leaves its title empty instead of showing
        // another cipher's name as if it were chosen.
        values.setSqliteCipher(SQLiteCipher::aes256cbc);
        auto form
            = shown(std::make_unique<SQLiteEncryptionForm>(SQLiteEncryptionBindings {&values, {}}));
        QCOMPARE(form->cipherSelect()->currentTitle(), QString());
        form->advancedToggle()->click();
        // The compatibility row belongs to SQLCipher and is hidden for this cipher, while the
        // legacy toggle is there for both. Changing the cipher in the values below brings the row
        // back without a click.
        QVERIFY(!form->compatibilityRow()->isVisibleTo(form.get()));
        QVERIFY(form->legacyToggle()->isVisibleTo(form.get()));
        values.setSqliteCipher(SQLiteCipher::sqlcipher);
        QCOMPARE(form->cipherSelect()->currentTitle(), QStringLiteral("SQLCipher (AES-256)"));
        QVERIFY(form->compatibilityRow()->isVisibleTo(form.get()));
        QVERIFY(form->legacyToggle()->isVisibleTo(form.get()));
    }

    void advancedControlsKeepKdfIter()
    {
        ConnectionFormValues values;
        values.setSqliteEncrypted(true);
        // The three parameters are the compatibility number, the legacy flag and the KDF
        // iterations. Advanced has no control for the last in this test, so each change below has
        // to carry 256000 along.
        values.setSqliteParams({7, std::nullopt, 256000});
        auto form
            = shown(std::make_unique<SQLiteEncryptionForm>(SQLiteEncryptionBindings {&values, {}}));
        form->advancedToggle()->click();
        QComboBox *picker = form->compatibilityPicker();
        QCOMPARE(picker->currentIndex(), -1); // a stored 7 matches no item

        // Stands for a user's pick: it sets the item and then sends activated(), which QComboBox
        // does not do for a change made in code. A title that is not in the list would give index
        // -1.
        const auto pick = [picker](const QString &title) {
            const int index = picker->findText(title);
            picker->setCurrentIndex(index);
            emit picker->activated(index);
        };
        pick(QStringLiteral("4"));
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {4, std::nullopt, 256000}));
        // "Default (4)" and "4" are stored differently: the default clears the number, while "4"
        // fixes it at 4.
        pick(QStringLiteral("Default (4)"));
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {std::nullopt, std::nullopt, 256000}));
        // On stores true, and off goes back to no value instead of false, so a flag that was never
        // set looks the same after two clicks as before.
        form->legacyToggle()->click();
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {std::nullopt, true, 256000}));
        form->legacyToggle()->click();
        QCOMPARE(values.sqliteParams(), (SQLiteCipherParams {std::nullopt, std::nullopt, 256000}));
        // Choosing another cipher must not drop the iterations either.
        form->cipherSelect()->setSelection(int(SQLiteCipher::chacha20));
        QCOMPARE(values.sqliteParams().kdfIter, std::optional<qint64>(256000));
    }

    void keyFileAndPassphraseSurviveModeSwitches()
    {
        ConnectionFormValues values;
        values.setSqliteEncrypted(true);
        auto form
            = shown(std::make_unique<SQLiteEncryptionForm>(SQLiteEncryptionBindings {&values, {}}));
        // The bindings were given an empty placeholder, so the field shows none.
        QCOMPARE(form->passphraseField()->lineEdit()->placeholderText(), QString());
        QTest::keyClicks(form->passphraseField()->lineEdit(), QStringLiteral("open sesame"));
        form->keyModePicker()->button(1)->click();
        QCOMPARE(values.sqliteKeyMode(), SQLiteKey::Mode::keyFile);
        QCOMPARE(form->keyFileBox()->shownText(), QStringLiteral("No key file selected"));

        form->setKeyFilePanel(
            [](QWidget *) { return std::optional(QStringLiteral("/keys/team/db.key")); });
        form->keyFileRow()->findChild<QPushButton *>()->click();
        QCOMPARE(values.sqliteKeyFilePath(), QStringLiteral("/keys/team/db.key"));
        // The box shows the file name alone, while the values keep the full path.
        QCOMPARE(form->keyFileBox()->shownText(), QStringLiteral("db.key"));
        // A cancelled panel must keep the key file chosen earlier, not clear it.
        form->setKeyFilePanel([](QWidget *) { return std::optional<QString>(); });
        form->chooseKeyFile();
        QCOMPARE(values.sqliteKeyFilePath(), QStringLiteral("/keys/team/db.key"));

        // Going through the key file mode and back has to leave the passphrase as typed. Below,
        // encryption is switched off and on again, and both the passphrase and the key file path
        // have to survive that too.
        form->keyModePicker()->button(0)->click();
        QCOMPARE(form->passphraseField()->text(), QStringLiteral("open sesame"));
        form->enabledSwitch()->click();
        QVERIFY(!form->details()->isVisibleTo(form.get()));
        form->enabledSwitch()->click();
        QVERIFY(!form->advanced()->isVisibleTo(form.get())); // collapsed again
        QCOMPARE(values.sqliteSecret(), QStringLiteral("open sesame"));
        QCOMPARE(values.sqliteKeyFilePath(), QStringLiteral("/keys/team/db.key"));
    }

    // --- engine picker ---

    void cardsFillRowsOfFour()
    {
        // Makes the missing TablePlus button below hold on a machine that has the program
        // installed.
        fakeTablePlus(false);
        QList<DatabaseEngine> chosen;
        // Five engines, one more than a row holds, so the last card has to start a second row.
        const QList<DatabaseEngine> engines {DatabaseEngine::postgres, DatabaseEngine::sqlite,
                                             DatabaseEngine::mysql, DatabaseEngine::sqlserver,
                                             DatabaseEngine::clickhouse};
        // A null callback for the sample database leaves its button out. The TablePlus callback is
        // set, so that button is missing because the program is not found.
        auto picker
            = shown(std::make_unique<DriverPickerView>(
                        QStringLiteral("New connection"),
                        QStringLiteral("Choose a database to connect to."),
                        [&chosen](DatabaseEngine e) { chosen.append(e); }, nullptr, [] {}, engines),
                    900);
        for (int i = 0; i < engines.size(); ++i) {
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            picker->grid()->getItemPosition(picker->grid()->indexOf(picker->cards().at(i)), &row,
                                            &column, &rowSpan, &columnSpan);
            // Card i belongs in column i % 4 and row i / 4: card 3 is at column 3, row 0, and card
            // 4 at column 0, row 1.
            QCOMPARE(QPoint(column, row), QPoint(i % 4, i / 4));
        }
        DriverCard *clickhouse = picker->cards().at(4);
        QCOMPARE(clickhouse->content().badge, QStringLiteral("Soon"));
        QCOMPARE(clickhouse->content().subtitle, QStringLiteral("Coming soon"));
        // An engine marked as coming soon must not react: hovering leaves its background at 0.28
        // and its border invisible, and a click chooses nothing.
        hover(clickhouse, true);
        QCOMPARE(clickhouse->backgroundOpacity(), 0.28);
        QCOMPARE(clickhouse->borderOpacity(), 0.0);
        QTest::mouseClick(clickhouse, Qt::LeftButton);
        QVERIFY(chosen.isEmpty());

        DriverCard *sqlite = picker->cards().at(1);
        // The same gesture on an engine that is available, so the checks above cannot pass just
        // because hovering has no effect on cards in general.
        hover(sqlite, true);
        QCOMPARE(sqlite->backgroundOpacity(), 0.55);
        QCOMPARE(sqlite->borderOpacity(), 1.0);
        hover(sqlite, false);
        QCOMPARE(sqlite->borderOpacity(), 0.0);
        QTest::mouseClick(sqlite, Qt::LeftButton);
        QCOMPARE(chosen, QList<DatabaseEngine> {DatabaseEngine::sqlite});

        QVERIFY(!picker->demoButton());
        QVERIFY(!picker->tablePlusButton());
        // The heading stays even when neither of the two buttons is present.
        QVERIFY(visibleLabels(picker.get()).contains(QStringLiteral("or start from")));
    }

    void tablePlusEntry_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("list"); // empty: no list
        QTest::addColumn<QString>("title");
        // Builds a property list with n equal entries. Each holds just a driver, so the title can
        // depend on the number of entries and on nothing else in them.
        const auto list = [](int n) {
            QByteArray body;
            for (int i = 0; i < n; ++i)
                body += "<dict><key>Driver</key><string>PostgreSQL</string></dict>";
            return "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + body
                + "</array></plist>";
        };
        QTest::newRow("no list") << true << QByteArray() << "Import from TablePlus";
        // An empty list reads like no list: "Import 0 connections" must not appear. The next two
        // rows cover the singular and the plural.
        QTest::newRow("0") << true << list(0) << "Import from TablePlus";
        QTest::newRow("1") << true << list(1) << "Import 1 connection from TablePlus";
        QTest::newRow("2") << true << list(2) << "Import 2 connections from TablePlus";
        // A list left on disk is not enough; without the program there is no button, and the empty
        // title is not compared.
        QTest::newRow("not installed") << false << list(2) << QString();
    }

    void tablePlusEntry()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, list);
        QFETCH(QString, title);
        fakeTablePlus(installed);
        QTemporaryDir home;
        // Set before the picker is built, along with the list below, because the count is read
        // from under HOME and the title is checked right after the picker is shown.
        qputenv("HOME", home.path().toUtf8());
        if (!list.isEmpty())
            QVERIFY(writeFile(home.filePath(QStringLiteral(
                                  "Library/Application Support/com.tinyapp.TablePlus/Data/"
                                  "Connections.plist")),
                              list));
        int demo = 0;
        int tablePlus = 0;
        auto picker = shown(std::make_unique<DriverPickerView>(
                                QStringLiteral("T"), QStringLiteral("S"), [](DatabaseEngine) {},
                                [&demo] { ++demo; }, [&tablePlus] { ++tablePlus; },
                                QList<DatabaseEngine> {DatabaseEngine::postgres}),
                            900);
        picker->demoButton()->click();
        QCOMPARE(demo, 1);
        QCOMPARE(picker->tablePlusButton() != nullptr, installed);
        // Without the program the button is null, so the checks on it have to be skipped.
        if (!installed)
            return;
        QCOMPARE(picker->tablePlusButton()->title(), title);
        QVERIFY(picker->tablePlusButton()->drawsAssetIcon());
        picker->tablePlusButton()->click();
        QCOMPARE(tablePlus, 1);
    }

    // --- hostile texts ---

    void hostileTextsShowPlainAndElided_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << kMarkup;
        QTest::newRow("right-to-left override") << kOverride;
        QTest::newRow("10,000 characters") << kLong;
    }

    void hostileTextsShowPlainAndElided()
    {
        QFETCH(QString, text);
        ConnectionFormValues values;
        values.setEngine(DatabaseEngine::sqlite);
        values.setName(text);
        values.setHost(text);
        // The same text goes into each place that shows values from outside. The path gets a known
        // start, so that a cut in its middle can be told from a cut at its front.
        values.setFilePath(QStringLiteral("/data/") + text);
        values.setSshKeyPath(text);
        auto pane
            = shown(std::make_unique<ConnectionFormPane>(text, text, &values, allParts(&values),
                                                         true, ConnectionFormPane::HostViews {}),
                    900);
        for (QLabel *label : {pane->titleLabel(), pane->subtitleLabel()}) {
            // With plain text fixed as the format, the label draws the tags as characters instead
            // of interpreting them.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
        }
        QCOMPARE(pane->fields()->nameField()->text(), text);
        const QString path = QStringLiteral("/data/") + text;
        const QString shownPath = pane->fields()->fileBox()->shownText();
        const QString shownTitle = pane->preview()->shownTitle();
        // Shortened in the middle when too long: the start and the end stay.
        QVERIFY(shownPath.startsWith(QStringLiteral("/data/")));
        // The last character has to survive, as the end of a path is what names the file.
        QCOMPARE(shownPath.back(), path.back());
        // The limit of 200 is far below the 10,006 characters of the long path, so it holds only
        // if the text was really shortened.
        QVERIFY(shownPath.size() < 200);
        if (text == kLong) {
            QVERIFY(shownPath.contains(QChar(0x2026)));
            QVERIFY(shownTitle.size() < 200);
        } else {
            // The literal characters, cut at the end when they do not fit.
            QVERIFY(shownTitle == text || text.startsWith(shownTitle.chopped(1)));
        }
        // The network engine makes the preview show host and port. With a host of 10,000
        // characters the shortening must fall within the host, so the port at the end is still
        // readable.
        values.setEngine(DatabaseEngine::postgres);
        const QString address = pane->preview()->shownAddress();
        QVERIFY(address.size() < 200);
        QVERIFY(address.endsWith(QStringLiteral(":5432")));
    }
};

VANTOREL_WIDGET_TEST_MAIN(TestUiConnections)
#include "tst_ui_connections.moc"
