#pragma once

#include "core/app/UpdateFeed.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QWidget;

namespace vantorel {

class AppUpdater;

// Tells the user what an update check found: a newer version with a button that opens its
// download page, and, for checks the user asked for, that the app is up to date or that the
// check failed. The dialogs are window-modal and never block the event loop.
class UpdatePrompt : public QObject
{
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &)>;

    // window parents the dialogs; opener defaults to the desktop's browser.
    UpdatePrompt(AppUpdater &updater, QWidget *window, UrlOpener opener = {});
    ~UpdatePrompt() override;

    // The dialog on screen, if any.
    QMessageBox *currentDialog() const { return m_dialog; }

private:
    void showUpdate(const AvailableUpdate &update);
    void showMessage(const QString &title, const QString &text);
    void present(QMessageBox *box);

    AppUpdater &m_updater;
    QPointer<QWidget> m_window;
    UrlOpener m_opener;
    QPointer<QMessageBox> m_dialog;
};

} // namespace vantorel
