/*
 * Builds the pane that describes one selected schema object, as a scroll area whose content widget
 * is thrown away and made anew for each selection. setObject stores the object, asks the store for
 * a relation's lists and then rebuilds, and the payload's type picks the build method. The store
 * answers later through its change signals, which lead to storeChanged. That compares the new
 * lists with m_builtLists, the snapshot the sections on screen were made from, and swaps just the
 * sections that differ. The snapshot and m_sections must therefore change together with the
 * widgets, or later comparisons would miss changes.
 */
#include "ExplorerDetail.h"

#include "ExplorerRowStyle.h"
#include "core/editor/SQLCompletionRows.h"
#include "core/schema/SchemaIndexStore.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"
#include "ui/kit/StyledButton.h"
#include "ui/kit/ThinScroller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Padding is the margin around the pane's content, and spacing is the gap between its header,
// divider, texts and sections.
constexpr int kPanePadding = 18;
constexpr int kPaneSpacing = 14;

// The font is taken by value, so the caller's own copy keeps its weight.
QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text is set because names, comments and SQL come from outside the program: a label
    // left to detect the format could render something like <b>id</b> as markup and drop the tags.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget *symbol(const QString &name, int pixels, const QColor &color, QWidget *parent)
{
    auto *view = new KitSymbolView(name, pixels, parent);
    view->setColor(color);
    // The box is two pixels larger than the symbol in each direction, so a 10 pixel symbol takes
    // 12 by 12. The fixed size keeps the texts after it aligned from row to row.
    view->setFixedSize(pixels + 2, pixels + 2);
    return view;
}

// A small capsule badge holding a text (a shortcut, a tile count, a constraint kind).
QLabel *badge(const QString &text, const QFont &font, bool dark, double fill, int hPadding,
              QWidget *parent)
{
    QLabel *label = textLabel(text, font, KitColors::secondary(dark), parent);
    const QColor background = KitColors::withOpacity(KitColors::secondary(dark), fill);
    // The colours go in as #AARRGGBB, which is how the background keeps its opacity. The text
    // colour is given again here because the style sheet, not the palette set by textLabel,
    // decides it once a sheet is in place.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; "
                                        "padding: 1px %2px; color: %3; }")
                             .arg(background.name(QColor::HexArgb))
                             .arg(hPadding)
                             .arg(KitColors::secondary(dark).name(QColor::HexArgb)));
    return label;
}

// Makes a horizontal layout without margins and without a parent. The caller has to add it to
// another layout, which then takes ownership of it and of its widgets.
QHBoxLayout *rowLayout(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QFont callout()
{
    return KitFonts::system(ExplorerRowStyle::kCallout);
}
QFont calloutMono()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCallout);
}
QFont captionMono()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCaption);
}
QFont caption()
{
    return KitFonts::system(ExplorerRowStyle::kCaption);
}
QFont caption2()
{
    return KitFonts::system(ExplorerRowStyle::kCaption2);
}
QFont caption2Mono()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCaption2);
}

} // namespace

