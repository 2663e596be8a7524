/*
 * Drives the three settings panes as a user would and checks what their clicks leave behind in the
 * defaults, on the clipboard, in posted notifications and on a live MCP server. Each test builds
 * its own host, which puts a recording keychain in place, then the server, then the view over
 * both, and takes them down in the opposite order. Widgets are clicked rather than asked to save,
 * so a check reads the effect where the rest of the program would read it. The token tests also
 * speak plain HTTP to the server, to see which token it accepts.
 */
#include "core/editor/FilledStore.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/TestSupport.h"

#include "core/app/AppUpdater.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/store/StoreStatus.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/app/KeyCap.h"
#include "ui/editor/SQLEditor.h"
#include "ui/settings/CodingAgentsSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsSettingsPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace vantorel;
using WorkspacePreferences::showConsoleKey;
using namespace Qt::StringLiterals;

namespace {

// A loopback port that was free a moment ago.
quint16 freePort()
{
    // Listening on port 0 leaves the choice to the system. The probe closes when it goes out of
    // scope, which frees the number for the server to bind; 0 is returned if no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The status line of a tools/list request sent with the token.
QByteArray statusFor(quint16 port, const QString &token)
{
    // An empty result means no connection or no answer within ten seconds each, so a caller
    // comparing it with a status line fails instead of hanging.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    socket.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nAuthorization: Bearer " + token.toUtf8()
                 + "\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    // The wait keeps this process's event loop turning between polls, so anything here that
    // depends on that loop can go on working while the request is out.
    const bool answered = QTest::qWaitFor(
        [&] {
            in += socket.readAll();
            // A closed connection ends the wait too, so a server that hangs up without a full line
            // doesn't cost the whole ten seconds.
            return in.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    if (!answered)
        return {};
    // "HTTP/1.1 200 OK" is what remains of an accepted request: the cut is at the first line
    // ending, without it.
    return in.left(in.indexOf("\r\n"));
}

// Settings over defaults, a shared server and a store status of the test's own.
struct SettingsHost
{
    // Declaration order matters here: the defaults take their path from the directory, so it has
    // to exist first, and on destruction they go before the directory is removed.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(u"defaults.ini"_s)};
    std::shared_ptr<test::RecordingKeychain> keychain = std::make_shared<test::RecordingKeychain>();
    // Stays empty until the constructor body, because the keychain backend must be in place before
    // a server is made.
    std::unique_ptr<SharedMCPServer> server;
    // Checks go to a loopback feed nothing answers.
    AppUpdater updater {updaterWithFeed(u"http://127.0.0.1:9/feed"_s)};
    std::unique_ptr<SettingsView> view;

    static AppUpdaterOptions updaterWithFeed(const QString &feed)
    {
        AppUpdaterOptions options;
        options.feedUrl = QUrl(feed);
        return options;
    }

    explicit SettingsHost(bool withUpdater = true)
    {
        // The backend is static state shared by the whole process, so it is swapped before the
        // server or the view can ask for a token.
        KeychainStore::setBackend(keychain);
        server = std::make_unique<SharedMCPServer>(defaults, freePort());
        // The updater member exists either way; passing null is what makes the view behave as if
        // there were none.
        view = std::make_unique<SettingsView>(SettingsServices {
            &defaults, server.get(), &StoreStatus::shared(), withUpdater ? &updater : nullptr});
    }
    ~SettingsHost()
    {
        // The view was given plain pointers to the server and the defaults, so it goes first. The
        // backend is cleared last, when neither is left to use it.
        view.reset();
        server.reset();
        KeychainStore::setBackend(nullptr);
    }
    GeneralSettingsPane &general() { return *view->generalPane(); }
    CodingAgentsSettingsPane &agents() { return *view->codingAgentsPane(); }
    ShortcutsSettingsPane &shortcuts() { return *view->shortcutsPane(); }
    bool startServer()
    {
        // This is a toggle, so call it on a server that is off: a second click would switch it off
        // again. False means it was not listening within fifteen seconds.
        agents().enabledSwitch()->click();
        return QTest::qWaitFor([this] { return server->isListening(); }, 15000);
    }
};

} // namespace

// Settings, token and port are fresh in each test, since the host is a local of the test. The
// clipboard, the notifications and the store status belong to the process and carry over.
class UiSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panesInOrder()
    {
        SettingsHost host;
        // Comparing the whole list checks the number of tabs, their order and their wording in one
        // go.
        QTabWidget *panes = host.view->panes();
        QStringList titles;
        for (int i = 0; i < panes->count(); ++i)
            titles.append(panes->tabText(i));
        QCOMPARE(titles, (QStringList {u"General"_s, u"Coding agents"_s, u"Shortcuts"_s}));
    }

    void generalControlsReadTheirDefaultsAndWriteAtOnce()
    {
        SettingsHost host;
        GeneralSettingsPane &pane = host.general();
        // Unset: the lint on, the console hidden, JSON copies, the stable channel.
        QVERIFY(pane.strictQuotingBox()->isChecked());
        QVERIFY(!pane.showConsoleBox()->isChecked());
        QCOMPARE(pane.copyFormatPicker()->currentText(), u"JSON"_s);
        QVERIFY(!pane.betaUpdatesBox()->isChecked());

        // The value is read straight after the click with no wait, so the pane has to write it
        // inside the click's own signal.
        pane.strictQuotingBox()->click();
        QCOMPARE(host.defaults.boolValue(u"sql.strictIdentifierQuoting"_s), std::optional(false));
        pane.showConsoleBox()->click();
        QCOMPARE(host.defaults.boolValue(showConsoleKey), std::optional(true));
        pane.betaUpdatesBox()->click();
        QCOMPARE(host.defaults.boolValue(u"updates.beta"_s), std::optional(true));
        const int csv = pane.copyFormatPicker()->findText(u"CSV"_s);
        QVERIFY(csv >= 0);
        pane.copyFormatPicker()->setCurrentIndex(csv);
        // QComboBox sends activated only when a user picks an item, not when code sets the index,
        // so the test sends it to stand for the pick.
        emit pane.copyFormatPicker()->activated(csv);
        QCOMPARE(host.defaults.stringValue(DefaultCopyFormat::kKey), std::optional(u"csv"_s));

        // The Workspace menu's console toggle writes the same key: the box follows.
        host.defaults.setValue(showConsoleKey, false);
        QVERIFY(!pane.showConsoleBox()->isChecked());
        // Removing a key must reach the pane just as setting one does: the picker falls back from
        // CSV to the unset choice.
        host.defaults.remove(DefaultCopyFormat::kKey);
        QCOMPARE(pane.copyFormatPicker()->currentText(), u"JSON"_s);
    }

    void checkForUpdatesPostsOnce()
    {
        SettingsHost host;
        int posts = 0;
        // The notification centre outlives the test, so the view serves as context object and the
        // connection ends with it. Filtering by name keeps other notifications out of the count.
        QObject::connect(&AppNotifications::instance(), &AppNotifications::posted, host.view.get(),
                         [&posts](const QString &name) {
                             if (name == AppUpdater::checkForUpdatesNotification)
                                 ++posts;
                         });
        QVERIFY(!host.general().updatesSection()->isHidden());
        QCOMPARE(host.general().checkForUpdatesButton()->text(), u"Check for Updates…"_s);
        host.general().checkForUpdatesButton()->click();
        QCOMPARE(posts, 1);
    }

    // With no checker, the pane has nothing to offer about updates.
    void noUpdaterNoUpdatesSection()
    {
        SettingsHost host(false);
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        // isHidden() reads the section's own flag, while isVisible() also needs each parent to be
        // on show. That is why the view is shown first, and why the lint box is checked last: it
        // proves the General pane is on screen, so the button is missing because of its section.
        QVERIFY(host.general().updatesSection()->isHidden());
        QVERIFY(!host.general().checkForUpdatesButton()->isVisible());
        QVERIFY(host.general().strictQuotingBox()->isVisible());
    }

    void aShownEditorsLintFollowsTheToggle()
    {
        SettingsHost host;
        // The only table is "Users" with a capital, while the query below writes users without
        // quotes. PostgreSQL folds an unquoted name to lower case, so the two differ, and this is
        // the one diagnostic expected while the lint is on.
        SchemaTopLevel top;
        top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}});
        top.relations
            = Loaded<QList<RelationInfo>>::loaded({test::relationInfo(1, u"public"_s, u"Users"_s)});
        test::FilledStore store(std::move(top));
        QWidget window;
        // The editor and the pane share nothing but these defaults. No call tells the editor about
        // a click, so the diagnostics change only if it watches the key itself.
        auto *editor = new SQLEditor(host.defaults, &window);
        editor->setSchemaStore(store.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor->setText(u"SELECT * FROM users"_s);
        QTRY_COMPARE_WITH_TIMEOUT(editor->coordinator().diagnostics().size(), 1, 10000);
        host.general().strictQuotingBox()->click();
        QTRY_VERIFY_WITH_TIMEOUT(editor->coordinator().diagnostics().isEmpty(), 10000);
        // Switching back on must bring the diagnostic back without the text being typed again.
        host.general().strictQuotingBox()->click();
        QTRY_COMPARE_WITH_TIMEOUT(editor->coordinator().diagnostics().size(), 1, 10000);
    }

