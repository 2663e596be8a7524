/*
 * Builds the form for a new table row: a scrolling list with one card per field, above a footer
 * with the status line, Cancel and Insert. The RowInsertModel holds the values and the save state;
 * cards read it when they are built, write edits straight back to it, and are refreshed or rebuilt
 * on its signals. A field's index is its card's position, its key in the model and its focus id
 * alike, so the three must stay in the same order. The cards are first filled when the pane is
 * shown, after the model has been prepared.
 */
#include "RowInsertPane.h"

#include "CellValueEditor.h"
#include "FocusGroup.h"
#include "PaneParts.h"
#include "core/app/WorkspaceCommands.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/StyledButton.h"
#include "ui/kit/ThinScroller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using PaneParts::setTextColor;
using ColumnClass = NewRowField::ColumnClass;

QCheckBox *captionCheckBox(const QString &text, const QString &tip, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setFont(KitFonts::system(KitFonts::kCaption + 1));
    box->setToolTip(tip);
    return box;
}

// A placeholder body: italic tertiary text on a faint rounded backing.
class PlaceholderLabel : public QLabel
{
public:
    PlaceholderLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        QFont font = KitFonts::system(KitFonts::kCaption + 1);
        font.setItalic(true);
        setFont(font);
        setContentsMargins(8, 6, 8, 6);
        // The text colour is taken from the parent's mode once, here; the backing's colour is
        // worked out again at each paint.
        setTextColor(this, KitColors::tertiary(KitColors::isDark(parent)));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill
            = KitColors::withOpacity(KitColors::tertiary(KitColors::isDark(this)), 0.05);
        KitPainting::roundedRect(painter, QRectF(rect()), 6, fill);
        // The backing's painter has to end before QLabel opens its own on the same widget.
        painter.end();
        QLabel::paintEvent(event);
    }
};

StyledButton::Item insertItem(bool saving)
{
    return PaneParts::buttonItem(QStringLiteral("Insert"), saving);
}

} // namespace

