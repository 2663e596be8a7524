/*
 * Edits one cell's value with whichever control suits it, from a plain NULL row to a JSON tree. A
 * new value goes through refresh, which asks the rules for a presentation, maps it to a control
 * kind, and then either updates the present control or builds another. Edits by the user take the
 * same path through userEdited, but leave the text in the control alone, and are then reported by
 * valueEdited. The member pointers name only the parts of the current control. A replaced control
 * lives on until the event loop deletes it, so the handlers compare their widget with the member
 * first.
 */
#include "CellValueEditor.h"

#include "FocusGroup.h"
#include "SegmentedPicker.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/ThinScroller.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using Control = CellValueEditor::Control;

constexpr int kJSONMinimumHeight = 80;
constexpr int kJSONIdealHeight = 160;
constexpr int kJSONMaximumHeight = 320;

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // With the disabled group set too, a disabled label keeps the given colour instead of turning
    // grey.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A row on the placeholder's faint background; it recolours its labels when the scheme changes.
class PlaceholderRow : public QWidget
{
public:
    // The callback is not run here, since the labels it colours are added to the row later.
    // Whoever builds the row calls recolor once for the first colours; after that a palette change
    // does it.
    explicit PlaceholderRow(std::function<void(bool dark)> recolor) : m_recolor(std::move(recolor))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(8);
    }
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }
    void recolor() { m_recolor(KitColors::isDark(this)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill
            = KitColors::withOpacity(KitColors::tertiary(KitColors::isDark(this)), 0.05);
        KitPainting::roundedRect(painter, QRectF(rect()), 6, fill);
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            recolor();
        QWidget::changeEvent(event);
    }

private:
    std::function<void(bool dark)> m_recolor;
};

// A fixed-height box of the given ideal height, between its minimum and maximum; bordered, it
// draws the one-point separator line with rounded corners around a text editor.
class SizedFrame : public QWidget
{
public:
    SizedFrame(QWidget *content, bool bordered) : m_bordered(bordered)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *layout = new QVBoxLayout(this);
        // Keeps the content off the outermost pixel, where paintEvent draws the border.
        const int inset = bordered ? 1 : 0;
        layout->setContentsMargins(inset, inset, inset, inset);
        layout->addWidget(content);
    }

    // The vertical policy is Fixed, so the layout gives the box its sizeHint, which is the ideal
    // height held within the limits: 80, 160, 320 gives 160, and an ideal of 400 would give 320.
    // When only the ideal changes, updateGeometry is what makes the layout ask again.
    void setHeights(int minimum, int ideal, int maximum)
    {
        m_ideal = std::clamp(ideal, minimum, maximum);
        setMinimumHeight(minimum);
        setMaximumHeight(maximum);
        updateGeometry();
    }
    QSize sizeHint() const override { return {200, m_ideal}; }
    QSize minimumSizeHint() const override { return {40, minimumHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_bordered)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::roundedRect(painter, QRectF(rect()), 6, palette().color(QPalette::Base),
                                 KitColors::separator(KitColors::isDark(this)), 1);
    }

private:
    bool m_bordered;
    int m_ideal = 40;
};

// The multi-line editor inside a SizedFrame: it takes the frame's size, whatever its text.
class CellTextEdit : public QPlainTextEdit
{
public:
    CellTextEdit()
    {
        setFrameShape(QFrame::NoFrame);
        setFont(KitFonts::monospaced(KitFonts::kBody));
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Leaves room for n lines of 18 inside the frame's n x 18 + 8.
        document()->setDocumentMargin(2);
        // Neither the viewport nor the Base colour may paint, or the editor's square corners would
        // cover the rounded background that SizedFrame draws.
        viewport()->setAutoFillBackground(false);
        QPalette p = palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, Qt::transparent);
        setPalette(p);
        useThinScrollers(this);
    }
    QSize sizeHint() const override { return {200, 26}; }
    QSize minimumSizeHint() const override { return {40, 20}; }
};

