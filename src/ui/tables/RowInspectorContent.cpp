/*
 * Shows one inspected row as a scrolling list of field cards between a header and a footer, and
 * lets its values be edited, copied, discarded or saved. The row's state lives in a
 * RowInspectorModel: cards and footer buttons call into the model, and its signals come back here
 * to refresh the widgets. A card therefore reads its value from the model by field index and acts
 * as a view of it. Cards are built in batches, so code that reaches a card by index has to allow
 * for one that does not exist yet.
 */
#include "RowInspectorContent.h"

#include "CellValueEditor.h"
#include "FocusGroup.h"
#include "PaneParts.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/StyledButton.h"
#include "ui/kit/ThinScroller.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using PaneParts::setTextColor;
using PaneParts::smallButton;
using PaneParts::symbolLabel;
using PaneParts::systemRed;

// The title stays "Save" in both states and only the flag changes, which lets the button keep the
// fixed size measured in buildFooter().
StyledButton::Item saveItem(bool saving)
{
    return PaneParts::buttonItem(QStringLiteral("Save"), saving);
}

// Does nothing when the application has no clipboard object to offer.
void putOnClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

// The card list's background: the editor area's own base colour.
class CardList : public QWidget
{
public:
    using QWidget::QWidget;
};

} // namespace

// The order matters. Header, card list and footer come first because refreshState() uses the
// badge, status line, buttons and shortcuts without null checks. The signals are connected next,
// and only then are the edits loaded and the first cards built from them.
RowInspectorContent::RowInspectorContent(const InspectedRowSnapshot &snapshot, RowInspectorKey key,
                                         EnumValuesByName enumValuesByQualifiedName, bool readOnly,
                                         DatabaseSessionPtr session, ConsoleSink appendConsole,
                                         RowInspectorModel::SavedAction onSaved,
                                         std::chrono::milliseconds toastDuration, QWidget *parent)
    : QWidget(parent),
      m_model(new RowInspectorModel(snapshot.schema, snapshot.table, snapshot.columns,
                                    snapshot.values, snapshot.identity, readOnly,
                                    std::move(session), std::move(appendConsole),
                                    std::move(onSaved), toastDuration, this)),
      m_key(std::move(key)),
      m_enumValues(std::move(enumValuesByQualifiedName)),
      m_focus(new FocusGroup(this))
{
    setObjectName(QStringLiteral("RowInspectorContent"));
    // Set ahead of loadEdits() below, so the query's columns are already known to the model when
    // the edits are loaded.
    m_model->setQueryColumns(snapshot.queryColumns);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader(snapshot));
    stack->addWidget(new KitDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_cardList = new CardList;
    m_cardLayout = new QVBoxLayout(m_cardList);
    m_cardLayout->setContentsMargins(12, 12, 12, 12);
    m_cardLayout->setSpacing(12);
    // The trailing stretch keeps a short list of cards at the top. buildMoreCards() inserts in
    // front of it, so it has to remain the last item.
    m_cardLayout->addStretch(1);
    // The scroll area takes ownership of the card list, which was created without a parent. The
    // list already has its layout at this point, as QScrollArea requires for the widget to show
    // properly.
    m_scroll->setWidget(m_cardList);
    stack->addWidget(m_scroll, 1);
    stack->addWidget(new KitDivider(this));
    stack->addWidget(buildFooter());

    // A field can change while later batches of cards are still pending, so its card may be null.
    // Skipping it loses nothing: a card built afterwards reads the model's current value in its
    // constructor.
    connect(m_model, &RowInspectorModel::fieldChanged, this, [this](int field) {
        if (RowInspectorCard *c = card(field))
            c->refresh();
        refreshState();
    });
    connect(m_model, &RowInspectorModel::editsReset, this, &RowInspectorContent::refreshCards);
    connect(m_model, &RowInspectorModel::stateChanged, this, &RowInspectorContent::refreshState);

    m_model->loadEdits();
    buildMoreCards();
}

RowInspectorContent::~RowInspectorContent() = default;

