/*
 * Edits or shows the value of one cell, with a body chosen once, at construction, by whether the
 * cell can be edited. m_value is the working value: typing, Now, NULL and Clear change it, and
 * refresh then shows the parts that fit it. Nothing leaves the editor until Set or Return passes
 * m_value to the commit callback, while Cancel, Done and Escape run the cancel callback. The
 * marker for the server's time is held in m_value like other values, but a row of its own is shown
 * for it in place of the value editor.
 */
#include "InlineCellEditor.h"

#include "core/editing/ServerTimeSentinel.h"
#include "core/kit/JSONLayout.h"
#include "core/results/GridCellRules.h"
#include "ui/kit/JSONTreeView.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/tables/CellValueEditor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The colour and the pixel ratio are read once, when the label is made; it is not drawn again if
// either changes later.
QLabel *symbolLabel(const QString &name, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KitSymbols::tinted(name, 14, colour, parent->devicePixelRatioF()));
    return label;
}

} // namespace

// The members are set in the order the class declares them: m_value copies the value before
// m_resetValue moves it away. Declaring m_resetValue first would leave m_value with a moved-from
// value. Both callbacks must be set, since calling an empty std::function throws.
InlineCellEditor::InlineCellEditor(ColumnInfo column,
                                   QHash<QString, QStringList> enumValuesByQualifiedName,
                                   bool canEdit, std::optional<QString> readOnlyReason,
                                   CellText value, std::function<void(const CellText &)> onCommit,
                                   std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent),
      m_column(std::move(column)),
      m_enumValuesByQualifiedName(std::move(enumValuesByQualifiedName)),
      m_canEdit(canEdit),
      m_readOnlyReason(std::move(readOnlyReason)),
      m_value(value),
      m_resetValue(std::move(value)),
      m_onCommit(std::move(onCommit)),
      m_onCancel(std::move(onCancel))
{
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(8);
    layout->addWidget(buildHeader());
    layout->addWidget(m_canEdit ? buildEditBody() : buildReadOnlyBody());
    // The NULL box starts unchecked, and both the marker row and the value editor start out
    // unhidden. This first refresh makes them match the value.
    refresh();
    // The value editor's text boxes, made afresh as the value changes, would take Return first.
    if (m_canEdit)
        QCoreApplication::instance()->installEventFilter(this);
}

// Builds the line with the column's name and type. Now and NULL are added only when the cell can
// be edited, so m_now and m_null stay null otherwise.
QWidget *InlineCellEditor::buildHeader()
{
    const bool dark = KitColors::isDark(this);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    auto *name = KitText::plainLabel(m_column.name, header);
    name->setFont(KitFonts::system(12, QFont::Bold));
    row->addWidget(name);
    auto *type = KitText::plainLabel(QStringLiteral("(%1)").arg(m_column.dataType), header);
    type->setFont(KitFonts::monospaced(10));
    type->setStyleSheet(QStringLiteral("color: %1").arg(KitColors::secondary(dark).name()));
    row->addWidget(type);
    if (m_column.isPrimaryKey) {
        auto *badge = new QLabel(QStringLiteral("PK"), header);
        badge->setFont(KitFonts::system(10, QFont::Bold));
        const QColor orange = KitColors::systemOrange(dark);
        // HexArgb keeps the alpha in the colour's text. The default form drops it, and the badge
        // would be solid orange behind orange letters.
        badge->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 7px;"
                           " padding: 1px 5px;")
                .arg(orange.name(), KitColors::withOpacity(orange, 0.18).name(QColor::HexArgb)));
        row->addWidget(badge);
    }
    row->addStretch(1);
    if (!m_canEdit)
        return header;
    if (m_column.isTemporal()) {
        m_now = new QPushButton(QStringLiteral("Now"), header);
        m_now->setToolTip(QStringLiteral("Set to the server's current timestamp at save time"));
        // Stores a marker and not the present time, as the time is to be the server's at the
        // moment of saving.
        connect(m_now, &QPushButton::clicked, this, [this] { setValue(serverTimeSentinel()); });
        row->addWidget(m_now);
    }
    // A column that must not be null gets no box, so refresh has to check m_null before using it.
    if (!m_column.notNull) {
        m_null = new QCheckBox(QStringLiteral("NULL"), header);
        m_null->setFont(KitFonts::system(KitFonts::kCaption));
        // toggled also fires when code changes the box, not just on a click, which is why refresh
        // blocks its signals.
        connect(m_null, &QCheckBox::toggled, this,
                [this](bool on) { setValue(afterNullToggle(m_value, on)); });
        row->addWidget(m_null);
    }
    return header;
}