// A one-line field that fills its row up to the maximum width and stays at the left.
class WidthBoundRow : public QWidget
{
public:
    explicit WidthBoundRow(QLineEdit *edit)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(edit, 1);
        // With stretch 0 against the field's 1, this space gets width only once the field has
        // reached its maximum.
        row->addStretch(0);
    }
};

// Gives nothing when the control has no text field, so there is no caret to carry over.
std::optional<int> caretOf(QLineEdit *line, QPlainTextEdit *text)
{
    if (line)
        return line->cursorPosition();
    if (text)
        return text->textCursor().position();
    return std::nullopt;
}

void placeCaret(QLineEdit *line, QPlainTextEdit *text, int position)
{
    if (line) {
        line->setCursorPosition(position);
    } else if (text) {
        QTextCursor cursor(text->document());
        // characterCount includes the final paragraph separator: "abc" counts 4, and 3 is the last
        // valid position. QTextCursor rejects a position beyond that, while QLineEdit limits it by
        // itself.
        cursor.setPosition(qBound(0, position, text->document()->characterCount() - 1));
        text->setTextCursor(cursor);
    }
}

bool isTrueText(const QString &value)
{
    // Accepts "T", "TRUE" and "1" alike; other text, an empty one included, counts as false.
    const QString lower = value.toLower();
    return lower == QLatin1String("t") || lower == QLatin1String("true")
        || lower == QLatin1String("1");
}

// NULL and JSON are settled first because they are not editor kinds, so the length limit never
// applies to JSON. Of the kinds, only single-line and multi-line text can become LargeText. The
// limit itself is still editable: a text of exactly kLargeTextAfter characters keeps its editor,
// and one more character turns it into a summary.
Control controlFor(const CellPresentation &presentation, qsizetype length)
{
    if (std::holds_alternative<cellpresentation::Null>(presentation))
        return Control::Null;
    if (std::holds_alternative<cellpresentation::JSON>(presentation))
        return Control::JSON;
    return std::visit(
        [length](const auto &kind) {
            using K = std::decay_t<decltype(kind)>;
            constexpr bool isText = std::is_same_v<K, cellkind::SingleLine>
                || std::is_same_v<K, cellkind::MultiLine>;
            if (isText && length > CellValueEditor::kLargeTextAfter)
                return Control::LargeText;
            if constexpr (std::is_same_v<K, cellkind::EnumPicker>)
                return Control::EnumPicker;
            else if constexpr (std::is_same_v<K, cellkind::Boolean>)
                return Control::Boolean;
            else if constexpr (std::is_same_v<K, cellkind::Binary>)
                return Control::Binary;
            else if constexpr (std::is_same_v<K, cellkind::SingleLine>)
                return Control::SingleLine;
            else if constexpr (std::is_same_v<K, cellkind::Numeric>)
                return Control::Numeric;
            else
                return Control::MultiLine;
        },
        std::get<CellEditorKind>(presentation));
}

template<typename Case>
const Case *kindCase(const CellPresentation &presentation)
{
    // Null in two cases: the presentation is NULL or JSON and holds no kind, or it holds another
    // kind than the one asked for.
    const auto *kind = std::get_if<CellEditorKind>(&presentation);
    return kind ? std::get_if<Case>(kind) : nullptr;
}

// Past this many characters a text wraps anywhere: breaking a long unspaced run at word
// boundaries costs Qt time quadratic in the run's length, and a megabyte froze the pane.
constexpr qsizetype kWrapAnywhereFrom = 65536;

void setTextWrapping(QPlainTextEdit *edit, qsizetype length)
{
    // A length of 65535 still wraps at words; 65536 is the first that does not.
    const auto mode = length >= kWrapAnywhereFrom ? QTextOption::WrapAnywhere
                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (edit->wordWrapMode() != mode)
        edit->setWordWrapMode(mode);
}

