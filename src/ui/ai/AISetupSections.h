#pragma once

#include "OllamaModelPicker.h"
#include "core/ai/AISetupModel.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace vantorel {

class AISetupProviderRow;
class AISetupStatusLine;
class KitBusyIndicator;
class KitField;
class KitSymbolView;
class SegmentedPicker;

// The body of an AI set-up over a model its host owns: the source picker, the coding agents,
// the hosted providers with the key field and its live check, the local server and its model
// picker, the footer and the save error. The AI set-up sheet and the first-run window's
// assistant step show it; each puts its own buttons under it.
class AISetupSections : public QWidget
{
    Q_OBJECT
public:
    AISetupSections(AISetupModel &model, const OllamaService &ollama,
                    OllamaModelPickerOptions picker, std::function<void(const QUrl &)> openURL,
                    QWidget *parent = nullptr);

    // Where "Install Claude Code" leads.
    static QUrl installClaudeCodeURL();
    static constexpr int kColumn = 412;

    // Rows ease into a new selection only once the host has loaded the model.
    void setAnimatesRows(bool animates) { m_animateRows = animates; }

    SegmentedPicker *sourcePicker() const { return m_sourcePicker; }
    KitField *keyField() const { return m_keyField; }
    KitField *serverField() const { return m_serverField; }
    AISetupStatusLine *checkStatus() const { return m_status; }
    QComboBox *agentModelMenu() const { return m_agentModels; }
    OllamaModelPicker *ollamaPicker() const { return m_picker; }
    QList<AISetupProviderRow *> providerRows() const;

Q_SIGNALS:
    // Return in one of its fields: the host's save.
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeAgentSection();
    QWidget *makeKeySection();
    QWidget *makeLocalSection(const OllamaService &ollama, OllamaModelPickerOptions picker);
    QWidget *makeFooter();
    void fillRows(QVBoxLayout *list, const QList<AnyLLMProvider> &providers, bool agents);
    void refresh();
    void refreshAgentSection();
    void refreshKeyPane();
    void refreshFooter();

    AISetupModel &m_model;
    std::function<void(const QUrl &)> m_openURL;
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
};

// A wrapping label of a fixed column: its height follows its text at that width (a layout of
// fixed size would otherwise keep the height of one guess).
void aiSetupSetWrapped(QLabel *label, const QString &text, int width);
bool aiSetupIsPlainReturn(const QKeyEvent *key);

} // namespace vantorel