RowInsertPane::RowInsertPane(WorkspaceStatePtr state, NewRowDraft draft,
                             std::chrono::milliseconds toastDuration, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_focus(new FocusGroup(this))
{
    setObjectName(QStringLiteral("RowInsertPane"));
    // The callbacks handed to the model hold the workspace weakly: they do not prolong its life,
    // and they do nothing once it is gone.
    const std::weak_ptr<WorkspaceState> weak = m_state;
    ConsoleSink console = [weak](const ConsoleEntry &entry) {
        if (const auto workspace = weak.lock())
            workspace->appendConsole(entry);
    };
    // Only this workspace reloads: another window on the same connection keeps its staged edits.
    auto inserted = [weak] {
        if (const auto workspace = weak.lock())
            postWorkspaceRefresh(workspace.get());
    };
    // Made before the footer, because buildFooter connects the Insert button to m_model. It is a
    // child of the pane and goes with it.
    m_model = new RowInsertModel(draft.schema, draft.table, draft.columns, m_state->readOnly(),
                                 m_state->session(), std::move(console), std::move(inserted),
                                 toastDuration, this);
    // Without a schema store there are no enum values to take over and no later changes to follow.
    if (SchemaIndexStore *store = m_state->schemaStore()) {
        m_enumValues = store->enumValuesByQualifiedName();
        connect(store, &SchemaIndexStore::enumValuesByQualifiedNameChanged, this, [this, store] {
            // The pane's own map is replaced before the cards are told, so a card body built
            // afterwards starts from the same values.
            m_enumValues = store->enumValuesByQualifiedName();
            for (RowInsertCard *card : std::as_const(m_cards))
                card->setEnumValuesByQualifiedName(m_enumValues);
        });
    }

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader(draft));
    stack->addWidget(new KitDivider(this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    useThinScrollers(scroll);
    m_cardList = new QWidget(scroll);
    m_cardLayout = new QVBoxLayout(m_cardList);
    m_cardLayout->setContentsMargins(12, 12, 12, 12);
    m_cardLayout->setSpacing(12);
    // The stretch stays last, since rebuildCards inserts cards by index ahead of it. It takes up
    // the spare height and keeps a short list of cards at the top.
    m_cardLayout->addStretch(1);
    scroll->setWidget(m_cardList);
    stack->addWidget(scroll, 1);
    stack->addWidget(new KitDivider(this));
    stack->addWidget(buildFooter());

    connect(m_model, &RowInsertModel::fieldsReset, this, &RowInsertPane::rebuildCards);
    // Only the card of the changed field is refreshed; the lookup may find none, in which case the
    // change needs no work here.
    connect(m_model, &RowInsertModel::fieldChanged, this, [this](int field) {
        if (RowInsertCard *changed = card(field))
            changed->refresh();
    });
    connect(m_model, &RowInsertModel::stateChanged, this, &RowInsertPane::refreshState);
    connect(m_state.get(), &WorkspaceState::readOnlyChanged, this,
            [this] { m_model->setReadOnly(m_state->readOnly()); });
    // Needs the status line, button and shortcut that buildFooter made, so it comes last. There
    // are no cards at this point unless the model has reset its fields already; showEvent fills
    // them in.
    refreshState();
}

RowInsertPane::~RowInsertPane() = default;

QWidget *RowInsertPane::buildHeader(const NewRowDraft &draft)
{
    const bool dark = KitColors::isDark(this);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("New row"), header);
    title->setFont(KitFonts::system(KitFonts::kBody, QFont::DemiBold));
    lines->addWidget(title);
    // Schema "public" and table "users" read "public.users"; with an empty schema the name is just
    // "users", without a leading dot.
    const QString name
        = draft.schema.isEmpty() ? draft.table : draft.schema + QLatin1Char('.') + draft.table;
    auto *qualified = KitText::plainLabel(name, header);
    qualified->setObjectName(QStringLiteral("RowInsertQualifiedName"));
    qualified->setFont(KitFonts::monospaced(KitFonts::kCaption));
    qualified->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(qualified, KitColors::secondary(dark));
    lines->addWidget(qualified);
    row->addLayout(lines);
    row->addStretch(1);
    m_closeButton = new QToolButton(header);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(QIcon(KitSymbols::tinted(
        QStringLiteral("xmark.circle.fill"), 14, KitColors::secondary(dark), devicePixelRatioF())));
    m_closeButton->setToolTip(QStringLiteral("Close"));
    connect(m_closeButton, &QToolButton::clicked, this, &RowInsertPane::close);
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
    return header;
}

QWidget *RowInsertPane::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(footer);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(6);
    m_status = new PaneStatusLine(footer);
    stack->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = PaneParts::smallButton(QStringLiteral("Cancel"), footer);
    connect(m_cancel, &QToolButton::clicked, this, &RowInsertPane::close);
    m_insert = new StyledButton(StyledButton::Look::Primary, footer);
    m_insert->setObjectName(QStringLiteral("RowInsertInsert"));
    // Sized by its title, so the progress indicator does not move the buttons.
    m_insert->setItems({insertItem(false)}, 4);
    // The size is frozen while the button holds its title; later calls of setItems in refreshState
    // swap title and spinner inside this size.
    m_insert->setFixedSize(m_insert->sizeHint());
    connect(m_insert, &StyledButton::clicked, m_model, &RowInsertModel::insert);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);
    stack->addLayout(buttons);

    // Scoped to the pane, so the window's own keys stay unambiguous.
    m_insertKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    m_insertKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_insertKey, &QShortcut::activated, this, [this] {
        // The model is asked again at the moment of the key press, on top of refreshState
        // switching the shortcut off. The button has no such check of its own and relies on being
        // disabled.
        if (m_model->canInsert())
            m_model->insert();
    });
    auto *cancelKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    cancelKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancelKey, &QShortcut::activated, this, &RowInsertPane::close);
    m_cancel->setToolTip(cancelKey->key().toString(QKeySequence::NativeText));
    m_insert->setToolTip(m_insertKey->key().toString(QKeySequence::NativeText));
    return footer;
}

void RowInsertPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The model comes first, as both the card count and the focus order below are read from its
    // fields.
    m_model->prepare();
    // Compares counts only: if there are already as many cards as fields, this step keeps them, so
    // showing the pane again does not by itself rebuild the form.
    if (m_cards.size() != m_model->fields().size())
        rebuildCards();
    const QList<int> order = RowInsertModel::focusOrder(m_model->fields());
    // With no field to focus, the empty id makes the group give up any focus it holds.
    const std::optional<int> first
        = order.isEmpty() ? std::nullopt : std::optional<int>(order.first());
    // On the next turn, once the cards are laid out and shown.
    QTimer::singleShot(0, m_focus, [focus = m_focus, first] { focus->setFocusedID(first); });
}