int multiLineHeight(int lines)
{
    // With a line height of 18 and a padding of 8, three lines make 62.
    return lines * CellValueEditor::kLineHeight + CellValueEditor::kTextPadding;
}

} // namespace

CellValueEditor::CellValueEditor(ColumnInfo column, EnumValuesByName enumValuesByQualifiedName,
                                 std::optional<QString> value, FocusGroup *focus,
                                 std::optional<int> focusID, TabAction onTab, bool jsonRaw,
                                 QWidget *parent)
    : QWidget(parent),
      m_column(std::move(column)),
      m_enumValuesByQualifiedName(std::move(enumValuesByQualifiedName)),
      m_value(std::move(value)),
      m_focus(focus),
      m_focusID(focusID),
      m_onTab(std::move(onTab)),
      m_jsonRaw(jsonRaw)
{
    // As high as its control wants, however much room the pane has.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Nothing has been built yet, so this always goes through replaceControl.
    refresh(true);
}

CellValueEditor::~CellValueEditor()
{
    // The child widgets are deleted later, by the QWidget destructor, so the target can still be
    // detached from the group here.
    untieFocus();
}

void CellValueEditor::setValue(const std::optional<QString> &value)
{
    // NULL and an empty text are different values, so going from one to the other does refresh. A
    // value set from outside is not reported by valueEdited; only the user's edits are.
    if (value == m_value)
        return;
    m_value = value;
    refresh(true);
}

void CellValueEditor::setEnumValuesByQualifiedName(
    const EnumValuesByName &enumValuesByQualifiedName)
{
    if (enumValuesByQualifiedName == m_enumValuesByQualifiedName)
        return;
    m_enumValuesByQualifiedName = enumValuesByQualifiedName;
    refresh(true);
}

void CellValueEditor::setJsonRaw(bool jsonRaw)
{
    if (jsonRaw == m_jsonRaw)
        return;
    m_jsonRaw = jsonRaw;
    // Other controls have no body to swap; the flag is just kept for the next JSON value. The new
    // body starts empty, so the value has to be pushed into it.
    if (m_controlKind == Control::JSON) {
        showJSONBody();
        updateControl(true);
    }
    emit jsonRawChanged(m_jsonRaw);
}

// Called on every change of the value, never on paint: a large text is looked at once per edit.
void CellValueEditor::refresh(bool pushValue)
{
    // The presentation is stored before the kind is derived from it, and updateControl later reads
    // its details back from the same member. The two have to stay in step, because the picker and
    // single-line branches there use the matching case without checking it.
    m_presentation
        = CellValueEditorRules::presentation(m_column, m_value, m_enumValuesByQualifiedName);
    const Control kind = controlFor(m_presentation, text().size());
    // Keeping the control when the kind is unchanged saves the user's caret, selection and undo
    // history while typing.
    if (!m_control || kind != m_controlKind)
        replaceControl(kind, !pushValue);
    else
        updateControl(pushValue);
}