QWidget *RowInspectorContent::buildHeader(const InspectedRowSnapshot &snapshot)
{
    const bool dark = KitColors::isDark(this);
    auto *header = new QWidget(this);
    auto *lines = new QVBoxLayout(header);
    // The workspace lays its close button over the top-trailing corner (8 + 24 + 8 points).
    constexpr int closeButtonRoom = 40;
    lines->setContentsMargins(12, 8, closeButtonRoom, 8);
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Row %1").arg(snapshot.rowIndex), header);
    title->setFont(KitFonts::system(KitFonts::kBody, QFont::DemiBold));
    first->addWidget(title);
    first->addStretch(1);
    // Starts with no text and no fill; refreshState() supplies both and decides whether the badge
    // shows.
    m_badge = new CapsuleLabel(QString(), QColor(), header);
    m_badge->setFont(KitFonts::system(KitFonts::kCaption, QFont::DemiBold));
    setTextColor(m_badge, KitColors::systemOrange(dark));
    first->addWidget(m_badge);
    lines->addLayout(first);
    // Schema "public" and table "orders" give "public.orders"; with an empty schema the name is
    // just "orders", without a leading dot.
    const QString name = snapshot.schema.isEmpty()
        ? snapshot.table
        : snapshot.schema + QLatin1Char('.') + snapshot.table;
    auto *qualified = KitText::plainLabel(name, header);
    qualified->setFont(KitFonts::monospaced(KitFonts::kCaption));
    qualified->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(qualified, KitColors::secondary(dark));
    lines->addWidget(qualified);
    return header;
}

QWidget *RowInspectorContent::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(footer);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(4);

    m_statusLine = new PaneStatusLine(footer);
    m_statusLine->label()->setObjectName(QStringLiteral("RowInspectorStatus"));
    stack->addWidget(m_statusLine);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_json = smallButton(QStringLiteral("JSON"), footer);
    m_json->setIcon(KitSymbols::icon(QStringLiteral("curlybraces")));
    m_json->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_json->setToolTip(QStringLiteral("Copy as JSON"));
    connect(m_json, &QToolButton::clicked, this, &RowInspectorContent::copyAsJSON);
    m_discard = smallButton(QStringLiteral("Discard"), footer);
    // Discarding is the same call that fills the form in the constructor: the model loads its
    // edits afresh, and the cards follow through its signals.
    connect(m_discard, &QToolButton::clicked, m_model, &RowInspectorModel::loadEdits);
    m_save = new StyledButton(StyledButton::Look::Primary, footer);
    m_save->setObjectName(QStringLiteral("RowInspectorSave"));
    // Sized by its title, so the progress indicator does not move the buttons.
    m_save->setItems({saveItem(false)}, 4);
    // Measured after setItems(), so that the size hint takes the title into account.
    m_save->setFixedSize(m_save->sizeHint());
    connect(m_save, &StyledButton::clicked, m_model, &RowInspectorModel::save);
    buttons->addWidget(m_json);
    buttons->addStretch(1);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // Window-wide keys stay unambiguous: these act only inside the pane, and only when enabled.
    m_saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    m_saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_saveKey, &QShortcut::activated, m_model, &RowInspectorModel::save);
    m_discardKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    m_discardKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_discardKey, &QShortcut::activated, m_model, &RowInspectorModel::loadEdits);
    // The tooltips are taken from the shortcuts themselves, so they have to be set after both
    // exist and will follow a changed key sequence.
    m_discard->setToolTip(m_discardKey->key().toString(QKeySequence::NativeText));
    m_save->setToolTip(m_saveKey->key().toString(QKeySequence::NativeText));
    return footer;
}

// Adds up to kCardsAtOnce cards, then queues itself for the rest, so a wide row does not hold up
// the event loop in one go. If the batch size were 20, 45 fields would take three passes: 0 to 19,
// 20 to 39 and 40 to 44. The size of m_cards is the progress marker, so a card's position in that
// list equals its field index.
void RowInspectorContent::buildMoreCards()
{
    const int total = int(m_model->edits().size());
    const int until = std::min<int>(total, int(m_cards.size()) + kCardsAtOnce);
    for (int field = int(m_cards.size()); field < until; ++field) {
        auto *card = new RowInspectorCard(this, field, m_cardList);
        m_cards.append(card);
        // Inserting at the field's index puts the card after the earlier ones and before the
        // trailing stretch.
        m_cardLayout->insertWidget(field, card);
        // A child created after its parent became visible starts hidden, which is the case for the
        // later batches.
        card->show();
    }
    // With this object as the timer's context, a pending pass is dropped if the pane is destroyed
    // first.
    if (m_cards.size() < total)
        QTimer::singleShot(0, this, &RowInspectorContent::buildMoreCards);
}

// Covers the cards built so far; those still to come refresh themselves at the end of their
// constructor.
void RowInspectorContent::refreshCards()
{
    for (RowInspectorCard *card : std::as_const(m_cards))
        card->refresh();
    refreshState();
}