// Makes both the marker row and the value editor, whatever the value is, so that refresh can
// switch between them without building anything.
QWidget *InlineCellEditor::buildEditBody()
{
    const bool dark = KitColors::isDark(this);
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_serverTimeRow = new QWidget(body);
    m_serverTimeRow->setToolTip(QStringLiteral(
        "This column will be set to the database's current timestamp when you save."));
    auto *timeRow = new QHBoxLayout(m_serverTimeRow);
    timeRow->setContentsMargins(0, 4, 0, 4);
    timeRow->setSpacing(6);
    timeRow->addWidget(symbolLabel(QStringLiteral("clock.arrow.circlepath"),
                                   KitColors::secondary(dark), m_serverTimeRow));
    auto *timeText = new QLabel(QStringLiteral("Server current time on save"), m_serverTimeRow);
    timeText->setFont(KitFonts::system(12));
    timeRow->addWidget(timeText);
    timeRow->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), m_serverTimeRow);
    // Clear goes back to the value the editor was opened with, not to an empty text or NULL. After
    // opening on 5, typing 7 and pressing Now, it gives 5.
    connect(m_clear, &QPushButton::clicked, this, [this] { setValue(m_resetValue); });
    timeRow->addWidget(m_clear);
    column->addWidget(m_serverTimeRow);

    // The sentinel is never shown in the value editor, so it starts from what it replaced.
    const bool isMarker = m_value == serverTimeSentinel();
    m_editor = new CellValueEditor(m_column, m_enumValuesByQualifiedName,
                                   isMarker ? CellText() : m_value, nullptr, std::nullopt, {},
                                   false, body);
    // Writes m_value directly and does not go through setValue, which would push the text back
    // into the value editor while the user is typing in it.
    connect(m_editor, &CellValueEditor::valueEdited, this,
            [this](const std::optional<QString> &edited) {
                m_value = edited;
                refresh();
            });
    column->addWidget(m_editor);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), body);
    connect(m_cancel, &QPushButton::clicked, this, &InlineCellEditor::cancel);
    buttons->addWidget(m_cancel);
    m_set = new QPushButton(QStringLiteral("Set"), body);
    m_set->setDefault(true);
    connect(m_set, &QPushButton::clicked, this, &InlineCellEditor::commit);
    buttons->addWidget(m_set);
    column->addLayout(buttons);
    return body;
}

