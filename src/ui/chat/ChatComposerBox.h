#pragma once

#include "core/kit/ConnectionTheme.h"
#include "core/workspace/ComposerMode.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QShortcut;

namespace vantorel {

class ChatAskField;
class ComposerActions;
class ComposerRunButton;
class ComposerSendButton;
class InlineSuggestionList;
class RunningGradientBorder;
class SQLCompletionController;
class SQLEditor;

// The chat composer's box: the ask field with its send/stop button, or the SQL editor with
// its inline suggestions and Run capsule, by the workspace's composer mode; drawn large under
// an empty chat's title or docked under the transcript. Ctrl+Return inside the box submits the
// SQL (SQL mode only). The rules are the actions'; the box holds the texts.
class ChatComposerBox : public QWidget
{
    Q_OBJECT
public:
    ChatComposerBox(ComposerActions &actions, const ConnectionTheme &theme, bool large,
                    QWidget *parent = nullptr);
    ~ChatComposerBox() override;

    bool isLarge() const { return m_large; }
    void setLarge(bool large);
    // The assistant pane's box: the docked size on the window's background, with a small
    // shadow, the large ask font and the send button's help texts.
    void usePaneLook();
    bool hasPaneLook() const { return m_pane; }
    void setTheme(const ConnectionTheme &theme);
    QColor themeColor() const;

    ChatAskField *askField() const { return m_askField; }
    ComposerSendButton *sendButton() const { return m_sendButton; }
    SQLEditor *sqlEditor() const { return m_sqlEditor; }
    ComposerRunButton *runButton() const { return m_runButton; }
    InlineSuggestionList *suggestionList() const { return m_suggestions; }
    SQLCompletionController *completionController() const { return m_completion; }
    QLabel *sqlPlaceholder() const { return m_sqlPlaceholder; }
    QShortcut *submitShortcut() const { return m_submitShortcut; }
    int sqlFocusTick() const { return m_sqlFocusTick; }

    // Five focus attempts for the mode, at 0, 0.12, 0.3, 0.6 and 1 s, each checking again
    // whether the caret may move into the composer.
    void scheduleFocus(ComposerMode mode);
    // The chat view around the box: focus on one of its other views is left where it is.
    void setChatScope(QWidget *chat) { m_chatScope = chat; }
    void tryFocusAskField();
    void tryFocusSQLEditor();
    // At once and unchecked: the pane hands the keyboard over when asked.
    void focusAskField();
    // Raises the SQL editor's focus tick by one; the editor takes the keyboard on each change.
    void raiseSQLFocusTick();

    // The editor's content height; the input follows it within its bounds.
    void reportSQLContentHeight(double height);
    int sqlInputHeight() const;

    // Puts SQL into the editor as if typed (a recalled or proposed statement).
    void setSQLText(const QString &sql);
    QString sqlText() const { return m_sqlText; }

    // The send button and Return in the ask field.
    void sendInput();
    // The Run capsule, Ctrl+Return and the editor's run request.
    void submitSQL();
    // A sent question that the chat refused comes back into the field.
    void takeBackRefused(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildAskRow();
    QWidget *buildSQLInput();
    void showMode();
    void refreshAskButton();
    void refreshSQLInput();
    void refreshSuggestions();
    void applySurfaceToEditor();
    void applySize();
    bool mayFocus(ComposerMode mode) const;
    bool hasShadow() const;
    QMargins shadowMargins() const;

    ComposerActions &m_actions;
    ConnectionTheme m_theme;
    bool m_large;
    bool m_pane = false;
    QWidget *m_surface = nullptr;
    QWidget *m_askRow = nullptr;
    QWidget *m_sqlInput = nullptr;
    ChatAskField *m_askField = nullptr;
    ComposerSendButton *m_sendButton = nullptr;
    SQLCompletionController *m_completion = nullptr;
    InlineSuggestionList *m_suggestions = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_editorHolder = nullptr;
    SQLEditor *m_sqlEditor = nullptr;
    QLabel *m_sqlPlaceholder = nullptr;
    ComposerRunButton *m_runButton = nullptr;
    RunningGradientBorder *m_border = nullptr;
    QShortcut *m_submitShortcut = nullptr;
    QPointer<QWidget> m_chatScope;
    QString m_sqlText;
    double m_measuredSQLHeight = 21;
    int m_sqlFocusTick = 0;
    // The large box's shadow, blurred once per size and colour.
    QImage m_shadow;
};

} // namespace vantorel
