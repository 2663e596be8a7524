#pragma once

#include "OllamaModelPicker.h"
#include "core/ai/AISetupModel.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorel {

class AISetupProviderRow;
class AISetupStatusLine;
class KitBusyIndicator;
class KitField;
class KitPrimaryActionButton;
class KitSymbolView;
class ModelContext;
class SegmentedPicker;

struct AISetupViewOptions
{
    // What the sheet chooses from; the app's own catalogue, agents and lookup when the
    // catalogue is empty.
    AISetupServices services;
    // The Ollama server the local model list comes from; the process's own when null.
    const OllamaService *ollama = nullptr;
    OllamaModelPickerOptions picker;
    // Opens a web address; the desktop's browser unless a test records it.
    std::function<void(const QUrl &)> openURL;
};

// The "Set up AI" sheet: a coding agent, a hosted provider with its key checked as it is
// typed, or a model of the local Ollama server. A window-modal dialog opened with open(); it
// stores the choice itself and closes itself. Cancel, Escape and the window's close button
// end it unsaved, stopping a running key check.
class AISetupView : public QDialog
{
    Q_OBJECT
public:
    AISetupView(ModelContext &context, AISetupViewOptions options = {}, QWidget *parent = nullptr,
                std::function<void()> dismiss = {});

    static AISetupServices appServices();
    // Where "Install Claude Code" leads.
    static QUrl installClaudeCodeURL();
    static constexpr int kWidth = 460;

    AISetupModel &model() { return *m_model; }
    SegmentedPicker *sourcePicker() const { return m_sourcePicker; }
    KitField *keyField() const { return m_keyField; }
    KitField *serverField() const { return m_serverField; }
    KitPrimaryActionButton *saveButton() const { return m_save; }
    QPushButton *saveAnywayButton() const { return m_saveAnyway; }
    QPushButton *cancelButton() const { return m_cancel; }
    AISetupStatusLine *checkStatus() const { return m_status; }
    QComboBox *agentModelMenu() const { return m_agentModels; }
    OllamaModelPicker *ollamaPicker() const { return m_picker; }
    QList<AISetupProviderRow *> providerRows() const;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeAgentSection();
    QWidget *makeKeySection();
    QWidget *makeLocalSection(const OllamaService &ollama, OllamaModelPickerOptions picker);
    QWidget *makeFooter();
    QLayout *makeButtons();
    void fillRows(QVBoxLayout *list, const QList<AnyLLMProvider> &providers, bool agents);
    void refresh();
    void refreshAgentSection();
    void refreshKeyPane();
    void refreshFooter();
    void finish();

    std::function<void()> m_dismiss;
    std::function<void(const QUrl &)> m_openURL;
    AISetupModel *m_model;
    bool m_didLoad = false;
    bool m_animateRows = false;

    SegmentedPicker *m_sourcePicker = nullptr;
    QWidget *m_agentSection = nullptr;
    QWidget *m_agentList = nullptr;
    QWidget *m_noAgent = nullptr;
    QStringList m_agentIDsShown;
    QLabel *m_agentModelLabel = nullptr;
    QComboBox *m_agentModels = nullptr;
    QWidget *m_keySection = nullptr;
    QWidget *m_localSection = nullptr;
    KitField *m_keyField = nullptr;
    AISetupStatusLine *m_keyHint = nullptr;
    KitBusyIndicator *m_checkingSpinner = nullptr;
    QLabel *m_checkingText = nullptr;
    AISetupStatusLine *m_status = nullptr;
    AISetupStatusLine *m_prefixWarning = nullptr;
    KitField *m_serverField = nullptr;
    OllamaModelPicker *m_picker = nullptr;
    KitSymbolView *m_footerLock = nullptr;
    QLabel *m_footer = nullptr;
    QLabel *m_remoteWarning = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveAnyway = nullptr;
    KitPrimaryActionButton *m_save = nullptr;
};

} // namespace vantorel