void RowInsertPane::rebuildCards()
{
    // The old cards live on until the event loop runs again, so a handler of theirs that is still
    // on the call stack can finish.
    for (RowInsertCard *old : std::as_const(m_cards))
        old->deleteLater();
    m_cards.clear();
    const int count = int(m_model->fields().size());
    for (int field = 0; field < count; ++field) {
        auto *card = new RowInsertCard(this, field, m_cardList);
        m_cards.append(card);
        // Old cards awaiting deletion are still in the layout, and inserting by index puts the new
        // ones ahead of them. With three old and three new cards, the new ones take 0 to 2, the
        // old ones 3 to 5, and the stretch ends up at 6.
        m_cardLayout->insertWidget(field, card);
    }
    refreshState();
}

void RowInsertPane::refreshState()
{
    // A confirmation wins over an error when the model holds both; with neither, the line is
    // hidden.
    if (const auto &toast = m_model->savedToast())
        m_status->showToast(*toast);
    else if (const auto &error = m_model->saveError())
        m_status->showError(*error);
    else
        m_status->clear();
    // Button and shortcut get the same answer, so the key cannot start an insert that the button
    // refuses.
    const bool enabled = m_model->canInsert();
    m_insert->setEnabled(enabled);
    m_insertKey->setEnabled(enabled);
    m_insert->setItems({insertItem(m_model->isSaving())}, 4);
}

void RowInsertPane::close()
{
    // The pane neither hides nor deletes itself here. It only withdraws the draft from the
    // workspace, and what has been entered is not saved.
    m_state->setNewRowDraft(std::nullopt);
}

void RowInsertPane::moveFocus(int field, bool backwards)
{
    // The model picks the next or previous field from this one. When it finds none, the focus is
    // dropped instead of staying on the field being left.
    if (const std::optional<int> target
        = RowInsertModel::moveFocus(m_model->fields(), field, backwards))
        m_focus->setFocusedID(target);
    else
        m_focus->setFocusedID(std::nullopt);
}

RowInsertCard::RowInsertCard(RowInsertPane *pane, int field, QWidget *parent)
    : QWidget(parent), m_pane(pane), m_field(field)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(6);
    // The header is built once and stays, while refresh replaces the body. The body is therefore
    // the last item in the layout, where a new one can simply be appended.
    m_layout->addWidget(buildHeader());
    buildBody();
}

QWidget *RowInsertCard::buildHeader()
{
    const NewRowField &field = m_pane->model()->fields().at(m_field);
    const bool dark = KitColors::isDark(this);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *name = KitText::plainLabel(field.column.name, header);
    name->setFont(KitFonts::system(KitFonts::kCallout, QFont::Bold));
    row->addWidget(name);
    auto *type
        = KitText::plainLabel(QLatin1Char('(') + field.column.dataType + QLatin1Char(')'), header);
    type->setFont(KitFonts::monospaced(KitFonts::kCaption));
    setTextColor(type, KitColors::secondary(dark));
    row->addWidget(type);
    // A badge uses one colour twice: at 0.18 opacity for the capsule and in full for the text. Its
    // margins replace the wider ones that CapsuleLabel sets for itself.
    auto badge = [&](const QString &text, const QColor &color) {
        auto *label = new CapsuleLabel(text, KitColors::withOpacity(color, 0.18), header);
        label->setFont(KitFonts::system(KitFonts::kCaption, QFont::Bold));
        label->setContentsMargins(5, 1, 5, 1);
        setTextColor(label, color);
        row->addWidget(label);
    };
    if (field.column.isPrimaryKey)
        badge(QStringLiteral("PK"), KitColors::systemOrange(dark));
    // The class decides what the header offers: a required column gets a badge, a generated one a
    // fixed "auto" mark, and an optional one the Default box. Only the optional one can thus be
    // switched between default and own value here.
    const ColumnClass kind = field.columnClass();
    if (kind == ColumnClass::required)
        badge(QStringLiteral("required"), PaneParts::systemRed(dark));
    row->addStretch(1);
    if (kind == ColumnClass::generated) {
        m_auto = new QWidget(header);
        auto *autoRow = new QHBoxLayout(m_auto);
        autoRow->setContentsMargins(0, 0, 0, 0);
        autoRow->setSpacing(3);
        autoRow->addWidget(PaneParts::symbolLabel(QStringLiteral("wand.and.stars"), 11,
                                                  KitColors::secondary(dark), m_auto));
        auto *text = new QLabel(QStringLiteral("auto"), m_auto);
        text->setFont(KitFonts::system(KitFonts::kCaption));
        setTextColor(text, KitColors::secondary(dark));
        autoRow->addWidget(text);
        m_auto->setToolTip(QStringLiteral("Generated by the database"));
        row->addWidget(m_auto);
    } else if (kind == ColumnClass::optional) {
        m_default = captionCheckBox(QStringLiteral("Default"),
                                    QStringLiteral("Let the database fill this column's default"),
                                    header);
        // Ticked before the signal is connected, so showing the present state does not write it
        // back to the model as an edit.
        m_default->setChecked(m_pane->model()->usesDefault(m_field));
        connect(m_default, &QCheckBox::toggled, this,
                [this](bool ticked) { m_pane->model()->setUsesDefault(m_field, ticked); });
        row->addWidget(m_default);
    }
    return header;
}

