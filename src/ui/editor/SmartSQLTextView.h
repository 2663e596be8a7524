#pragma once

#include "SQLEditor.h"

#include <Qsci/qsciscintilla.h>

namespace vantorel {

// The text view inside the SQL editor. The editor's keys and typing live here; the editor's
// coordinator does the rest of the work.
class SmartSQLTextView : public QsciScintilla
{
    Q_OBJECT
public:
    explicit SmartSQLTextView(QWidget *parent = nullptr);

    SQLEditor::Coordinator *coordinator() const { return m_coordinator; }
    void setCoordinator(SQLEditor::Coordinator *coordinator) { m_coordinator = coordinator; }

private:
    // Owned by the editor, which outlives this view's use of it.
    SQLEditor::Coordinator *m_coordinator = nullptr;
};

} // namespace vantorel