// The order matters throughout. Focus and caret are read while the members still name the old
// control, the new one is filled before the caret is placed, and the focus moves before the old
// control is hidden, since hiding a focused widget makes Qt pass the focus on to some other one.
void CellValueEditor::replaceControl(Control kind, bool keepCaret)
{
    QWidget *old = m_control;
    const QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = old && focused && (old == focused || old->isAncestorOf(focused));
    const std::optional<int> caret = keepCaret ? caretOf(m_line, m_text) : std::nullopt;
    // Has to come before m_focusTarget is cleared, or the old widget would stay attached to the
    // group.
    untieFocus();

    m_combo = nullptr;
    m_picker = nullptr;
    m_summary = nullptr;
    m_line = nullptr;
    m_text = nullptr;
    m_textFrame = nullptr;
    m_jsonBody = nullptr;
    m_tree = nullptr;
    m_focusTarget = nullptr;
    m_controlKind = kind;
    m_control = buildControl(kind);
    layout()->addWidget(m_control);
    if (isVisible())
        m_control->show(); // at once, so that focus can move to it now
    // Pushes the value even after a user's edit, as the new control has no text yet.
    updateControl(true);

    // The user's own text in a new control: the caret stays where it was.
    if (caret)
        placeCaret(m_line, m_text, *caret);
    tieFocus();
    if (hadFocus) {
        // The raw JSON editor is not a focus target, so it is reached through m_text. A control
        // with neither, such as a summary, takes no focus.
        if (QWidget *target = m_focusTarget ? m_focusTarget.data() : m_text)
            target->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        // The old control may be the sender of the edit that got here: delete it later.
        layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

QWidget *CellValueEditor::buildControl(Control kind)
{
    switch (kind) {
    case Control::Null: {
        auto *label = new QLabel(QStringLiteral("NULL"));
        QFont font = KitFonts::system(KitFonts::kBody);
        font.setItalic(true);
        label->setFont(font);
        auto *row = new PlaceholderRow(
            [label](bool dark) { setTextColor(label, KitColors::tertiary(dark)); });
        row->row()->addWidget(label);
        row->row()->addStretch(1);
        row->recolor();
        return row;
    }
    case Control::Binary: {
        auto *copy = new QPushButton(QStringLiteral("Copy hex"));
        copy->setFont(KitFonts::system(KitFonts::kCaption + 1));
        copy->setEnabled(false);
        copy->setToolTip(QStringLiteral("Hex viewer coming later"));
        return buildSummaryRow(copy);
    }
    case Control::LargeText:
        return buildSummaryRow(nullptr);
    case Control::EnumPicker: {
        m_combo = new QComboBox;
        m_combo->setFont(KitFonts::system(KitFonts::kBody));
        m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        QComboBox *combo = m_combo;
        // activated comes only from a choice by the user, so updateControl can set the index
        // without causing an edit.
        connect(m_combo, &QComboBox::activated, this, [this, combo](int index) {
            if (combo == m_combo && index >= 0)
                userEdited(combo->itemText(index));
        });
        m_focusTarget = m_combo;
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_combo);
        layout->addStretch(1);
        return row;
    }
    case Control::Boolean: {
        m_picker = new SegmentedPicker({QStringLiteral("true"), QStringLiteral("false")});
        SegmentedPicker *picker = m_picker;
        connect(m_picker, &SegmentedPicker::picked, this, [this, picker](int index) {
            if (picker == m_picker)
                userEdited(index == 0 ? QStringLiteral("true") : QStringLiteral("false"));
        });
        m_focusTarget = m_picker;
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_picker);
        layout->addStretch(1);
        return row;
    }
    case Control::SingleLine:
    case Control::Numeric: {
        m_line = new QLineEdit;
        m_line->setFont(KitFonts::monospaced(KitFonts::kBody));
        if (kind == Control::Numeric) {
            m_line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_line->setMaximumWidth(kNumericWidth);
        }
        QLineEdit *line = m_line;
        // textEdited, unlike textChanged, is not emitted by setText, so this handler needs no
        // m_applying check.
        connect(m_line, &QLineEdit::textEdited, this, [this, line](const QString &text) {
            if (line == m_line)
                userEdited(text);
        });
        m_focusTarget = m_line;
        return new WidthBoundRow(m_line);
    }
    case Control::MultiLine: {
        m_text = new CellTextEdit;
        QPlainTextEdit *text = m_text;
        // QPlainTextEdit has no signal for user edits alone; m_applying tells a text set by
        // updateControl from a typed one.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this, text] {
            if (text == m_text && !m_applying)
                userEdited(text->toPlainText());
        });
        m_focusTarget = m_text;
        m_textFrame = new SizedFrame(m_text, true);
        return m_textFrame;
    }
    case Control::JSON:
        return buildJSONEditor();
    }
    return nullptr;
}

