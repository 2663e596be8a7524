#pragma once

#include "SQLEditor.h"
#include "core/editor/TextRange.h"

#include <Qsci/qsciscintilla.h>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;

namespace vantorel {

// The text view inside the SQL editor. The editor's keys and typing live here: run, the
// comment toggles, completion and its keys, the diagnostic fix, history recall, closing
// brackets and quotes, and opening completion while typing. What they do is carried out
// through the editor's coordinator; without one, only the comment keys and the typing help
// work.
class SmartSQLTextView : public QsciScintilla
{
    Q_OBJECT
public:
    explicit SmartSQLTextView(QWidget *parent = nullptr);

    SQLEditor::Coordinator *coordinator() const { return m_coordinator; }
    void setCoordinator(SQLEditor::Coordinator *coordinator) { m_coordinator = coordinator; }

    // The selection in UTF-16 units of the text.
    TextRange selectedRange() const;

    // The whole document and its replacement, NUL characters and all: QScintilla's own text
    // and setText stop at the first NUL, which would hide or drop what follows it.
    QString documentText() const;
    void setDocumentText(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // QScintilla's own bindings of the editor's keys would take them first.
    void releaseEditorKeys();
    bool runsStatements() const;
    // The text as the coordinator keeps it, without reading it out of Scintilla.
    QString currentText() const;
    // Whether the editor takes the key before any shortcut of its hosts.
    bool claimsShortcut(const QKeyEvent &event) const;
    // The editor's own keys; true when the key was used up.
    bool handleEditorKey(const QKeyEvent &event);
    bool handleCompletionKey(int key);
    void toggleComment(bool block);
    // One path for typed characters and committed compositions.
    void insertTyped(const QString &value, const std::function<void()> &insertNormally);
    void insertPair(const std::function<void()> &insertOpening, QChar closing);
    // Runs QScintilla's handling of a key, then brings an open list up to date: while it
    // works, the text changes before the caret moves.
    bool runHoldingCompletion(const std::function<void()> &work);
    void replaceWholeText(const QString &replacement, const TextRange &selection);
    void select(const TextRange &range);

    // Owned by the editor, which outlives this view's use of it.
    SQLEditor::Coordinator *m_coordinator = nullptr;
};

} // namespace vantorel
