#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace vantorel {

// A question that asks for a yes or Cancel: its title, the message under it and the yes
// button's title.
struct KitQuestion
{
    QString title;
    QString message;
    QString confirmTitle;
    // The yes changes data: a warning symbol, and the yes in the destructive role.
    bool destructive = false;
};

// Opens a window-modal box over parent asking question. Only a click on the yes button says
// yes: Return and Escape land on Cancel, and closing the window counts as Cancel. answered
// hears once when the box closes, unless parent has gone; the box deletes itself afterwards.
// All texts are shown as plain text.
QMessageBox *kitAskToConfirm(QWidget *parent, const KitQuestion &question,
                             std::function<void(bool confirmed)> answered);

// Opens a window-modal box over parent asking 'Delete "name"?' above message; its "Delete"
// button calls onDelete. "Cancel" is the default, so Return or Escape deletes nothing. The box
// deletes itself once closed.
QMessageBox *kitAskToDelete(QWidget *parent, const QString &name, const QString &message,
                            std::function<void()> onDelete);

} // namespace vantorel