    // Over the real server on loopback: each client's text is its set-up snippet with the
    // token hidden; "Copy" puts the whole text on the clipboard as a secret.
    void setupTextHidesTheTokenAndCopiesItWhole()
    {
        SettingsHost host;
        CodingAgentsSettingsPane &pane = host.agents();
        // Until the server runs there is no text to copy, and the address line says so.
        QVERIFY(!pane.copyButton()->isEnabled());
        QCOMPARE(pane.addressLabel()->text(), u"Not running"_s);
        QVERIFY(host.startServer());
        const QString token = host.server->token().value();
        QCOMPARE(pane.addressLabel()->text(), host.server->url().value());
        for (const SharedMCPServer::Client client : SharedMCPServer::clients()) {
            pane.clientPicker()->setCurrentIndex(
                pane.clientPicker()->findData(SharedMCPServer::rawText(client)));
            const QString snippet = host.server->setupSnippet(client).value();
            const QString shown = pane.setupText()->toPlainText();
            QVERIFY2(!shown.contains(token), qPrintable(SharedMCPServer::rawText(client)));
            QCOMPARE(shown, CodingAgentsSettingsPane::maskedText(snippet, token));
            // Equal sizes mean the mask takes exactly as many characters as the token it covers.
            QCOMPARE(shown.size(), snippet.size());
            // Emptied for each client, so that the snippet copied for the one before can't satisfy
            // the check.
            QGuiApplication::clipboard()->clear();
            pane.copyButton()->click();
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            QCOMPARE(data->text(), snippet);
            // KDE's clipboard history looks for this hint and leaves such an entry out.
            QCOMPARE(data->data(u"x-kde-passwordManagerHint"_s), QByteArray("secret"));
        }
        // One button works both ways: the first click reveals the token, the second hides it
        // again.
        pane.showButton()->click();
        QVERIFY(pane.setupText()->toPlainText().contains(token));
        pane.showButton()->click();
        QVERIFY(!pane.setupText()->toPlainText().contains(token));
        QVERIFY(pane.setupText()->isReadOnly());
    }

