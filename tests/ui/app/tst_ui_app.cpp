/*
 * Checks the dialogs that UpdatePrompt shows for the results of an AppUpdater. The first test
 * serves a feed from a local HTTP server, runs a background check and follows the offer from the
 * dialog's button to the callback that receives the page's address. The second has no feed and
 * expects a check the user asked for to say so.
 */
#include "fixtures/LocalHttpServer.h"
#include "fixtures/TestSupport.h"

#include "core/app/AppUpdater.h"
#include "ui/app/UpdatePrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>

using namespace vantorel;
using namespace vantorel::test;

class UiAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updatePromptOpensOnlyTheOfferedPage()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        const QJsonObject item {
            {QStringLiteral("version"), QStringLiteral("0.4.0")},
            {QStringLiteral("downloadPage"), QStringLiteral("https://downloads.example/vantorel")}};
        server.setHandler([&](const HttpRequest &) {
            return HttpResponse::json(
                QJsonDocument(QJsonObject {{QStringLiteral("items"), QJsonArray {item}}}).toJson());
        });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        // Lower than the feed's 0.4.0, so the item counts as an update. Both numbers must then
        // appear in the dialog.
        options.currentVersion = QStringLiteral("0.1.0");
        AppUpdater updater(options);
        QMainWindow window;
        QList<QUrl> opened;
        // The callback records the address and opens no browser. The list must stay empty until
        // the button is clicked.
        auto *prompt = new UpdatePrompt(updater, &window, [&](const QUrl &url) { opened << url; });

        updater.checkForUpdatesInBackground();
        // The feed's answer arrives through the event loop, so the dialog is waited for.
        QTRY_VERIFY(prompt->currentDialog());
        QMessageBox *box = prompt->currentDialog();
        QVERIFY(box->informativeText().contains(QStringLiteral("0.4.0")));
        QVERIFY(box->informativeText().contains(QStringLiteral("0.1.0")));
        QVERIFY(opened.isEmpty());
        QAbstractButton *open = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("Open Download Page"))
                open = button;
        }
        QVERIFY(open);
        open->click();
        QCOMPARE(opened, QList<QUrl> {QUrl(QStringLiteral("https://downloads.example/vantorel"))});
        QTRY_VERIFY(!prompt->currentDialog());
    }

    void userCheckShowsItsOutcome()
    {
        AppUpdaterOptions options;
        options.feedUrl = QUrl();
        AppUpdater updater(options);
        QMainWindow window;
        auto *prompt = new UpdatePrompt(updater, &window, [](const QUrl &) {});
        updater.checkForUpdates();
        // Not waited for: with no feed there is no answer to come, and the dialog must be there
        // when the call returns.
        QVERIFY(prompt->currentDialog());
        QCOMPARE(prompt->currentDialog()->informativeText(),
                 QStringLiteral("Checking for updates isn't available in this build."));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiAppTest)

#include "tst_ui_app.moc"
