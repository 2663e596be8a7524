#pragma once

#include "core/connections/GroupEditMode.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorel {

class FetchObserver;
class KitField;
class KitPrimaryActionButton;
class ModelContext;

// The small sheet that creates a connection group (optionally moving one connection into it)
// or renames one. It writes the store itself; a save that fails keeps the sheet open, shows
// why and leaves the store as it was.
class GroupEditSheet : public QDialog
{
    Q_OBJECT
public:
    GroupEditSheet(ModelContext &context, const GroupEditMode &mode,
                   std::function<void(ConnectionGroup *)> onCreated = {}, QWidget *parent = nullptr,
                   std::function<void()> dismiss = {});

    bool canSave() const;
    void save();

    KitField *nameField() const { return m_name; }
    QLineEdit *nameEdit() const;
    KitPrimaryActionButton *primaryButton() const { return m_primary; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // The alert of the last failed save, while it is open.
    QMessageBox *saveAlert() const { return m_alert; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void dismissSheet();
    void showSaveFailure(const std::exception &error);

    ModelContext &m_context;
    GroupEditMode m_mode;
    std::function<void(ConnectionGroup *)> m_onCreated;
    std::function<void()> m_dismiss;
    FetchObserver *m_groups = nullptr;
    bool m_didLoad = false;

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    KitField *m_name = nullptr;
    KitPrimaryActionButton *m_primary = nullptr;
    QPushButton *m_cancel = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace vantorel
