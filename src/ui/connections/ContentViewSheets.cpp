/*
 * Opens and closes the dialogs of the connections home so that they match the home's state. The
 * flow is a loop: sync compares each piece of state with the dialog held for it, and a dialog that
 * finishes writes back to the home that it is no longer wanted. The dialogs open without blocking,
 * so results arrive through callbacks and not as return values. Both delete questions are built by
 * confirmation, and each dialog goes through present, which ties its lifetime and its end to this
 * object.
 */
#include "ContentViewSheets.h"

#include "GroupEditSheet.h"
#include "NewConnectionSheet.h"
#include "core/connections/ConnectionFormMode.h"
#include "core/connections/ConnectionOrdering.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitText.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace vantorel {

namespace {

constexpr int kConfirmationTextWidth = 300;

} // namespace

// The host becomes the parent and so owns this object; home is held by reference and must outlive
// it, since the dialog callbacks write to it.
ContentViewSheets::ContentViewSheets(ConnectionsHome &home, QWidget *host)
    : QObject(host), m_home(home), m_host(host)
{ }

void ContentViewSheets::sync()
{
    syncNewConnectionSheet();
    syncEditSheet();
    syncGroupSheet();
    syncGroupDelete();
    syncBulkDelete();
}

NewConnectionSheet *ContentViewSheets::newConnectionSheet() const
{
    return m_newSheet;
}

NewConnectionSheet *ContentViewSheets::editSheet() const
{
    return m_editSheet;
}

GroupEditSheet *ContentViewSheets::groupSheet() const
{
    return m_groupSheet;
}

QMessageBox *ContentViewSheets::groupDeleteDialog() const
{
    return m_groupDelete;
}

QMessageBox *ContentViewSheets::bulkDeleteDialog() const
{
    return m_bulkDelete;
}

void ContentViewSheets::syncNewConnectionSheet()
{
    if (m_home.showingNewConnection() && !m_newSheet) {
        // The flag is cleared both by the sheet's own callback and on finished, so dismissing the
        // dialog with Escape resets the home too.
        m_newSheet = new NewConnectionSheet(m_home.context(), ConnectionFormMode::create(), m_host,
                                            [this] { m_home.setShowingNewConnection(false); });
        present(m_newSheet, [this] { m_home.setShowingNewConnection(false); });
    } else if (!m_home.showingNewConnection() && m_newSheet) {
        // The member is emptied before close(), because closing emits finished at once and its
        // callback changes the home; a sync reached from there then finds no sheet to close a
        // second time.
        std::exchange(m_newSheet, nullptr)->close();
    }
}

void ContentViewSheets::syncEditSheet()
{
    Connection *editing = m_home.editingConnection();
    if (m_editSheet && m_editSheetFor != editing)
        std::exchange(m_editSheet, nullptr)->close();
    // A sheet already open for this connection is left alone, so repeated syncs do not disturb
    // what the user has typed.
    if (editing && !m_editSheet) {
        m_editSheetFor = editing;
        m_editSheet
            = new NewConnectionSheet(m_home.context(), ConnectionFormMode::edit(editing), m_host,
                                     [this] { m_home.setEditingConnection(nullptr); });
        present(m_editSheet, [this] { m_home.setEditingConnection(nullptr); });
    }
}

void ContentViewSheets::syncGroupSheet()
{
    const std::optional<GroupEditMode> &group = m_home.groupSheet();
    // Only the presence of a mode is checked here, and the mode is dereferenced below only when
    // there is one.
    if (!group && m_groupSheet)
        std::exchange(m_groupSheet, nullptr)->close();
    if (group && !m_groupSheet) {
        m_groupSheet = new GroupEditSheet(m_home.context(), *group, {}, m_host,
                                          [this] { m_home.setGroupSheet(std::nullopt); });
        present(m_groupSheet, [this] { m_home.setGroupSheet(std::nullopt); });
    }
}