void RowInsertCard::buildBody()
{
    const NewRowField &field = m_pane->model()->fields().at(m_field);
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    // Both pointers may still refer to controls of the body being replaced. They are cleared
    // first, because the placeholder branch sets neither and setEnumValuesByQualifiedName tests
    // m_editor.
    m_null = nullptr;
    m_editor = nullptr;
    // No editor where the database supplies the value: either the column is generated, or the
    // field is left out of the insert. For example, an optional column with include false shows
    // "Uses database default", and gets its editor when refresh runs after include has become
    // true.
    if (field.columnClass() == ColumnClass::generated || !field.include) {
        const QString text = field.columnClass() == ColumnClass::generated
            ? QStringLiteral("Generated by the database")
            : QStringLiteral("Uses database default");
        auto *placeholder = new PlaceholderLabel(text, m_body);
        placeholder->setObjectName(QStringLiteral("RowInsertPlaceholder"));
        body->addWidget(placeholder);
    } else {
        // A NOT NULL column gets no NULL box, so NULL cannot be picked for it here.
        if (!field.column.notNull) {
            auto *nullRow = new QHBoxLayout;
            nullRow->addStretch(1);
            m_null = captionCheckBox(QStringLiteral("NULL"), QString(), m_body);
            // No value at all means NULL; an empty string is a value and leaves the box unticked.
            // As with the Default box, the state is set before connecting.
            m_null->setChecked(!field.value);
            connect(m_null, &QCheckBox::toggled, this,
                    [this](bool ticked) { m_pane->model()->setNull(m_field, ticked); });
            nullRow->addWidget(m_null);
            body->addLayout(nullRow);
        }
        // The field index is passed as the focus id, matching the ids that showEvent and moveFocus
        // set on the group. The callback lets the editor hand the focus on from this field in
        // either direction.
        m_editor = new CellValueEditor(
            field.column, m_pane->enumValuesByQualifiedName(), field.value, m_pane->focusGroup(),
            m_field, [this](bool backwards) { m_pane->moveFocus(m_field, backwards); }, false,
            m_body);
        connect(m_editor, &CellValueEditor::valueEdited, this,
                [this](const std::optional<QString> &value) {
                    m_pane->model()->setValue(m_field, value);
                });
        body->addWidget(m_editor);
    }
    m_layout->addWidget(m_body);
}

void RowInsertCard::refresh()
{
    if (m_default) {
        // Without the blocker, setChecked would fire toggled and send the model's own state back
        // to it as a new edit.
        const QSignalBlocker quiet(m_default);
        m_default->setChecked(m_pane->model()->usesDefault(m_field));
    }
    // The body's controls depend on the field; a fresh body keeps them simple. The old one goes
    // later, as its NULL box may be the sender of this change. Value edits never come here, so
    // an editor being typed into is never rebuilt.
    m_body->hide();
    // Hidden and out of the layout, the old body takes no room while it waits for deletion, and
    // the new one lands directly under the header.
    m_layout->removeWidget(m_body);
    m_body->deleteLater();
    buildBody();
}

void RowInsertCard::setEnumValuesByQualifiedName(const RowInsertPane::EnumValuesByName &values)
{
    // A card showing a placeholder has no editor to update; if it gets one later, buildBody reads
    // the current values from the pane.
    if (m_editor)
        m_editor->setEnumValuesByQualifiedName(values);
}

QString RowInsertCard::placeholderText() const
{
    // The search starts at the current body, so the placeholder of an old body awaiting deletion
    // is not found. The result is empty while the card shows an editor.
    const auto *placeholder = m_body->findChild<QLabel *>(QStringLiteral("RowInsertPlaceholder"));
    return placeholder ? placeholder->text() : QString();
}

void RowInsertCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mode is read at each paint, so a repaint after a switch uses the matching tint: 0.06
    // opacity in dark mode, 0.04 in light.
    const bool dark = KitColors::isDark(this);
    KitPainting::roundedRect(painter, QRectF(rect()), 8,
                             KitColors::withOpacity(KitColors::primary(dark), dark ? 0.06 : 0.04));
}

} // namespace vantorel