// The store may be null; the pane then shows objects without loading anything. The final rebuild
// puts up the placeholder, as no object is set yet.
ExplorerDetail::ExplorerDetail(SchemaIndexStore *store, QWidget *parent)
    : QScrollArea(parent), m_store(store)
{
    setWidgetResizable(true);
    setFrameShape(NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollers(this);
    // The four list signals share one slot because storeChanged finds out by comparison which list
    // changed. They can stand in one braced list because their member pointers have the same type.
    if (m_store) {
        for (auto signal :
             {&SchemaIndexStore::columnsByOIDChanged, &SchemaIndexStore::indexesByOIDChanged,
              &SchemaIndexStore::constraintsByOIDChanged, &SchemaIndexStore::triggersByOIDChanged})
            connect(m_store, signal, this, &ExplorerDetail::storeChanged);
        // Enum values appear only in the pane of a type, so the signal is ignored while anything
        // else is shown. That pane is small and is rebuilt whole.
        connect(m_store, &SchemaIndexStore::enumValuesByQualifiedNameChanged, this, [this] {
            if (m_object && m_object->type())
                rebuild();
        });
    }
    rebuild();
}

ExplorerDetail::~ExplorerDetail() = default;

// The kind's numeric value is the index into the table, so the letters must stay in the order of
// the enumerators, and a new kind needs a letter here. Value 0 gives "P" and value 1 gives "F".
QString ExplorerDetail::constraintBadge(ConstraintKind kind)
{
    static const char codes[] = {'p', 'f', 'u', 'c', 'x', 't'};
    return QString(QChar(codes[int(kind)])).toUpper();
}

QString ExplorerDetail::typeKindText(TypeKind kind)
{
    switch (kind) {
    case TypeKind::enumType:
        return QStringLiteral("Enums");
    case TypeKind::domain:
        return QStringLiteral("Domains");
    case TypeKind::composite:
        return QStringLiteral("Composite Types");
    }
    // Reached only by a value outside the three cases; the Kind row then has an empty value.
    // Leaving out a default case lets the compiler warn when an enumerator is added.
    return {};
}

// The new object is stored first, since startRelationLoads and storeChanged both read m_object.
// The rebuild comes last, so that it draws the store's state after the loads were asked for, even
// if the store signalled a change during those calls.
void ExplorerDetail::setObject(std::optional<SchemaObject> object)
{
    // Setting an equal object again keeps the pane, and with it the scroll position and any
    // selected text.
    if (m_object == object)
        return;
    m_object = std::move(object);
    const RelationInfo *relation = m_object ? m_object->relation() : nullptr;
    // Loads are asked for once per visit to a relation. If the relation with id 42 is set again
    // with a changed comment, the id matches and only the pane is rebuilt. Showing a type in
    // between resets the id, so coming back to 42 asks again, which gives failed lists another
    // try.
    if (!relation)
        m_loadsAskedFor.reset();
    else if (m_loadsAskedFor != relation->id)
        startRelationLoads();
    rebuild();
}

// Must be called with a relation in m_object, as both the optional and the relation pointer are
// used unchecked.
void ExplorerDetail::startRelationLoads()
{
    const qint64 id = m_object->relation()->id;
    // Recorded before the store is called, and also when there is no store, so a repeated
    // setObject for this relation doesn't come back here.
    m_loadsAskedFor = id;
    if (!m_store)
        return;
    // Each returns at once; the store skips loaded and loading lists and retries failed ones.
    m_store->loadColumns(id);
    m_store->loadIndexes(id);
    m_store->loadConstraints(id);
    m_store->loadTriggers(id);
}

// Takes a snapshot of the relation's four lists. An id the store has no entry for yields a
// default-constructed state, and so does a missing store, so callers need no special case for
// either.
ExplorerDetail::RelationLists ExplorerDetail::listsOf(qint64 relationID) const
{
    if (!m_store)
        return {};
    return {m_store->columnsByOID().value(relationID), m_store->indexesByOID().value(relationID),
            m_store->constraintsByOID().value(relationID),
            m_store->triggersByOID().value(relationID)};
}

// The signals don't say which relation they concern, so a load for some other table ends up here
// too. Its lists leave this relation's snapshot equal, and nothing is redrawn.
void ExplorerDetail::storeChanged()
{
    const RelationInfo *relation = m_object ? m_object->relation() : nullptr;
    if (!relation)
        return;
    const RelationLists lists = listsOf(relation->id);
    // Without a snapshot there are no sections to compare with, so the whole pane is made.
    if (!m_builtLists)
        rebuild();
    else if (lists != *m_builtLists)
        replaceChangedSections(lists);
}

// The pane replaced is deleted once the events already posted for its widgets have gone:
// deleting a widget with events still queued scans the whole queue, and a pane of thousands of
// fresh labels, each with its own, took seconds to delete at once.
void ExplorerDetail::showPane(QWidget *pane)
{
    // The old widget has to be taken out first: setWidget deletes the widget it replaces at once,
    // which is what the delayed deletion avoids. Taking it also hands its ownership to this
    // method.
    if (QWidget *old = takeWidget())
        old->deleteLater();
    setWidget(pane);
}

void ExplorerDetail::rebuild()
{
    // The snapshot belongs to the pane about to go. Only buildRelation sets it again, so it stays
    // empty for the placeholder and for objects that aren't relations.
    m_builtLists.reset();
    if (!m_object) {
        showPane(placeholder());
        return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ExplorerDetailPane"));
    auto *pane = new QVBoxLayout(content);
    pane->setContentsMargins(kPanePadding, kPanePadding, kPanePadding, kPanePadding);
    pane->setSpacing(kPaneSpacing);
    pane->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The branch is chosen at compile time from the payload's type. The last else takes whatever
    // is left, so a new payload type needs a branch of its own here; otherwise it is passed to
    // buildBoard.
    std::visit(
        [&](const auto &payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, RelationInfo>)
                buildRelation(pane, payload);
            else if constexpr (std::is_same_v<T, RoutineInfo>)
                buildRoutine(pane, payload);
            else if constexpr (std::is_same_v<T, TypeInfo>)
                buildType(pane, payload);
            else if constexpr (std::is_same_v<T, ExtensionInfo>)
                buildExtension(pane, payload);
            else if constexpr (std::is_same_v<T, SavedQuerySummary>)
                buildSavedQuery(pane, payload);
            else
                buildBoard(pane, payload);
        },
        m_object->payload());
    // The scroll area stretches the content to the height of its viewport. This stretch takes up
    // the spare height, so a short pane stays at the top instead of being spread out.
    pane->addStretch(1);
    showPane(content);
}

// Shown while no object is set. The equal stretches above and below centre the symbol and its text
// vertically.
QWidget *ExplorerDetail::placeholder()
{
    const bool dark = KitColors::isDark(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ExplorerDetailPlaceholder"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(
        symbol(QStringLiteral("sidebar.left"), 22, KitColors::tertiary(dark), content), 0,
        Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("Select an object"), callout(),
                                KitColors::secondary(dark), content),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

namespace {

// A header row: tinted icon, bold monospaced (or plain) title, then whatever follows.
QHBoxLayout *header(const QString &icon, const QString &title, bool monospaced, bool dark,
                    QWidget *parent)
{
    QHBoxLayout *row = rowLayout(8);
    row->setAlignment(Qt::AlignVCenter);
    row->addWidget(symbol(icon, 16, KitColors::accent(dark), parent));
    // Names from the database get the monospaced title, while saved queries and boards, which
    // users name, get the system font.
    const QFont font = boldFont(monospaced ? KitFonts::monospaced(ExplorerRowStyle::kTitle3)
                                           : KitFonts::system(ExplorerRowStyle::kTitle3));
    QLabel *label = textLabel(title, font, KitColors::primary(dark), parent);
    label->setObjectName(QStringLiteral("ExplorerDetailTitle"));
    // A long name is cut rather than pushing the row's Open button out of the pane.
    label->setMinimumWidth(1);
    // The tooltip is made from the whole title, as the label itself may be cut.
    label->setToolTip(KitText::toolTip(title));
    row->addWidget(label);
    return row;
}

// A section's body for a list's load state: its rows, "None", the error, or "Loading…".
constexpr int kRowSpacing = 3;

// A section is a widget of its own, so that a list that loads replaces only its section.
template<typename T, typename MakeRow>
QWidget *sectionWidget(const QString &title, const Loaded<QList<T>> &state, bool dark,
                       QWidget *parent, MakeRow makeRow)
{
    // The children below are created with the outer parent and move into the holder when its
    // layout takes them in. Replacing or deleting the holder thus takes the whole section along.
    auto *holder = new QWidget(parent);
    auto *section = new QVBoxLayout(holder);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    section->addWidget(textLabel(title, boldFont(KitFonts::system(ExplorerRowStyle::kSubheadline)),
                                 KitColors::primary(dark), parent));
    // The order of the tests matters: a list with rows, then an empty list, then a failure.
    // Whatever remains counts as still loading, including a relation for which nothing has been
    // stored yet.
    if (const QList<T> *list = state.value(); list && !list->isEmpty()) {
        // Rows go into blocks of their own: Qt scans a widget's siblings each time one is
        // placed, so a table of 1,500 columns, its labels all siblings, took seconds to show.
        constexpr qsizetype kRowsPerBlock = 50;
        auto *rows = new QVBoxLayout;
        rows->setSpacing(kRowSpacing);
        QVBoxLayout *block = nullptr;
        for (qsizetype i = 0; i < list->size(); ++i) {
            // A new block starts at every multiple of 50: 120 rows make blocks at rows 0, 50 and
            // 100, the last holding 20. The test is true for row 0, so block is set before it is
            // first used. Blocks and the rows within them use the same spacing, which keeps the
            // breaks invisible.
            if (i % kRowsPerBlock == 0) {
                auto *blockWidget = new QWidget(parent);
                block = new QVBoxLayout(blockWidget);
                block->setContentsMargins(0, 0, 0, 0);
                block->setSpacing(kRowSpacing);
                rows->addWidget(blockWidget);
            }
            // The block's layout takes the row's widgets in as its own children.
            block->addLayout(makeRow(list->at(i)));
        }
        section->addLayout(rows);
    } else if (list) {
        section->addWidget(
            textLabel(QStringLiteral("None"), caption(), KitColors::secondary(dark), parent));
    } else if (state.isFailed()) {
        QLabel *error
            = textLabel(state.errorMessage(), caption(), QColor(0xFF, 0x3B, 0x30), parent);
        error->setObjectName(QStringLiteral("ExplorerDetailError"));
        error->setWordWrap(true);
        error->setToolTip(KitText::toolTip(state.errorMessage()));
        // At most two lines; the rest is cut.
        error->setMaximumHeight(2 * error->fontMetrics().lineSpacing());
        error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        section->addWidget(error);
    } else {
        QHBoxLayout *loading = rowLayout(8);
        loading->addWidget(
            new KitBusyIndicator(QSize(16, 6), KitBusyIndicator::Shape::bar, parent));
        loading->addWidget(textLabel(QStringLiteral("Loading\u2026"), caption(),
                                     KitColors::secondary(dark), parent));
        loading->addStretch(1);
        section->addLayout(loading);
    }
    return holder;
}

// The row shared by indexes, constraints, triggers and board tiles. The marker is made by the
// caller, and the stretch at the end keeps marker and name together on the left.
QHBoxLayout *markedRow(QWidget *marker, const QString &name, int spacing, QWidget *parent,
                       bool dark)
{
    QHBoxLayout *row = rowLayout(spacing);
    row->addWidget(marker);
    row->addWidget(textLabel(name, calloutMono(), KitColors::primary(dark), parent));
    row->addStretch(1);
    return row;
}

} // namespace

// Needs an object in m_object, since it is dereferenced unchecked. The same button serves
// relations, saved queries and boards under different titles.
QWidget *ExplorerDetail::openButton(const QString &title, QWidget *parent)
{
    auto *button = new StyledButton(StyledButton::Look::Primary, parent);
    button->setObjectName(QStringLiteral("ExplorerDetailOpen"));
    button->setText(title);
    StyledButton::Item text;
    text.text = title;
    text.points = ExplorerRowStyle::kCallout;
    StyledButton::Item glyph;
    glyph.kind = StyledButton::Item::Kind::Symbol;
    glyph.text = QStringLiteral("return");
    glyph.points = ExplorerRowStyle::kCallout;
    button->setItems({text, glyph}, 5);
    // The shortcut has to be set after the text, because QAbstractButton's setText replaces the
    // shortcut with the text's mnemonic or clears it if there is none.
    button->setShortcut(QKeySequence(Qt::Key_Return));
    // The click hands over a copy taken when the button was made, so it opens the object this pane
    // describes even if m_object has changed by then. m_onOpen is read at the click instead, which
    // lets the owner set it after the pane was built.
    const SchemaObject shown = *m_object;
    connect(button, &QAbstractButton::clicked, this, [this, shown] {
        if (m_onOpen)
            m_onOpen(shown);
    });
    return button;
}

void ExplorerDetail::buildRelation(QVBoxLayout *pane, const RelationInfo &info)
{
    QWidget *parent = pane->parentWidget();
    const bool dark = KitColors::isDark(this);
    QHBoxLayout *top = header(relationIconName(info.kind),
                              info.schema + QLatin1Char('.') + info.name, true, dark, parent);
    top->addSpacing(12);
    top->addStretch(1);
    // A relation that can't be opened gets no button, and so no Return shortcut either.
    if (m_object->isOpenable())
        top->addWidget(openButton(QStringLiteral("Open"), parent));
    pane->addLayout(top);
    if (info.comment && !info.comment->isEmpty()) {
        QLabel *comment = textLabel(*info.comment, callout(), KitColors::secondary(dark), parent);
        comment->setWordWrap(true);
        pane->addWidget(comment);
    }
    pane->addWidget(new KitDivider(parent));

    // One snapshot serves both the sections and m_builtLists. Reading the store separately for
    // each could leave the snapshot saying something other than what is on screen.
    const RelationLists lists = listsOf(info.id);
    m_builtLists = lists;
    for (int which = 0; which < kRelationSections; ++which) {
        m_sections[size_t(which)] = makeSection(which, lists, parent);
        pane->addWidget(m_sections[size_t(which)]);
    }
}

// The numbers 0 to 3 are also the positions in m_sections and the cases in replaceChangedSections,
// so all of them must be changed together. The row lambdas capture by reference, which works
// because sectionWidget calls them before it returns and doesn't keep them.
QWidget *ExplorerDetail::makeSection(int which, const RelationLists &lists, QWidget *parent)
{
    const bool dark = KitColors::isDark(this);
    const QColor secondary = KitColors::secondary(dark);
    switch (which) {
    case 0:
        return sectionWidget(
            QStringLiteral("Columns"), lists.columns, dark, parent, [&](const ColumnInfo &column) {
                QHBoxLayout *row = rowLayout(8);
                // The primary key wins when a column is both: it gets the orange key, and its
                // foreign key still shows through the target further along the row, for example "→
                // users.id". A column that is neither gets a faint dotted circle, so names line
                // up.
                QWidget *marker = column.isPrimaryKey
                    ? symbol(QStringLiteral("key.fill"), 10, KitColors::systemOrange(dark), parent)
                    : column.isForeignKey
                    ? symbol(QStringLiteral("link"), 10, KitColors::systemBlue(dark), parent)
                    : symbol(QStringLiteral("circle.dotted"), 10,
                             KitColors::withOpacity(secondary, 0.5), parent);
                marker->setObjectName(QStringLiteral("ExplorerDetailColumnMarker"));
                row->addWidget(marker);
                row->addWidget(
                    textLabel(column.name, calloutMono(), KitColors::primary(dark), parent));
                row->addWidget(textLabel(column.dataType, captionMono(), secondary, parent));
                if (column.notNull)
                    row->addWidget(textLabel(QStringLiteral("NOT NULL"), boldFont(caption2()),
                                             secondary, parent));
                if (column.fkTarget)
                    row->addWidget(textLabel(QStringLiteral("\u2192 ") + column.fkTarget->table
                                                 + QLatin1Char('.') + column.fkTarget->column,
                                             caption2Mono(), KitColors::systemBlue(dark), parent));
                row->addStretch(1);
                return row;
            });
    case 1:
        return sectionWidget(
            QStringLiteral("Indexes"), lists.indexes, dark, parent, [&](const IndexInfo &index) {
                // Primary is tested before unique, so a primary index that is also flagged unique
                // gets the filled key.
                const QString icon = index.primary ? QStringLiteral("key.fill")
                    : index.unique                 ? QStringLiteral("key")
                                                   : QStringLiteral("list.dash");
                return markedRow(symbol(icon, 10, secondary, parent), index.name, 6, parent, dark);
            });
    case 2:
        return sectionWidget(QStringLiteral("Constraints"), lists.constraints, dark, parent,
                             [&](const ConstraintInfo &constraint) {
                                 return markedRow(badge(constraintBadge(constraint.kind),
                                                        caption2Mono(), dark, 0.15, 4, parent),
                                                  constraint.name, 6, parent, dark);
                             });
    default:
        return sectionWidget(QStringLiteral("Triggers"), lists.triggers, dark, parent,
                             [&](const TriggerInfo &trigger) {
                                 return markedRow(
                                     symbol(QStringLiteral("bolt"), 10, secondary, parent),
                                     trigger.name, 6, parent, dark);
                             });
    }
}

// Only the sections whose lists changed are made again: a table's column list can be
// thousands of rows, and its indexes, constraints and triggers each load on their own.
void ExplorerDetail::replaceChangedSections(const RelationLists &lists)
{
    QWidget *content = widget();
    QLayout *pane = content ? content->layout() : nullptr;
    // Compares one list with the snapshot and needs m_builtLists to be set, which storeChanged has
    // checked.
    const auto changed = [&](int which) {
        switch (which) {
        case 0:
            return lists.columns != m_builtLists->columns;
        case 1:
            return lists.indexes != m_builtLists->indexes;
        case 2:
            return lists.constraints != m_builtLists->constraints;
        default:
            return lists.triggers != m_builtLists->triggers;
        }
    };
    for (int which = 0; which < kRelationSections; ++which) {
        QWidget *old = m_sections[size_t(which)];
        // Without a pane layout or one of the old sections there is no place to put a new one. The
        // full rebuild reads the store afresh and sets both the snapshot and the sections, so the
        // work left here is dropped.
        if (!pane || !old) {
            rebuild();
            return;
        }
        if (!changed(which))
            continue;
        QWidget *fresh = makeSection(which, lists, content);
        // The new section takes the old one's place in the layout, so the order of sections holds.
        // replaceWidget gives back the layout item of the old widget, which the caller owns and
        // must delete; the widget itself lives on.
        delete pane->replaceWidget(old, fresh);
        // Children keep the pane's order, which is the order they read in.
        fresh->stackUnder(old);
        // A child added to a parent that is already visible stays hidden until it is shown.
        fresh->show();
        // The old section has left the layout but is still a child at its former place. It is
        // hidden now so that it doesn't overlap the new one until its deletion, which is delayed
        // for the reason given at showPane.
        old->hide();
        old->deleteLater();
        m_sections[size_t(which)] = fresh;
    }
    // Set after the loop, because changed compares against the old snapshot in each round.
    m_builtLists = lists;
}

namespace {

void addFieldRow(QVBoxLayout *fields, const QString &label, const QString &value, bool dark,
                 QWidget *parent)
{
    QHBoxLayout *row = rowLayout(10);
    row->setAlignment(Qt::AlignTop);
    QLabel *name = textLabel(label, caption(), KitColors::secondary(dark), parent);
    // The fixed width puts the values of all field rows in one column. The value gets the
    // remaining width and wraps there, and both texts start at the top, so the label stays beside
    // the first line.
    name->setFixedWidth(80);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(name, 0, Qt::AlignTop);
    QLabel *text = textLabel(value, calloutMono(), KitColors::primary(dark), parent);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    row->addWidget(text, 1, Qt::AlignTop);
    fields->addLayout(row);
}

// Adds title and divider to the pane and returns a layout for the field rows. That layout already
// belongs to the pane, so the caller adds rows to it and must not delete it.
QVBoxLayout *simpleHeader(QVBoxLayout *pane, const QString &icon, const QString &title, bool dark)
{
    QWidget *parent = pane->parentWidget();
    QHBoxLayout *top = header(icon, title, true, dark, parent);
    top->addStretch(1);
    pane->addLayout(top);
    pane->addWidget(new KitDivider(parent));
    auto *fields = new QVBoxLayout;
    fields->setSpacing(8);
    pane->addLayout(fields);
    return fields;
}

} // namespace

void ExplorerDetail::buildRoutine(QVBoxLayout *pane, const RoutineInfo &routine)
{
    const bool dark = KitColors::isDark(this);
    QVBoxLayout *fields = simpleHeader(pane, m_object->iconName(),
                                       routine.schema + QLatin1Char('.') + routine.name, dark);
    addFieldRow(fields, QStringLiteral("Returns"), routine.resultType, dark, pane->parentWidget());
    // A routine without arguments shows a dash, so the row doesn't look as if its value had failed
    // to appear.
    addFieldRow(fields, QStringLiteral("Arguments"),
                routine.arguments.isEmpty() ? QStringLiteral("\u2014") : routine.arguments, dark,
                pane->parentWidget());
}

void ExplorerDetail::buildType(QVBoxLayout *pane, const TypeInfo &type)
{
    const bool dark = KitColors::isDark(this);
    const QString qualified = type.schema + QLatin1Char('.') + type.name;
    QVBoxLayout *fields = simpleHeader(pane, m_object->iconName(), qualified, dark);
    addFieldRow(fields, QStringLiteral("Kind"), typeKindText(type.kind), dark,
                pane->parentWidget());
    // The lookup key is the schema and name joined by a dot, such as "public.mood", and has to
    // match the store's keys exactly. Types without values get no row. If the values arrive later,
    // the connection made in the constructor rebuilds the pane and the row appears.
    const QStringList values
        = m_store ? m_store->enumValuesByQualifiedName().value(qualified) : QStringList();
    if (!values.isEmpty())
        addFieldRow(fields, QStringLiteral("Values"), values.join(QStringLiteral(", ")), dark,
                    pane->parentWidget());
}

void ExplorerDetail::buildExtension(QVBoxLayout *pane, const ExtensionInfo &extension)
{
    const bool dark = KitColors::isDark(this);
    QVBoxLayout *fields
        = simpleHeader(pane, QStringLiteral("puzzlepiece.extension"), extension.id, dark);
    addFieldRow(fields, QStringLiteral("Version"), extension.version, dark, pane->parentWidget());
    addFieldRow(fields, QStringLiteral("Schema"), extension.schema, dark, pane->parentWidget());
}

// The button is added without asking isOpenable, unlike for relations. It hands over the stored
// object, while the label below shows the SQL as savedQueryShownSQL returns it.
void ExplorerDetail::buildSavedQuery(QVBoxLayout *pane, const SavedQuerySummary &summary)
{
    QWidget *parent = pane->parentWidget();
    const bool dark = KitColors::isDark(this);
    QHBoxLayout *top = header(QStringLiteral("bookmark.fill"), summary.name, false, dark, parent);
    // The badge appears only for queries that have a shortcut; the others go straight from the
    // name to the button.
    if (summary.shortcut) {
        QLabel *shortcut = badge(*summary.shortcut, captionMono(), dark, 0.12, 5, parent);
        shortcut->setObjectName(QStringLiteral("ExplorerDetailBadge"));
        top->addWidget(shortcut, 0, Qt::AlignVCenter);
    }
    top->addSpacing(12);
    top->addStretch(1);
    top->addWidget(openButton(QStringLiteral("Run"), parent));
    pane->addLayout(top);
    pane->addWidget(new KitDivider(parent));
    QLabel *sql
        = textLabel(savedQueryShownSQL(summary.sql), calloutMono(), KitColors::primary(dark), parent);
    sql->setObjectName(QStringLiteral("ExplorerDetailSQL"));
    // Keyboard selection is allowed here as well as the mouse, unlike in the field rows.
    sql->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sql->setWordWrap(true);
    sql->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pane->addWidget(sql);
}

void ExplorerDetail::buildBoard(QVBoxLayout *pane, const BoardSummary &summary)
{
    QWidget *parent = pane->parentWidget();
    const bool dark = KitColors::isDark(this);
    QHBoxLayout *top
        = header(QStringLiteral("square.grid.2x2.fill"), summary.name, false, dark, parent);
    // The system font's digits are already of one width.
    const QFont digits = caption();
    // Shows the tiles in use against the capacity: three tiles give "3/15".
    QLabel *count = badge(QStringLiteral("%1/%2").arg(summary.tileNames.size()).arg(kBoardCapacity),
                          digits, dark, 0.12, 5, parent);
    count->setObjectName(QStringLiteral("ExplorerDetailBadge"));
    top->addWidget(count, 0, Qt::AlignVCenter);
    top->addSpacing(12);
    top->addStretch(1);
    top->addWidget(openButton(QStringLiteral("Open"), parent));
    pane->addLayout(top);
    pane->addWidget(new KitDivider(parent));
    if (summary.tileNames.isEmpty()) {
        pane->addWidget(textLabel(QStringLiteral("No tiles yet."), callout(),
                                  KitColors::secondary(dark), parent));
        // Leaving early is fine for the layout, as rebuild adds the closing stretch after this
        // method returns.
        return;
    }
    auto *tiles = new QVBoxLayout;
    tiles->setSpacing(6);
    for (const QString &tile : summary.tileNames) {
        QHBoxLayout *row = markedRow(
            symbol(QStringLiteral("square.grid.2x2"), 10, KitColors::secondary(dark), parent), tile,
            6, parent, dark);
        tiles->addLayout(row);
    }
    pane->addLayout(tiles);
}

} // namespace vantorel