// Brings the badge, status line, buttons and shortcuts in line with the model. It works from the
// model's current state alone, so repeated calls do no harm.
void RowInspectorContent::refreshState()
{
    const bool dark = KitColors::isDark(this);
    // The cast holds because buildHeader() creates the badge as a CapsuleLabel.
    auto *badge = static_cast<CapsuleLabel *>(m_badge);
    // Read-only takes precedence: a read-only row that also lacks an identity shows "Read-only".
    // When neither applies, the old text stays in the label and the badge is hidden instead.
    if (m_model->readOnly()) {
        badge->setText(QStringLiteral("Read-only"));
        badge->setFill(KitColors::withOpacity(KitColors::systemOrange(dark), 0.18));
    } else if (!m_model->identity()) {
        badge->setText(QStringLiteral("No identity"));
        badge->setFill(KitColors::withOpacity(QColor(255, 204, 0), 0.20));
    }
    badge->setVisible(m_model->readOnly() || !m_model->identity());

    // A confirmation outranks an error, and with neither present the line is cleared, so an
    // outdated message does not linger.
    if (const auto &toast = m_model->savedToast())
        m_statusLine->showToast(*toast);
    else if (const auto &error = m_model->saveError())
        m_statusLine->showError(*error);
    else
        m_statusLine->clear();

    // A button and its shortcut get the same condition, so the keyboard cannot start an action
    // that the button would refuse.
    const bool changes = m_model->hasChanges();
    m_discard->setEnabled(changes);
    m_discardKey->setEnabled(changes);
    m_save->setEnabled(m_model->canSave());
    m_saveKey->setEnabled(m_model->canSave());
    m_save->setItems({saveItem(m_model->isSaving())}, 4);
}

QLabel *RowInspectorContent::statusLabel() const
{
    return m_statusLine->label();
}

// Tries to move the existing pane to another snapshot instead of having it rebuilt. The model
// decides by comparing the old key, the new key and the new values. On false nothing has been
// changed, and the caller still has to deal with the new row; on true the key and the shown values
// are both updated.
bool RowInspectorContent::continueWith(const RowInspectorKey &key,
                                       const InspectedRowSnapshot &snapshot)
{
    if (!m_model->keepsContent(m_key, key, snapshot.values))
        return false;
    m_key = key;
    m_model->showRow(snapshot.values, snapshot.identity);
    return true;
}

void RowInspectorContent::setReadOnly(bool readOnly)
{
    m_model->setReadOnly(readOnly);
}

// The map is stored before the cards are told, so that cards from a later batch start with the new
// values too.
void RowInspectorContent::setEnumValuesByQualifiedName(
    const EnumValuesByName &enumValuesByQualifiedName)
{
    m_enumValues = enumValuesByQualifiedName;
    for (RowInspectorCard *card : std::as_const(m_cards))
        card->setEnumValuesByQualifiedName(m_enumValues);
}

// Leaves the clipboard as it was when the model has no text for the field; the card disables its
// copy button on the same test.
void RowInspectorContent::copyValue(int field)
{
    if (const auto text = m_model->copyValueText(field))
        putOnClipboard(*text);
}

void RowInspectorContent::copyAsJSON()
{
    putOnClipboard(m_model->jsonText());
}

// The model works out the target from the field, the direction and the currently focused ID, and
// the focus group then applies it.
void RowInspectorContent::moveFocus(int field, bool backwards)
{
    m_focus->setFocusedID(m_model->moveFocus(field, backwards, m_focus->focusedID()));
}

// Returns an empty string while the badge is hidden, since the label may still hold an earlier
// text. isVisibleTo() asks about visibility relative to this pane, so the answer is also right
// before the pane itself is on screen.
QString RowInspectorContent::badgeText() const
{
    return m_badge->isVisibleTo(const_cast<RowInspectorContent *>(this)) ? m_badge->text()
                                                                         : QString();
}