// A line in the secondary colour saying what the value is, for values shown only by a summary.
QWidget *CellValueEditor::buildSummaryRow(QWidget *trailing)
{
    m_summary = new QLabel;
    m_summary->setFont(KitFonts::system(KitFonts::kBody));
    QLabel *summary = m_summary;
    auto *row = new PlaceholderRow(
        [summary](bool dark) { setTextColor(summary, KitColors::secondary(dark)); });
    row->row()->addWidget(m_summary);
    row->row()->addStretch(1);
    if (trailing)
        row->row()->addWidget(trailing);
    else
        m_summary->setWordWrap(true); // a narrow pane wraps it rather than widen
    // Gives the label its first colour; the text follows in updateControl.
    row->recolor();
    return row;
}

QWidget *CellValueEditor::buildJSONEditor()
{
    auto *editor = new QWidget;
    auto *stack = new QVBoxLayout(editor);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_picker = new SegmentedPicker({QStringLiteral("Tree"), QStringLiteral("Raw")});
    m_picker->setFocusPolicy(Qt::NoFocus); // the JSON editor stays out of the pane's Tab order
    SegmentedPicker *picker = m_picker;
    connect(m_picker, &SegmentedPicker::picked, this, [this, picker](int index) {
        if (picker == m_picker)
            setJsonRaw(index == 1);
    });
    stack->addWidget(m_picker, 0, Qt::AlignLeft);
    m_control = editor; // showJSONBody adds to it
    // On this first call replaceControl has already cleared m_jsonBody, so there is no old body to
    // remove.
    showJSONBody();
    return editor;
}

