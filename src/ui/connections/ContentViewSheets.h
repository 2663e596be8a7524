#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QDialog;
class QMessageBox;
class QString;
class QWidget;

namespace vantorel {

class Connection;
class ConnectionGroup;
class ConnectionsHome;
class GroupEditSheet;
class NewConnectionSheet;

// The sheets and confirmations the connections home presents over its view: the new and edit
// connection sheets, the group sheet, the group and bulk delete confirmations. Each opens when
// the home asks for it and closes when the home stops asking; however one closes, the home
// hears of it and the view's window takes the keyboard back.
class ContentViewSheets : public QObject
{
    Q_OBJECT
public:
    // host: the view the sheets are window-modal over, and their parent.
    ContentViewSheets(ConnectionsHome &home, QWidget *host);

    // Opens and closes each sheet and confirmation as the home now asks.
    void sync();

    NewConnectionSheet *newConnectionSheet() const;
    NewConnectionSheet *editSheet() const;
    GroupEditSheet *groupSheet() const;
    QMessageBox *groupDeleteDialog() const;
    QMessageBox *bulkDeleteDialog() const;

private:
    void syncNewConnectionSheet();
    void syncEditSheet();
    void syncGroupSheet();
    void syncGroupDelete();
    void syncBulkDelete();
    QMessageBox *confirmation(const QString &title, const QString &message,
                              const QString &destructive, std::function<void()> confirm,
                              std::function<void()> closed);
    // Opens sheet over the view, deleted once it closes; however it closes, finished runs
    // first and the keys go back.
    void present(QDialog *sheet, std::function<void()> finished);
    // A sheet or confirmation closed: the view's window takes the keyboard again.
    void takeKeysBack();

    ConnectionsHome &m_home;
    QWidget *m_host;
    QPointer<NewConnectionSheet> m_newSheet;
    QPointer<NewConnectionSheet> m_editSheet;
    QPointer<Connection> m_editSheetFor;
    QPointer<GroupEditSheet> m_groupSheet;
    QPointer<QMessageBox> m_groupDelete;
    QPointer<ConnectionGroup> m_groupDeleteFor;
    QPointer<QMessageBox> m_bulkDelete;
};

} // namespace vantorel