// Builds the view of a cell that cannot be edited: a tree for a JSON container, or scrolling text
// for other values and for NULL. Only one of m_tree and m_text is made; the other stays null.
QWidget *InlineCellEditor::buildReadOnlyBody()
{
    const bool dark = KitColors::isDark(this);
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (m_value && isJSONContainer(*m_value)) {
        m_tree = new JSONTreeView(*m_value, body);
        m_tree->setMaximumHeight(kMaximumTreeHeight);
        column->addWidget(m_tree);
    } else {
        auto *scroll = new QScrollArea(body);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(kMaximumTextHeight);
        const QColor surface = KitColors::withOpacity(KitColors::primary(dark), 0.05);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border-radius: 6px; }")
                                  .arg(surface.name(QColor::HexArgb)));
        m_text = new QLabel(scroll);
        m_text->setContentsMargins(8, 8, 8, 8);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_text->setWordWrap(true);
        m_text->setAutoFillBackground(false);
        // An empty text still counts as a value here and shows as blank; only a missing value
        // shows the word NULL, in italics to set it apart from a text that reads NULL.
        if (m_value) {
            m_text->setText(*m_value);
            // Left to itself, QLabel guesses the format and could render a value that contains
            // HTML tags instead of showing it as stored.
            m_text->setTextFormat(Qt::PlainText);
            m_text->setFont(KitFonts::monospaced(KitFonts::kBody));
            m_text->setTextInteractionFlags(Qt::TextSelectableByMouse
                                            | Qt::TextSelectableByKeyboard);
        } else {
            m_text->setText(QStringLiteral("NULL"));
            QFont italic = KitFonts::monospaced(KitFonts::kBody);
            italic.setItalic(true);
            m_text->setFont(italic);
            m_text->setStyleSheet(
                QStringLiteral("color: %1").arg(KitColors::tertiary(dark).name()));
        }
        scroll->setWidget(m_text);
        column->addWidget(scroll);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    if (m_readOnlyReason) {
        footer->addWidget(
            symbolLabel(QStringLiteral("lock.fill"), KitColors::secondary(dark), body));
        m_reason = KitText::plainLabel(*m_readOnlyReason, body);
        m_reason->setFont(KitFonts::system(KitFonts::kCaption));
        m_reason->setWordWrap(true);
        // Leaves room for two lines of the reason and 2 pixels more: with a line spacing of 15 the
        // limit is 32. A longer reason is cut off.
        m_reason->setMaximumHeight(2 * m_reason->fontMetrics().lineSpacing() + 2);
        m_reason->setStyleSheet(QStringLiteral("color: %1").arg(KitColors::secondary(dark).name()));
        footer->addWidget(m_reason, 1);
    } else {
        footer->addStretch(1);
    }
    m_copy = new QPushButton(KitSymbols::icon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy"),
                             body);
    // NULL has no text to copy, so the button is off for it. An empty text can still be copied.
    m_copy->setEnabled(m_value.has_value());
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_value.value_or(QString())); });
    footer->addWidget(m_copy);
    m_done = new QPushButton(QStringLiteral("Done"), body);
    m_done->setDefault(true);
    // Done runs the cancel callback, as a read-only cell has nothing to commit.
    connect(m_done, &QPushButton::clicked, this, &InlineCellEditor::cancel);
    footer->addWidget(m_done);
    column->addLayout(footer);
    return body;
}

// Sets the value from the header's controls and from Clear. The marker is not passed to the value
// editor, which is hidden while the marker stands and keeps its earlier content.
void InlineCellEditor::setValue(const CellText &value)
{
    m_value = value;
    if (m_editor && m_value != serverTimeSentinel())
        m_editor->setValue(m_value);
    refresh();
}

void InlineCellEditor::refresh()
{
    // The read-only body has neither the marker row nor the value editor, so both pointers are
    // null there.
    if (!m_canEdit)
        return;
    const bool isMarker = m_value == serverTimeSentinel();
    m_serverTimeRow->setVisible(isMarker);
    m_editor->setVisible(!isMarker);
    if (m_null) {
        // Without the blocker, setChecked would fire toggled, and its handler would call setValue
        // again and could replace the value just set.
        const QSignalBlocker blocker(m_null);
        m_null->setChecked(!m_value.has_value());
    }
}

// Passes the working value on as it stands. Nothing of this editor may be used after the callback,
// which is why both the function and the value are copied first.
void InlineCellEditor::commit()
{
    if (!m_canEdit)
        return;
    // A copy: the callback closes the popup that holds this editor.
    const auto onCommit = m_onCommit;
    const CellText value = m_value;
    onCommit(value);
}

void InlineCellEditor::cancel()
{
    // Copied for the same reason as in commit: the callback may destroy this editor, and with it
    // the member function object that is still running.
    const auto onCancel = m_onCancel;
    onCancel();
}

// Installed on the whole application, so it sees the key presses of every widget. It acts only on
// Return or Enter in a text box inside this editor and passes the rest on.
bool InlineCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    auto *text = qobject_cast<QPlainTextEdit *>(watched);
    if (!text || !isAncestorOf(text)
        || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
        return QWidget::eventFilter(watched, event);
    // Shift or Alt breaks the line, replacing any selected text. Return with other modifiers, such
    // as Ctrl, commits like a plain one.
    if (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
        text->insertPlainText(QStringLiteral("\n"));
    else
        commit();
    // Stops the key here, so the text box does not add a line break of its own. No member is read
    // after commit, which may have closed the popup.
    return true;
}

// Handles keys that the focused child did not take. Return in a text box does not get this far, as
// eventFilter consumes it.
void InlineCellEditor::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return stands for the main button of the body shown: Set when the cell can be edited,
        // Done when it cannot.
        if (m_canEdit)
            commit();
        else
            cancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace vantorel