void ContentViewSheets::syncGroupDelete()
{
    ConnectionGroup *pending = m_home.groupPendingDelete();
    const QString pendingName = pending ? pending->name() : QString();
    if (m_groupDelete && m_groupDeleteFor != pending)
        std::exchange(m_groupDelete, nullptr)->close();
    if (pending && !m_groupDelete) {
        m_groupDelete = confirmation(
            QStringLiteral("Delete group?"),
            QStringLiteral("Its connections move to Ungrouped — they are not deleted."),
            QStringLiteral("Delete “") + KitText::menuText(pendingName) + QStringLiteral("”"),
            [this] { m_home.confirmGroupDelete(); },
            [this] {
                // Cleared before the home is told, so that a sync set off by the setter does not
                // find the finished box and close it again.
                m_groupDelete = nullptr;
                m_home.setGroupPendingDelete(nullptr);
            });
        m_groupDeleteFor = pending;
    }
}

void ContentViewSheets::syncBulkDelete()
{
    const bool bulk = m_home.showingBulkDeleteConfirm();
    if (!bulk && m_bulkDelete)
        std::exchange(m_bulkDelete, nullptr)->close();
    if (bulk && !m_bulkDelete) {
        m_bulkDelete = confirmation(
            ConnectionOrdering::bulkDeleteTitle(m_home.selection().size()),
            QStringLiteral("This also removes their saved passwords and query history. This "
                           "can't be undone."),
            QStringLiteral("Delete"), [this] { m_home.deleteSelected(); },
            [this] {
                m_bulkDelete = nullptr;
                m_home.setShowingBulkDeleteConfirm(false);
            });
    }
}

// Builds and opens a warning box with one destructive button and Cancel. Confirm runs only for a
// click on the destructive button, while closed runs however the box ends. QMessageBox emits
// buttonClicked before finished, so confirm still finds the pending group or selection in the home
// before closed resets the state.
QMessageBox *ContentViewSheets::confirmation(const QString &title, const QString &message,
                                             const QString &destructive,
                                             std::function<void()> confirm,
                                             std::function<void()> closed)
{
    // The title is also passed as the main text, since macOS does not show the window title of a
    // message box.
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, m_host);
    box->setInformativeText(message);
    KitText::makePlain(box);
    box->setWindowModality(Qt::WindowModal);
    // The title reads as one, and the message gets room instead of wrapping every few words.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        // The label is looked up by the object name Qt gives it internally; if that name is not
        // found, the box merely keeps its normal font.
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    // This label exists only once setInformativeText has been called, so the lookup has to come
    // after it.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setMinimumWidth(kConfirmationTextWidth);
    QPushButton *confirmButton = box->addButton(destructive, QMessageBox::DestructiveRole);
    // Destructive: drawn in red in both schemes.
    QPalette red = confirmButton->palette();
    red.setColor(QPalette::ButtonText, KitColors::systemRed(KitColors::isDark(m_host)));
    confirmButton->setPalette(red);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Escape and the window's close button count as Cancel, so neither runs confirm.
    box->setEscapeButton(cancel);
    box->setDefaultButton(static_cast<QPushButton *>(nullptr));
    connect(box, &QMessageBox::buttonClicked, this,
            [confirmButton, confirm = std::move(confirm)](QAbstractButton *button) {
                if (button == confirmButton)
                    confirm();
            });
    present(box, std::move(closed));
    return box;
}

void ContentViewSheets::present(QDialog *sheet, std::function<void()> finished)
{
    // The dialog deletes itself after closing, so callers must not delete it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Slots run in the order they were connected: the home's state is reset first, and the
    // keyboard is taken back afterwards.
    connect(sheet, &QDialog::finished, this, std::move(finished));
    connect(sheet, &QDialog::finished, this, &ContentViewSheets::takeKeysBack);
    // Unlike exec(), open() returns at once, so sync can go on to the remaining dialogs.
    sheet->open();
}

void ContentViewSheets::takeKeysBack()
{
    // Not every window system hands the keyboard back to the window a closed sheet covered;
    // activating it gives the keys to the widget that had them before the sheet.
    if (m_host->isVisible())
        m_host->window()->activateWindow();
}

} // namespace vantorel
