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

namespace vantorel {

class AISetupProviderRow;
class AISetupSections;
class AISetupStatusLine;
class KitField;
class KitPrimaryActionButton;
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
    // The given services with the app's own catalogue, agents and lookup when they have no
    // catalogue.
    static AISetupServices withAppCatalogue(AISetupServices services);
    // Where "Install Claude Code" leads.
    static QUrl installClaudeCodeURL();
    static constexpr int kWidth = 460;

    AISetupModel &model() { return *m_model; }
    AISetupSections *sections() const { return m_sections; }
    SegmentedPicker *sourcePicker() const;
    KitField *keyField() const;
    KitField *serverField() const;
    KitPrimaryActionButton *saveButton() const { return m_save; }
    QPushButton *saveAnywayButton() const { return m_saveAnyway; }
    QPushButton *cancelButton() const { return m_cancel; }
    AISetupStatusLine *checkStatus() const;
    QComboBox *agentModelMenu() const;
    OllamaModelPicker *ollamaPicker() const;
    QList<AISetupProviderRow *> providerRows() const;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    QLayout *makeButtons();
    void refreshButtons();
    void finish();

    std::function<void()> m_dismiss;
    AISetupModel *m_model;
    AISetupSections *m_sections = nullptr;
    bool m_didLoad = false;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveAnyway = nullptr;
    KitPrimaryActionButton *m_save = nullptr;
};

} // namespace vantorel