    void regeneratingAsksFirstAndRefusesTheOldToken()
    {
        SettingsHost host;
        CodingAgentsSettingsPane &pane = host.agents();
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        QVERIFY(host.startServer());
        const QString old = host.server->token().value();
        // The old token has to be accepted now, or its refusal further down would prove nothing.
        QCOMPARE(statusFor(host.server->port(), old), QByteArray("HTTP/1.1 200 OK"));

        // Cancel keeps the token.
        pane.regenerateButton()->click();
        QMessageBox *ask = pane.regenerateDialog();
        QVERIFY(ask);
        QCOMPARE(ask->informativeText(), u"Agents set up with the current text will be refused."_s);
        ask->button(QMessageBox::Cancel)->click();
        // The accessor must read null before the button is pressed again, so that the next dialog
        // it returns is a new one and not the one just cancelled.
        QTRY_VERIFY(!pane.regenerateDialog());
        QCOMPARE(host.server->token(), std::optional(old));

        pane.regenerateButton()->click();
        ask = pane.regenerateDialog();
        QVERIFY(ask);
        QPushButton *regenerate = nullptr;
        // The button is found by its label, since it is not looked up through a standard role as
        // Cancel is.
        for (QAbstractButton *button : ask->buttons()) {
            if (button->text() == u"Regenerate"_s)
                regenerate = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(regenerate);
        regenerate->click();
        QTRY_VERIFY(!pane.regenerateDialog());
        // The token is an optional, so its presence is tested before it is read. Waiting for the
        // listener as well means the requests below meet a running server.
        QTRY_VERIFY_WITH_TIMEOUT(host.server->token() && *host.server->token() != old
                                     && host.server->isListening(),
                                 15000);
        const QString fresh = *host.server->token();
        // Twelve characters keep "HTTP/1.1 401" and drop the reason phrase. Each retry opens a new
        // connection.
        QTRY_COMPARE_WITH_TIMEOUT(statusFor(host.server->port(), old).left(12),
                                  QByteArray("HTTP/1.1 401"), 15000);
        QCOMPARE(statusFor(host.server->port(), fresh), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(!pane.setupText()->toPlainText().contains(fresh));
        // The picker is not touched in this test, so the text on show is that of the client the
        // pane starts with.
        QCOMPARE(
            pane.setupText()->toPlainText(),
            CodingAgentsSettingsPane::maskedText(
                host.server->setupSnippet(SharedMCPServer::Client::claudeCode).value(), fresh));

        // Escape closes the confirmation like Cancel.
        pane.regenerateButton()->click();
        QVERIFY(pane.regenerateDialog());
        QTest::keyClick(pane.regenerateDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!pane.regenerateDialog());
        QCOMPARE(host.server->token(), std::optional(fresh));
    }

    void noticesFollowTheServer()
    {
        SettingsHost host;
        CodingAgentsSettingsPane &pane = host.agents();
        // With the server off there is nothing to tell, whatever the state of the workspaces.
        QVERIFY(pane.noticeLabel()->isHidden());
        QVERIFY(host.startServer());
        QCOMPARE(pane.noticeLabel()->text(), u"No workspace is active: open a connection."_s);
        // The second click on the switch turns the server off, and the notice has to go at once:
        // neither check waits.
        pane.enabledSwitch()->click();
        QVERIFY(!host.server->enabled());
        QVERIFY(pane.noticeLabel()->isHidden());
    }
};

// Supplies the program's main function. The moc file has to follow the class, because a class with
// Q_OBJECT defined in a .cpp needs its generated code compiled in the same place.
VANTOREL_WIDGET_TEST_MAIN(UiSettingsTest)
#include "tst_ui_settings.moc"