// Settles once what the card consists of: name, type, PK badge and which controls exist. refresh()
// later changes only values, visibility and the checked or enabled state. The index must be valid
// in the model's edits, and the handlers capture it by value, so it stays tied to this card.
RowInspectorCard::RowInspectorCard(RowInspectorContent *content, int field, QWidget *parent)
    : QWidget(parent), m_content(content), m_field(field)
{
    const bool dark = KitColors::isDark(content);
    const RowFieldEdit &edit = content->model()->edits().at(field);
    const ColumnInfo &column = edit.column;
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *name = KitText::plainLabel(column.name, this);
    name->setFont(KitFonts::system(KitFonts::kBody - 1, QFont::Bold));
    header->addWidget(name);
    auto *type = KitText::plainLabel(QStringLiteral("(%1)").arg(column.dataType), this);
    type->setFont(KitFonts::monospaced(KitFonts::kCaption));
    setTextColor(type, KitColors::secondary(dark));
    header->addWidget(type);
    if (column.isPrimaryKey) {
        auto *pk
            = new CapsuleLabel(QStringLiteral("PK"),
                               KitColors::withOpacity(KitColors::systemOrange(dark), 0.18), this);
        pk->setFont(KitFonts::system(KitFonts::kCaption, QFont::Bold));
        setTextColor(pk, KitColors::systemOrange(dark));
        header->addWidget(pk);
    }
    m_dot = symbolLabel(QStringLiteral("circle.fill"), 6, KitColors::systemBlue(dark), this);
    m_dot->setObjectName(QStringLiteral("changeDot"));
    header->addWidget(m_dot);
    header->addStretch(1);
    RowInspectorModel *model = content->model();
    const bool writable = model->isWritable(field);
    // A field that is not writable, or whose column does not offer it, gets no Now button. The
    // NULL box below follows the same pattern, so m_null can stay null and refresh() checks for
    // that.
    if (writable && RowInspectorModel::offersNow(column)) {
        m_now = smallButton(QStringLiteral("Now"), this);
        m_now->setToolTip(QStringLiteral("Set to the server's current timestamp on save"));
        connect(m_now, &QToolButton::clicked, model,
                [model, field] { model->setServerTime(field); });
        header->addWidget(m_now);
    }
    if (writable && RowInspectorModel::offersNull(column)) {
        m_null = new QCheckBox(QStringLiteral("NULL"), this);
        m_null->setFont(KitFonts::system(KitFonts::kCaption));
        // Uses clicked, which fires for user action but not for setChecked(). The update in
        // refresh() therefore does not come back to the model as an edit.
        connect(m_null, &QCheckBox::clicked, model,
                [model, field](bool on) { model->setNull(field, on); });
        header->addWidget(m_null);
    }
    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    m_copy->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("doc.on.doc"), 14,
                                             KitColors::secondary(dark), devicePixelRatioF())));
    m_copy->setToolTip(QStringLiteral("Copy value"));
    connect(m_copy, &QToolButton::clicked, content,
            [content, field] { content->copyValue(field); });
    header->addWidget(m_copy);
    stack->addLayout(header);

    // This row and the editor share one place in the card: refresh() shows the row while the
    // server's time is chosen, and the editor otherwise.
    m_serverTime = new QWidget(this);
    auto *serverRow = new QHBoxLayout(m_serverTime);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->setSpacing(6);
    serverRow->addWidget(symbolLabel(QStringLiteral("clock.arrow.circlepath"), 14,
                                     KitColors::secondary(dark), this));
    auto *serverText = new QLabel(QStringLiteral("Server current time on save"), m_serverTime);
    serverText->setFont(KitFonts::system(KitFonts::kBody - 1));
    serverRow->addWidget(serverText);
    serverRow->addStretch(1);
    m_clear = smallButton(QStringLiteral("Clear"), m_serverTime);
    connect(m_clear, &QToolButton::clicked, model,
            [model, field] { model->clearServerTime(field); });
    serverRow->addWidget(m_clear);
    stack->addWidget(m_serverTime);

    m_editor = new CellValueEditor(
        column, content->enumValuesByQualifiedName(), edit.value, content->focusGroup(), field,
        [content, field](bool backwards) { content->moveFocus(field, backwards); }, false, this);
    // An edit goes to the model first; the model's fieldChanged signal then leads back to
    // refresh() on this card.
    connect(m_editor, &CellValueEditor::valueEdited, model,
            [model, field](const std::optional<QString> &value) { model->setValue(field, value); });
    if (!writable) {
        // Computed by the query: shown and copied, but not the table's to save.
        m_editor->setEnabled(false);
        m_editor->setToolTip(QStringLiteral("Computed by the query \u2014 not saved"));
    }
    stack->addWidget(m_editor);
    // Comes last because refresh() uses the dot, copy button, server time row and editor without
    // null checks.
    refresh();
}

void RowInspectorCard::setEnumValuesByQualifiedName(
    const CellValueEditorRules::EnumValuesByName &values)
{
    m_editor->setEnumValuesByQualifiedName(values);
}

void RowInspectorCard::refresh()
{
    const RowInspectorModel *model = m_content->model();
    // An empty optional stands for NULL and differs from an empty string: the first ticks the NULL
    // box, the second leaves it clear.
    const std::optional<QString> value = model->edits().at(m_field).value;
    m_dot->setVisible(model->isChanged(m_field));
    if (m_null)
        m_null->setChecked(!value);
    m_copy->setEnabled(model->copyValueText(m_field).has_value());
    const bool serverTime = model->isServerTime(m_field);
    m_serverTime->setVisible(serverTime);
    m_editor->setVisible(!serverTime);
    // Writes to the editor only on a real difference. If the user types "ab" and the model now
    // holds "ab", the two match and the text being typed is left alone. If a discard brings back
    // "a", they differ and the editor is updated.
    if (!serverTime && m_editor->value() != value)
        m_editor->setValue(value);
}

// The fill is chosen at paint time, so a switch between light and dark shows at the next repaint.
void RowInspectorCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QColor fill = dark ? QColor(44, 44, 46) : QColor(242, 242, 247);
    KitPainting::roundedRect(painter, QRectF(rect()), 8, fill);
}

} // namespace vantorel
