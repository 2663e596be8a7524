/*
 * Builds window-modal message boxes that report the user's choice through a callback. Both
 * functions set up texts, buttons and connections first and then call open(), which returns at
 * once, so the caller holds the box before any answer arrives. The first reports yes or no when
 * the box finishes; the second calls back only for its Delete button.
 */
#include "KitConfirmation.h"

#include "KitText.h"

#include <QMessageBox>
#include <QPushButton>

namespace vantorel {

namespace {

// The answer goes with the parent; a box without one answers for itself.
QObject *answerContext(QMessageBox *box, QWidget *parent)
{
    return parent ? static_cast<QObject *>(parent) : box;
}

} // namespace

QMessageBox *kitAskToConfirm(QWidget *parent, const KitQuestion &question,
                             std::function<void(bool confirmed)> answered)
{
    auto *box = new QMessageBox(parent);
    if (question.destructive)
        box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(question.title);
    box->setText(question.title);
    box->setInformativeText(question.message);
    // Message boxes detect rich text by default, so a title or message holding HTML would
    // otherwise be rendered as markup.
    KitText::makePlain(box);
    QPushButton *confirm = box->addButton(question.confirmTitle,
                                          question.destructive ? QMessageBox::DestructiveRole
                                                               : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on Cancel: only a click says yes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, answerContext(box, parent),
                     [box, confirm, answered = std::move(answered)] {
                         // Anything other than the yes button counts as no, including closing the
                         // window.
                         const bool confirmed = box->clickedButton() == confirm;
                         // Only schedules the deletion, so the box and this closure still exist
                         // while answered() runs.
                         box->deleteLater();
                         answered(confirmed);
                     });
    box->open();
    return box;
}

QMessageBox *kitAskToDelete(QWidget *parent, const QString &name, const QString &message,
                            std::function<void()> onDelete)
{
    // The name Staging gives Delete "Staging"?, used both as window title and as main text.
    const QString title = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setInformativeText(message);
    KitText::makePlain(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // Return cancels: a stray key must never delete what the user meant to keep.
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The signal also fires for Cancel, so the clicked button has to be compared.
    QObject::connect(box, &QMessageBox::buttonClicked, answerContext(box, parent),
                     [remove, onDelete = std::move(onDelete)](QAbstractButton *button) {
                         if (button == remove)
                             onDelete();
                     });
    box->open();
    return box;
}

} // namespace vantorel
