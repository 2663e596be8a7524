#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantorel {

class ConnectionActionRow;
class ConnectionFormPane;
class ConnectionImportBar;
class ConnectionTestStatusRow;
class DriverPickerView;
class ImportFromURLSheet;
class OnboardingFlow;
class TablePlusBulkImportView;

// The first connection: the engine picker (with the sample database and the TablePlus
// import), then the connection form without scrolling or groups, or the TablePlus import in
// place. Every way out goes through the flow.
class OnboardingConnectionStep : public QWidget
{
    Q_OBJECT
public:
    using FilePanel = std::function<std::optional<QString>(QWidget *parent)>;

    explicit OnboardingConnectionStep(OnboardingFlow &flow, QWidget *parent = nullptr);

    // Return: the form's primary action while its rules are met.
    void submit();
    void showTablePlusImport();
    void showImportSheet();
    // The private-key panel; tests give the chosen path.
    void setKeyPanel(FilePanel panel) { m_keyPanel = std::move(panel); }

    DriverPickerView *picker() const { return m_picker; }
    QLabel *sampleErrorLabel() const { return m_sampleError; }
    QPushButton *skipButton() const { return m_skip; }
    ConnectionFormPane *pane() const;
    ConnectionImportBar *importBar() const;
    ConnectionTestStatusRow *statusRow() const;
    ConnectionActionRow *actionRow() const;
    QLabel *saveErrorLabel() const;
    ImportFromURLSheet *importSheet() const;
    TablePlusBulkImportView *tablePlusView() const;
    QWidget *currentPage() const;

private:
    QWidget *buildPickerPage();
    void showFormStep();
    void buildPane();
    QWidget *buildActions();
    void chooseSSHKey();
    void showSaveError();
    void showSampleError();
    void leaveTablePlusImport();

    OnboardingFlow &m_flow;
    FilePanel m_keyPanel;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_pickerPage = nullptr;
    DriverPickerView *m_picker = nullptr;
    QLabel *m_sampleError = nullptr;
    QPushButton *m_skip = nullptr;
    QPointer<ConnectionFormPane> m_pane;
    bool m_paneIsSQLite = false;
    QPointer<ConnectionImportBar> m_importBar;
    QPointer<ConnectionTestStatusRow> m_status;
    QPointer<ConnectionActionRow> m_actions;
    QPointer<QLabel> m_saveError;
    QPointer<ImportFromURLSheet> m_importSheet;
    QPointer<TablePlusBulkImportView> m_tablePlus;
};

} // namespace vantorel
