#pragma once

#include "core/tables/CellValueEditorRules.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vantorel {

class FocusGroup;
class JSONTreeView;
class SegmentedPicker;

// The type-aware editor of one optional cell text. It shows one control, chosen from the column
// and the current value, and swaps it only when that choice changes; a control that stays keeps
// its focus and caret. It reports the user's edits as text and never writes NULL: clearing a
// field gives the empty text.
class CellValueEditor : public QWidget
{
    Q_OBJECT
public:
    using EnumValuesByName = CellValueEditorRules::EnumValuesByName;
    // Called for Tab; true when Shift was held.
    using TabAction = std::function<void(bool backwards)>;

    // A control that shows the value now, for the focus tie and for tests. LargeText stands in
    // for a text field when the value is too long to lay out.
    enum class Control {
        Null,
        JSON,
        EnumPicker,
        Boolean,
        Binary,
        SingleLine,
        Numeric,
        MultiLine,
        LargeText
    };
    // Past this many characters a text shows as a summary instead of a field: Qt lays a field's
    // paragraph out whole, about a second a megabyte, and a value of tens of megabytes held the
    // window for a quarter of a minute.
    static constexpr qsizetype kLargeTextAfter = qsizetype(1) << 20;

    // The focus tie and the Tab handler apply only when both focus and focusID are given.
    CellValueEditor(ColumnInfo column, EnumValuesByName enumValuesByQualifiedName,
                    std::optional<QString> value, FocusGroup *focus = nullptr,
                    std::optional<int> focusID = std::nullopt, TabAction onTab = {},
                    bool jsonRaw = false, QWidget *parent = nullptr);
    ~CellValueEditor() override;

    const ColumnInfo &column() const { return m_column; }
    std::optional<QString> value() const { return m_value; }
    // Shows a value from outside; reports no edit.
    void setValue(const std::optional<QString> &value);
    void setEnumValuesByQualifiedName(const EnumValuesByName &enumValuesByQualifiedName);

    bool jsonRaw() const { return m_jsonRaw; }
    void setJsonRaw(bool jsonRaw);

    const CellPresentation &presentation() const { return m_presentation; }
    Control controlKind() const { return m_controlKind; }
    // The widget showing the value, and the one of it that takes part in focus (none for the
    // placeholder, the binary summary and the JSON editor).
    QWidget *control() const { return m_control; }
    QWidget *focusTarget() const { return m_focusTarget; }

    static CellEditorKind editorKind(const ColumnInfo &column, const QString &value,
                                     const EnumValuesByName &enumValuesByQualifiedName)
    {
        return CellValueEditorRules::editorKind(column, value, enumValuesByQualifiedName);
    }
    static int estimatedLines(const QString &text, int minimum, int maximum)
    {
        return CellValueEditorRules::estimatedLines(text, minimum, maximum);
    }
    static std::optional<qint64> declaredLength(const QString &dataType)
    {
        return CellValueEditorRules::declaredLength(dataType);
    }

    static constexpr int kLineHeight = 18;
    static constexpr int kTextPadding = 8;
    static constexpr int kMaximumTextHeight = 320;
    static constexpr int kNumericWidth = 160;

signals:
    // Always a present text.
    void valueEdited(std::optional<QString> value);
    void jsonRawChanged(bool jsonRaw);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh(bool pushValue);
    void replaceControl(Control kind, bool keepCaret);
    QWidget *buildControl(Control kind);
    QWidget *buildSummaryRow(QWidget *trailing);
    QWidget *buildJSONEditor();
    QWidget *buildJSONBody();
    void showJSONBody();
    void updateControl(bool pushValue);
    void userEdited(const QString &text);
    void tieFocus();
    void untieFocus();
    QString text() const { return m_value.value_or(QString()); }

    ColumnInfo m_column;
    EnumValuesByName m_enumValuesByQualifiedName;
    std::optional<QString> m_value;
    QPointer<FocusGroup> m_focus;
    std::optional<int> m_focusID;
    TabAction m_onTab;
    bool m_jsonRaw = false;

    CellPresentation m_presentation;
    Control m_controlKind = Control::Null;
    QWidget *m_control = nullptr;
    QPointer<QWidget> m_focusTarget;
    // The parts of the current control; only those of its kind are set.
    QComboBox *m_combo = nullptr;
    SegmentedPicker *m_picker = nullptr;
    QLabel *m_summary = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_textFrame = nullptr;
    QWidget *m_jsonBody = nullptr;
    JSONTreeView *m_tree = nullptr;
    bool m_applying = false;
};

} // namespace vantorel
