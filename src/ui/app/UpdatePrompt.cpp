/*
 * Turns the updater's three results into message boxes. Each signal builds its own box and hands
 * it to present(), which closes the box still open, remembers the new one in m_dialog and opens it
 * without waiting for an answer. A click on the download button comes back later through m_opener.
 */
#include "UpdatePrompt.h"

#include "core/app/AppUpdater.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace vantorel {

UpdatePrompt::UpdatePrompt(AppUpdater &updater, QWidget *window, UrlOpener opener)
    : QObject(window), m_updater(updater), m_window(window), m_opener(std::move(opener))
{
    // An empty std::function throws when called, so the default is filled in before a signal can
    // lead to a click.
    if (!m_opener)
        m_opener = [](const QUrl &url) {
            QDesktopServices::openUrl(url);
        };
    connect(&updater, &AppUpdater::updateAvailable, this, &UpdatePrompt::showUpdate);
    connect(&updater, &AppUpdater::upToDate, this, [this](const QString &version) {
        showMessage(tr("You're up to date"),
                    tr("Vantorel %1 is the newest version available.").arg(version));
    });
    connect(&updater, &AppUpdater::checkFailed, this, [this](const QString &message) {
        showMessage(tr("Couldn't check for updates"), message);
    });
}

UpdatePrompt::~UpdatePrompt()
{
    // The box is a child of the window and may have been deleted already. The QPointer then reads
    // null and there is nothing to do.
    if (m_dialog)
        m_dialog->deleteLater();
}

void UpdatePrompt::showUpdate(const AvailableUpdate &update)
{
    auto *box = new QMessageBox(m_window);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(tr("Software Update"));
    box->setText(tr("A new version of Vantorel is available."));
    box->setInformativeText(tr("Vantorel %1 is available; you have %2.")
                                .arg(update.version, m_updater.currentVersion()));
    QPushButton *open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    // Copied because the click comes long after this call, when the update reference may no longer
    // be valid.
    const QUrl page = update.downloadPage;
    connect(open, &QPushButton::clicked, this, [this, page] { m_opener(page); });
    present(box);
}

void UpdatePrompt::showMessage(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(m_window);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);
    box->addButton(QMessageBox::Ok);
    present(box);
}

void UpdatePrompt::present(QMessageBox *box)
{
    // One answer on screen at a time: a newer one replaces the old.
    if (m_dialog)
        m_dialog->close();
    // The box deletes itself once closed, and m_dialog then turns null by itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    m_dialog = box;
    box->open();
}

} // namespace vantorel
