#pragma once

#include "core/connections/ConnectionForm.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace vantorel {

class ConnectionActionRow;
class ConnectionFormPane;
class ConnectionImportBar;
class ConnectionTestStatusRow;
class DriverPickerView;
class FetchObserver;
class GroupEditSheet;
class ImportFromURLSheet;
class KitImportButton;
class KitPrimaryActionButton;
class ModelContext;
class TablePlusBulkImportView;
class TestConnectionButton;

// The window-modal sheet that creates a connection (engine picker first, then the form) or
// edits one (the form only). Its state and actions are a ConnectionForm; the sheet shows them,
// presents the nested sheets and closes itself after a save.
class NewConnectionSheet : public QDialog
{
    Q_OBJECT
public:
    using FilePanel = std::function<std::optional<QString>(QWidget *parent)>;

    NewConnectionSheet(ModelContext &context, const ConnectionFormMode &mode,
                       QWidget *parent = nullptr, std::function<void()> dismiss = {});
    ~NewConnectionSheet() override;

    ConnectionForm *form() const { return m_form; }

    void save();
    void test();
    void chooseSSHKey();
    void openSampleDatabase();
    void copyErrorDetails();
    void showImportSheet();
    void showNewGroupSheet();
    void showTablePlusImport();
    // The private-key panel; tests give the chosen path.
    void setKeyPanel(FilePanel panel) { m_keyPanel = std::move(panel); }

    DriverPickerView *picker() const { return m_picker; }
    ConnectionFormPane *pane() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *chooseDifferentButton() const;
    KitImportButton *importURLButton() const;
    KitPrimaryActionButton *primaryButton() const;
    TestConnectionButton *testButton() const;
    QPushButton *cancelButton() const;
    QWidget *statusRow() const;
    QLabel *statusLabel() const;
    QPushButton *cancelTestButton() const;
    QMessageBox *saveAlert() const;
    ImportFromURLSheet *importSheet() const;
    GroupEditSheet *groupSheet() const;
    QDialog *tablePlusSheet() const;
    TablePlusBulkImportView *tablePlusView() const;

    static constexpr int kWidth = 940;
    static constexpr int kMaxHeight = 760;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void dismissSheet();
    void showStep();
    void buildPane();
    void updateHeader();
    void updateEnabled();
    void updateGroups();
    void showSaveError();
    void placeCloseButton();

    ModelContext &m_context;
    ConnectionForm *m_form;
    std::function<void()> m_dismiss;
    FetchObserver *m_groups = nullptr;
    FilePanel m_keyPanel;
    bool m_paneIsSQLite = false;

    QStackedWidget *m_pages = nullptr;
    DriverPickerView *m_picker = nullptr;
    QPointer<ConnectionFormPane> m_pane;
    QPushButton *m_close = nullptr;
    QPointer<ConnectionImportBar> m_importBar;
    QPointer<ConnectionTestStatusRow> m_status;
    QPointer<ConnectionActionRow> m_actions;
    QPointer<QMessageBox> m_alert;
    QPointer<ImportFromURLSheet> m_importSheet;
    QPointer<GroupEditSheet> m_groupSheet;
    QPointer<QDialog> m_tablePlusSheet;
    QPointer<TablePlusBulkImportView> m_tablePlusView;
};

} // namespace vantorel