// Tree or raw text under the picker, as jsonRaw says; the body of the other mode goes.
void CellValueEditor::showJSONBody()
{
    QWidget *old = m_jsonBody;
    const QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = old && focused && (old == focused || old->isAncestorOf(focused));
    // Cleared first because buildJSONBody sets only one of the two, and updateControl fills
    // whichever is not null.
    m_tree = nullptr;
    m_text = nullptr;
    m_jsonBody = buildJSONBody();
    m_control->layout()->addWidget(m_jsonBody);
    if (m_control->isVisible())
        m_jsonBody->show();
    if (old) {
        m_control->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Only the raw editor takes the focus over; when the tree replaces it, the focus is not put
    // back.
    if (hadFocus && m_text)
        m_text->setFocus(Qt::OtherFocusReason);
}

QWidget *CellValueEditor::buildJSONBody()
{
    SizedFrame *frame = nullptr;
    if (m_jsonRaw) {
        m_text = new CellTextEdit;
        QPlainTextEdit *text = m_text;
        connect(m_text, &QPlainTextEdit::textChanged, this, [this, text] {
            if (text == m_text && !m_applying)
                userEdited(text->toPlainText());
        });
        frame = new SizedFrame(m_text, true);
    } else {
        m_tree = new JSONTreeView;
        frame = new SizedFrame(m_tree, false);
    }
    frame->setHeights(kJSONMinimumHeight, kJSONIdealHeight, kJSONMaximumHeight);
    return frame;
}

// Brings the existing control in line with m_value and m_presentation. With pushValue false the
// text came from the control itself and is not written back, but heights, widths, wrapping and the
// tree still follow the new value.
void CellValueEditor::updateControl(bool pushValue)
{
    // Guards the textChanged handlers. A text with "\r\n" line ends comes back from toPlainText
    // with "\n", so without the flag merely showing it would count as an edit and change the
    // value.
    m_applying = true;
    const QString current = text();
    switch (m_controlKind) {
    case Control::Null:
        break;
    case Control::Binary: {
        const auto *binary = kindCase<cellkind::Binary>(m_presentation);
        m_summary->setText(binary && binary->byteCount
                               ? QStringLiteral("binary (%1 bytes)").arg(*binary->byteCount)
                               : QStringLiteral("binary"));
        break;
    }
    case Control::LargeText:
        m_summary->setText(
            QStringLiteral("Text of %1 characters, too long to show here").arg(current.size()));
        break;
    case Control::EnumPicker: {
        const QStringList &labels = kindCase<cellkind::EnumPicker>(m_presentation)->labels;
        QStringList shown;
        for (int i = 0; i < m_combo->count(); ++i)
            shown << m_combo->itemText(i);
        // The list is refilled only when the labels differ, so an ordinary edit leaves its items
        // alone.
        if (shown != labels) {
            m_combo->clear();
            m_combo->addItems(labels);
        }
        // A value outside the labels is shown as it is, with no label chosen.
        m_combo->setPlaceholderText(current);
        // indexOf gives -1 for a value outside the labels, and at -1 the combo box shows its
        // placeholder. This comes after the refill, which can select the first item by itself.
        m_combo->setCurrentIndex(int(labels.indexOf(current)));
        break;
    }
    case Control::Boolean:
        m_picker->setCurrentIndex(isTrueText(current) ? 0 : 1);
        break;
    case Control::SingleLine: {
        const auto width = kindCase<cellkind::SingleLine>(m_presentation)->maximumWidth;
        // The same field is reused from value to value, so a missing limit has to lift an earlier
        // one. Numeric fields enter below this point and keep the width they were built with.
        m_line->setMaximumWidth(width.value_or(QWIDGETSIZE_MAX));
        [[fallthrough]];
    }
    case Control::Numeric:
        // setText moves the caret to the end and clears the undo history, so an equal text is left
        // alone.
        if (pushValue && m_line->text() != current)
            m_line->setText(current);
        break;
    case Control::MultiLine: {
        const int height = multiLineHeight(kindCase<cellkind::MultiLine>(m_presentation)->lines);
        static_cast<SizedFrame *>(m_textFrame)->setHeights(height, height, kMaximumTextHeight);
        // Set before the text goes in, so that a huge one is never laid out at word boundaries
        // first.
        setTextWrapping(m_text, current.size());
        if (pushValue && m_text->toPlainText() != current)
            m_text->setPlainText(current);
        break;
    }
    case Control::JSON:
        m_picker->setCurrentIndex(m_jsonRaw ? 1 : 0);
        if (m_tree)
            m_tree->setRaw(current);
        if (m_text) {
            setTextWrapping(m_text, current.size());
            if (pushValue && m_text->toPlainText() != current)
                m_text->setPlainText(current);
        }
        break;
    }
    m_applying = false;
}

void CellValueEditor::userEdited(const QString &text)
{
    // Picking the entry that is already chosen ends here, without a signal.
    if (m_value == text)
        return;
    m_value = text;
    // By the time valueEdited goes out, the value, presentation and control already agree, so a
    // listener can query the editor or set a new value.
    refresh(false);
    emit valueEdited(m_value);
}

void CellValueEditor::tieFocus()
{
    // NULL, summary and JSON controls have no focus target and so stay out of the group.
    if (!m_focus || !m_focusID || !m_focusTarget)
        return;
    m_focusTarget->installEventFilter(this);
    m_focus->attach(*m_focusID, m_focusTarget);
}

void CellValueEditor::untieFocus()
{
    if (!m_focusTarget)
        return;
    m_focusTarget->removeEventFilter(this);
    if (m_focus && m_focusID)
        m_focus->detach(*m_focusID, m_focusTarget);
}

// Installed only while the focus tie holds, so that without it Tab stays the control's own key.
// It sees the key before the widget does: before Qt's focus chain and before a text editor
// inserts a tab. An open combo box popup is a window of its own and keeps its keys.
bool CellValueEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_focusTarget && event->type() == QEvent::KeyPress && m_onTab) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift+Tab usually arrives as Key_Backtab, but it can also come as Key_Tab with the
            // Shift modifier.
            const bool backwards
                = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            const TabAction onTab = m_onTab; // the action may replace this editor
            onTab(backwards);
            // No member is touched after the action has run, since this editor may be gone by
            // then.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
