/*
 * Builds the sheet that creates or renames a group and saves the typed name through GroupEditing.
 * The mode decides the texts and whether the field starts filled in. The primary button and a
 * plain Return both lead to save, which reports a created group and dismisses the sheet, or shows
 * an alert and stays open when an exception is thrown. Cancel and Escape go straight to the
 * dismissal.
 */
#include "GroupEditSheet.h"

#include "core/connections/GroupEditing.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/FetchObserver.h"
#include "core/store/StoreDiagnostics.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSheetClosing.h"
#include "ui/kit/KitSheetFit.h"
#include "ui/kit/KitText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kWidth = 400;
constexpr int kPadding = 28;

bool isPlainReturn(const QKeyEvent *key)
{
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Shift+Return or
    // Ctrl+Return does not count as plain.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// The context is held by reference and has to outlive the sheet.
GroupEditSheet::GroupEditSheet(ModelContext &context, const GroupEditMode &mode,
                               std::function<void(ConnectionGroup *)> onCreated, QWidget *parent,
                               std::function<void()> dismiss)
    : QDialog(parent),
      m_context(context),
      m_mode(mode),
      m_onCreated(std::move(onCreated)),
      m_dismiss(std::move(dismiss))
{
    const bool creating = m_mode.kind == GroupEditMode::Kind::create;
    const bool dark = KitColors::isDark(this);
    setWindowTitle(creating ? QStringLiteral("New group") : QStringLiteral("Rename group"));
    setWindowModality(Qt::WindowModal);
    kitFitSheet(*this);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(18);
    // Ties the dialog to its layout's size hint: it follows the content and cannot be resized by
    // hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    m_title = KitText::wrappingLabel(windowTitle(), KitFonts::system(24, QFont::Light),
                                     KitColors::primary(dark), this);
    // 400 - 2 * 28 = 344, which together with the margins holds the sheet at its width of 400 or
    // more.
    m_title->setFixedWidth(kWidth - 2 * kPadding);
    m_subtitle = KitText::wrappingLabel(
        creating ? QStringLiteral("Group your connections to keep them organized.")
                 : QStringLiteral("Give this group a new name."),
        KitFonts::system(12), KitColors::secondary(dark), this);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    layout->addLayout(header);

    m_name = new KitField(QStringLiteral("Name"), QStringLiteral("My project"), false, this);
    // Lets the sheet see Return before the line edit handles it.
    m_name->lineEdit()->installEventFilter(this);
    layout->addWidget(m_name);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(16);
    m_primary = new KitPrimaryActionButton(
        creating ? QStringLiteral("Create") : QStringLiteral("Save"), false, this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    QPalette cancelPalette = m_cancel->palette();
    cancelPalette.setColor(QPalette::ButtonText, KitColors::secondary(dark));
    m_cancel->setPalette(cancelPalette);
    buttons->addWidget(m_primary, 0, Qt::AlignVCenter);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Supplies save with the existing groups; being a child of the sheet, it goes away with it.
    m_groups = new FetchObserver(&m_context, FetchDescriptor::of<ConnectionGroup>(), this);

    connect(m_primary, &QAbstractButton::clicked, this, &GroupEditSheet::save);
    connect(m_cancel, &QPushButton::clicked, this, &GroupEditSheet::dismissSheet);
    connect(m_name, &KitField::textChanged, this, [this] { m_primary->setEnabled(canSave()); });
    m_primary->setEnabled(false);
}

QLineEdit *GroupEditSheet::nameEdit() const
{
    return m_name->lineEdit();
}

bool GroupEditSheet::canSave() const
{
    return GroupEditing::canSave(m_name->text());
}

void GroupEditSheet::save()
{
    // Checked again here because Return gets to save without passing the button's enabled state.
    if (!canSave())
        return;
    ConnectionGroup *created = nullptr;
    try {
        created = GroupEditing::save(m_context, m_mode, m_name->text(),
                                     m_groups->typedResults<ConnectionGroup>());
    } catch (const std::exception &error) {
        showSaveFailure(error);
        // Leaves before the dismissal, so the typed name is still there for another try.
        return;
    }
    // Runs before the sheet is dismissed, and only when the save returned a group.
    if (created && m_onCreated)
        m_onCreated(created);
    dismissSheet();
}

void GroupEditSheet::showSaveFailure(const std::exception &error)
{
    // At most one alert is tracked: an earlier one still open is scheduled for deletion before the
    // pointer moves to the new one.
    if (m_alert)
        m_alert->deleteLater();
    const QString title = QStringLiteral("Could not save group");
    m_alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    m_alert->setInformativeText(describeSaveFailure(error));
    KitText::makePlain(m_alert);
    // Closing the alert deletes it, which also sets the QPointer behind saveAlert() back to null.
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
}

void GroupEditSheet::dismissSheet()
{
    kitCloseSheet(*this, m_dismiss);
}

void GroupEditSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The name is filled in on the first show only, so showing the sheet again does not overwrite
    // what was typed. Focus goes to the field on every show.
    if (!m_didLoad) {
        m_didLoad = true;
        if (m_mode.kind == GroupEditMode::Kind::rename && m_mode.group)
            m_name->setText(m_mode.group->name());
    }
    m_name->lineEdit()->setFocus();
}

bool GroupEditSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name->lineEdit() && event->type() == QEvent::KeyPress
        && isPlainReturn(static_cast<QKeyEvent *>(event))) {
        save();
        // Consumes the key; passed on, it could reach keyPressEvent and save a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void GroupEditSheet::keyPressEvent(QKeyEvent *event)
{
    // Catches a Return that the focused child left unhandled, for example while focus is on
    // Cancel.
    if (isPlainReturn(event)) {
        save();
        event->accept();
        return;
    }
    // Handled here so that Escape takes the same path as Cancel instead of QDialog's own reject.
    if (event->key() == Qt::Key_Escape) {
        dismissSheet();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vantorel
