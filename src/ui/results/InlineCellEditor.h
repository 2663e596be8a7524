#pragma once

#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantorel {

class CellValueEditor;
class JSONTreeView;

// The grid's editor of one cell, shown in a popup under the cell. An editable cell gets the
// type-aware value editor, a NULL switch for nullable columns, "Now" for date and time columns
// (the server's time at save), and Cancel and Set; Set hands back the value, changed or not.
// A cell that cannot be edited is shown read-only with the reason, Copy and Done. Return
// presses Set (Done) wherever the focus is; in a text box Shift or Alt with Return breaks the line.
class InlineCellEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 260;
    static constexpr int kMaximumWidth = 520;
    static constexpr int kInset = 12;
    static constexpr int kMaximumTreeHeight = 300;
    static constexpr int kMaximumTextHeight = 200;

    InlineCellEditor(ColumnInfo column, QHash<QString, QStringList> enumValuesByQualifiedName,
                     bool canEdit, std::optional<QString> readOnlyReason, CellText value,
                     std::function<void(const CellText &)> onCommit, std::function<void()> onCancel,
                     QWidget *parent = nullptr);

    const CellText &value() const { return m_value; }
    bool canEdit() const { return m_canEdit; }

    // The parts a user works with; absent when the editor does not show them.
    QPushButton *nowButton() const { return m_now; }
    QCheckBox *nullToggle() const { return m_null; }
    QWidget *serverTimeRow() const { return m_serverTimeRow; }
    QPushButton *clearButton() const { return m_clear; }
    CellValueEditor *valueEditor() const { return m_editor; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *cancelButton() const { return m_cancel; }
    JSONTreeView *jsonTree() const { return m_tree; }
    QLabel *readOnlyText() const { return m_text; }
    QLabel *reasonLabel() const { return m_reason; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *doneButton() const { return m_done; }

    void commit();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildEditBody();
    QWidget *buildReadOnlyBody();
    void setValue(const CellText &value);
    void refresh();

    const ColumnInfo m_column;
    const QHash<QString, QStringList> m_enumValuesByQualifiedName;
    const bool m_canEdit;
    const std::optional<QString> m_readOnlyReason;
    CellText m_value;
    const CellText m_resetValue;
    std::function<void(const CellText &)> m_onCommit;
    std::function<void()> m_onCancel;

    QPushButton *m_now = nullptr;
    QCheckBox *m_null = nullptr;
    QWidget *m_serverTimeRow = nullptr;
    QPushButton *m_clear = nullptr;
    CellValueEditor *m_editor = nullptr;
    QPushButton *m_set = nullptr;
    QPushButton *m_cancel = nullptr;
    JSONTreeView *m_tree = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_reason = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace vantorel
