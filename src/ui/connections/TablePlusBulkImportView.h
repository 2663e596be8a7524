#pragma once

#include "core/onboarding/TablePlusBulkImporter.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
template<typename T>
class QFutureWatcher;

namespace vantorel {

class ModelContext;
class StyledButton;
class TablePlusDropZone;
class TablePlusFileImportHelp;

// Brings in every connection of a TablePlus export: a file picked or dropped, its password,
// Import; then a summary with the finish button. The file is decoded off the main thread (so
// the spinner shows) and applied to the context on it. The view never closes itself: its owner
// hears onCancel and onFinish.
class TablePlusBulkImportView : public QWidget
{
    Q_OBJECT
public:
    using Summary = TablePlusBulkImporter::Summary;
    using FilePanel = std::function<std::optional<QString>(QWidget *parent)>;

    TablePlusBulkImportView(ModelContext &context, const QString &finishButtonTitle,
                            std::function<void()> onCancel,
                            std::function<void(const Summary &)> onFinish, bool scrolls,
                            QWidget *parent = nullptr,
                            TablePlusBulkImporter importer = TablePlusBulkImporter());
    ~TablePlusBulkImportView() override;

    void runImport();
    void chooseFile();
    // Takes the first export among the dropped paths; false (and the drop message) when none.
    bool handleDrop(const QStringList &paths);
    // The open panel; tests give the chosen path.
    void setFilePanel(FilePanel panel) { m_panel = std::move(panel); }
    static std::optional<QString> systemFilePanel(QWidget *parent);

    QString importFile() const { return m_file; }
    QString importPassword() const;
    bool importBusy() const { return m_busy; }
    std::optional<QString> importError() const { return m_error; }
    std::optional<Summary> importSummary() const { return m_summary; }

    QLineEdit *passwordField() const { return m_password; }
    StyledButton *importButton() const { return m_import; }
    QPushButton *backButton() const { return m_back; }
    QWidget *dropZone() const;
    QLabel *errorLabel() const { return m_errorText; }
    QLabel *headlineLabel() const { return m_headline; }
    QStringList shownSkippedLines() const;
    StyledButton *finishButton() const { return m_finish; }
    TablePlusFileImportHelp *helpCard() const { return m_help; }

Q_SIGNALS:
    // An import run ended, with or without a summary.
    void importEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm();
    QWidget *buildSummary();
    void finishImport();
    void setError(const std::optional<QString> &error);
    void setBusy(bool busy);
    void setFile(const QString &path);
    void showSummary(const Summary &summary);
    void placeHelpCard();

    ModelContext &m_context;
    QString m_finishTitle;
    std::function<void()> m_onCancel;
    std::function<void(const Summary &)> m_onFinish;
    TablePlusBulkImporter m_importer;
    FilePanel m_panel = &TablePlusBulkImportView::systemFilePanel;

    QString m_file;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<Summary> m_summary;
    QPointer<QFutureWatcher<TablePlusBulkImporter::Decoded>> m_watcher;

    TablePlusFileImportHelp *m_help = nullptr;
    QStackedWidget *m_pages = nullptr;
    TablePlusDropZone *m_drop = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    StyledButton *m_import = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_headline = nullptr;
    QVBoxLayout *m_skipped = nullptr;
    StyledButton *m_finish = nullptr;
};

} // namespace vantorel
