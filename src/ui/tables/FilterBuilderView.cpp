/*
 * Shows a CompositeFilter as rows of controls and sends edits back through the get and set
 * functions of the config. The view keeps no filter of its own: an edit takes a copy, changes the
 * clause with the matching id and passes the copy to write, which stores it and redraws header,
 * rows and preview from what get returns. Rows are matched to clauses by id, so a row can keep its
 * widgets, focus and caret while its text is typed. Signal handlers hold the id and not the row,
 * because rows come and go. Applying and clearing are reported through optional callbacks.
 */
#include "FilterBuilderView.h"

#include "BarStyle.h"
#include "SegmentedPicker.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/tables/FilterBuilderRules.h"
#include "core/tables/FilterOperatorMenu.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

using namespace FilterBuilderRules;

namespace {

constexpr int kExpandMS = 120;
constexpr int kSmallIcon = 11;

QToolButton *textAndIconButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(KitFonts::system(KitFonts::kCaption + 1));
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    return button;
}

QFont monospacedBody()
{
    return KitFonts::monospaced(KitFonts::kBody);
}

} // namespace

// The widgets of one clause. The struct owns none of them: they are children of widget, so
// dropping a row without calling deleteLater on widget would leave them on screen. where and
// connector take the same place, and fillRow shows one of the two.
struct FilterBuilderView::ClauseRow
{
    QUuid id;
    QWidget *widget = nullptr;
    QLabel *where = nullptr;
    QComboBox *connector = nullptr;
    QComboBox *column = nullptr;
    QComboBox *op = nullptr;
    QWidget *valueHolder = nullptr;
    QToolButton *remove = nullptr;
    // The value editor that is built, one of these or an empty area.
    ValueEditorKind kind = ValueEditorKind::none;
    // The labels the value editor was built for; fillRow compares them to see whether the menu is
    // out of date.
    QStringList enumLabels;
    // The widget in valueHolder, whatever its kind. At most one of the three pointers below is
    // set, and it then points to this same widget.
    QWidget *editor = nullptr;
    QLineEdit *field = nullptr;
    QComboBox *enumMenu = nullptr;
    SegmentedPicker *segments = nullptr;
    // What the operator menu lists now. It starts empty, so the first fillRow with a list that is
    // not empty fills the menu.
    QList<FilterOperator> operators;
};

// m_expanded reads m_config because the parameter has been moved from by then, so m_config has to
// be declared before m_expanded in the class.
FilterBuilderView::FilterBuilderView(Config config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_expanded(m_config.expanded)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildHeader(stack);
    buildBody(stack);
    m_body->setVisible(m_expanded);

    // The notification reaches each view that exists, so openAndFocus checks isActive before it
    // does anything.
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == WorkspaceNotification::workspaceToggleFilters)
                    openAndFocus();
            });
    refreshColors();
    refresh();
}

// Defaulted here because m_rows holds unique pointers to ClauseRow, which is a complete type only
// in this file.
FilterBuilderView::~FilterBuilderView() = default;

void FilterBuilderView::buildHeader(QVBoxLayout *stack)
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    m_disclosure = new QToolButton(header);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setFixedWidth(16);
    m_disclosure->setIconSize(QSize(9, 9));
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded, true); });
    row->addWidget(m_disclosure);

    m_filterSymbol = new QLabel(header);
    row->addWidget(m_filterSymbol);

    m_status = new QLabel(header);
    m_status->setTextFormat(Qt::PlainText);
    row->addWidget(m_status);
    row->addStretch(1);

    m_add = textAndIconButton(QStringLiteral("Add"), header);
    // The panel opens even when addClause adds nothing, for instance without a dialect.
    connect(m_add, &QToolButton::clicked, this, [this] {
        addClause();
        setExpanded(true);
    });
    row->addWidget(m_add);

    m_apply = new QPushButton(QStringLiteral("Apply"), header);
    m_apply->setFont(KitFonts::system(KitFonts::kCaption + 1, QFont::Bold));
    m_apply->setIconSize(QSize(kSmallIcon - 2, kSmallIcon - 2));
    // Inside a dialog an auto-default button is pressed by Return. The value fields call apply for
    // that key themselves, so it could run twice.
    m_apply->setAutoDefault(false);
    m_apply->setToolTip(QStringLiteral("Apply (Ctrl+Return)"));
    connect(m_apply, &QPushButton::clicked, this, &FilterBuilderView::apply);
    row->addWidget(m_apply);
    // The default context makes the keys work anywhere in the window, not just in this view;
    // refreshHeader turns the shortcut on and off.
    m_applyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(m_applyShortcut, &QShortcut::activated, this, &FilterBuilderView::apply);

    m_clearAll = textAndIconButton(QStringLiteral("Clear all"), header);
    connect(m_clearAll, &QToolButton::clicked, this, &FilterBuilderView::clearAll);
    row->addWidget(m_clearAll);

    stack->addWidget(header);
}

void FilterBuilderView::buildBody(QVBoxLayout *stack)
{
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KitDivider(m_body));

    auto *list = new QWidget(m_body);
    m_clauseList = new QVBoxLayout(list);
    m_clauseList->setContentsMargins(10, 10, 10, 10);
    m_clauseList->setSpacing(6);
    m_clauseList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_emptyHint = new QLabel(QStringLiteral("Click + Add to create a filter."), list);
    m_emptyHint->setFont(KitFonts::system(KitFonts::kCaption + 1));
    // The hint shares its layout with the rows; refreshRows inserts them from index 0, so the hint
    // stays behind them.
    m_clauseList->addWidget(m_emptyHint);
    column->addWidget(list);
    column->addWidget(new KitDivider(m_body));

    auto *preview = new QWidget(m_body);
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(12, 4, 12, 4);
    previewRow->setSpacing(8);
    m_previewSymbol = new QLabel(preview);
    previewRow->addWidget(m_previewSymbol, 0, Qt::AlignTop);
    m_preview = new QLabel(preview);
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setFont(KitFonts::monospaced(KitFonts::kCaption + 1));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setWordWrap(true);
    // Three lines and two spare pixels; elidePreview shortens the text to the same three lines, so
    // the two numbers have to change together.
    m_preview->setMaximumHeight(QFontMetrics(m_preview->font()).lineSpacing() * 3 + 2);
    previewRow->addWidget(m_preview, 1, Qt::AlignTop);
    column->addWidget(preview);
    stack->addWidget(m_body);
}

// The filter is fetched once, so the three parts show the same state. Without a get function they
// show an empty filter.
void FilterBuilderView::refresh()
{
    const CompositeFilter filter = m_config.filter.get ? m_config.filter.get() : CompositeFilter();
    refreshHeader(filter);
    refreshRows(filter);
    refreshPreview(filter);
}

// An equal list returns early, which keeps the rows and the caret of a field being edited.
void FilterBuilderView::setColumns(const QList<ColumnInfo> &columns)
{
    if (columns == m_config.columns)
        return;
    m_config.columns = columns;
    // Every column menu lists the columns; build the rows anew.
    for (auto &row : m_rows)
        row->widget->deleteLater();
    // With the list empty, refreshRows finds nothing to reuse and makes a new row for each clause.
    m_rows.clear();
    refresh();
}

void FilterBuilderView::refreshHeader(const CompositeFilter &filter)
{
    const qsizetype count = filter.clauses.size();
    const bool dark = KitColors::isDark(this);
    if (count > 0) {
        m_status->setText(QStringLiteral("Filters \u00B7 %1 active").arg(count));
        m_status->setFont(KitFonts::system(KitFonts::kCaption + 1, QFont::Bold));
        BarStyle::setTextColor(m_status, KitColors::primary(dark));
    } else {
        m_status->setText(QStringLiteral("No filters"));
        m_status->setFont(KitFonts::system(KitFonts::kCaption + 1));
        BarStyle::setTextColor(m_status, KitColors::secondary(dark));
    }
    m_add->setEnabled(!m_config.columns.isEmpty());
    m_apply->setVisible(count > 0);
    m_clearAll->setVisible(count > 0);
    // The shortcut belongs to the view, so hiding the Apply button does not stop it; it has to be
    // disabled separately.
    m_applyShortcut->setEnabled(count > 0);
    m_disclosure->setIcon(BarStyle::symbol(m_expanded ? QStringLiteral("chevron.down")
                                                      : QStringLiteral("chevron.right"),
                                           9, KitColors::secondary(dark)));
}

void FilterBuilderView::refreshPreview(const CompositeFilter &filter)
{
    const QString text = m_config.dialect
        ? filter.whereClause(m_config.columns, *m_config.dialect).text
        : QString();
    // The full text is kept because elidePreview starts from it again at each new width; a
    // shortened text could not grow back.
    m_previewText = text.isEmpty() ? QStringLiteral("\u2014") : text;
    // At most three lines, shortened in the middle.
    elidePreview();
    m_preview->setToolTip(KitText::toolTip(m_previewText));
}

void FilterBuilderView::elidePreview()
{
    // Before the first layout the label has no width to shorten to.
    const QFontMetrics metrics(m_preview->font());
    // elidedText measures one single line, so the room is three label widths, less six characters
    // because wrapped lines do not fill up to the edge. With a width of 300 and 7 pixels a
    // character that is 900 - 42 = 858, above the limit of 70, so the text is shortened to 858
    // pixels. A width of 30 gives 48, and the text is set whole.
    const int room = m_preview->width() * 3 - metrics.averageCharWidth() * 6;
    m_preview->setText(room > metrics.averageCharWidth() * 10
                           ? metrics.elidedText(m_previewText, Qt::ElideMiddle, room)
                           : m_previewText);
}

void FilterBuilderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elidePreview();
}

// Walks the clauses in order and moves the row with the same id from m_rows to kept, or makes one.
// What is left in m_rows then belongs to no clause. With rows A, B, C and clauses C, A, kept
// becomes C, A and B is removed.
void FilterBuilderView::refreshRows(const CompositeFilter &filter)
{
    std::vector<std::unique_ptr<ClauseRow>> kept;
    for (qsizetype i = 0; i < filter.clauses.size(); ++i) {
        const FilterClause &clause = filter.clauses.at(i);
        std::unique_ptr<ClauseRow> row;
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
            if ((*it)->id == clause.id) {
                row = std::move(*it);
                // The erase makes the iterator invalid, so the loop has to end here.
                m_rows.erase(it);
                break;
            }
        }
        if (!row)
            row = makeRow(clause, i == 0);
        fillRow(*row, clause, i == 0);
        kept.push_back(std::move(row));
    }
    // Rows of clauses that are gone; a remove button may be the sender still running.
    for (auto &gone : m_rows) {
        // deleteLater waits for the event loop; hiding takes the row out of view at once.
        gone->widget->hide();
        gone->widget->deleteLater();
    }
    // Up to this point the reused rows are missing from m_rows and rowFor does not find them, so
    // nothing called from the loop above may look up a row by id.
    m_rows = std::move(kept);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Taking each widget out and putting it back at its index gives the layout the order of
        // the clauses, also for rows that were reused.
        m_clauseList->removeWidget(m_rows.at(i)->widget);
        m_clauseList->insertWidget(int(i), m_rows.at(i)->widget);
    }
    m_emptyHint->setVisible(m_rows.empty());
}

// Builds the widgets of a row and connects them, but selects nothing in the menus; refreshRows
// calls fillRow straight afterwards for that. The row is not in m_rows yet while this runs.
std::unique_ptr<FilterBuilderView::ClauseRow> FilterBuilderView::makeRow(const FilterClause &clause,
                                                                         bool first)
{
    auto row = std::make_unique<ClauseRow>();
    row->id = clause.id;
    const QUuid id = clause.id;
    row->widget = new QWidget(m_clauseList->parentWidget());
    auto *layout = new QHBoxLayout(row->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    row->where = new QLabel(QStringLiteral("WHERE"), row->widget);
    QFont whereFont = KitFonts::monospaced(KitFonts::kCaption + 1);
    whereFont.setBold(true);
    row->where->setFont(whereFont);
    row->where->setFixedWidth(60);
    BarStyle::setTextColor(row->where, KitColors::secondary(KitColors::isDark(this)));
    layout->addWidget(row->where);

    row->connector = new QComboBox(row->widget);
    // The item data holds the enum value, so fillRow finds an entry by value and does not depend
    // on the order of the items.
    row->connector->addItem(rawValue(FilterConnector::and_), int(FilterConnector::and_));
    row->connector->addItem(rawValue(FilterConnector::or_), int(FilterConnector::or_));
    row->connector->setFixedWidth(70);
    // activated comes from a choice by the user and not from setCurrentIndex, so filling the row
    // does not come back as an edit. The menu is looked up by id when that happens, since a
    // captured row could be gone.
    connect(row->connector, &QComboBox::activated, this, [this, id](int index) {
        const auto connector = FilterConnector(connectorMenu(id)->itemData(index).toInt());
        editClause(id, [connector](FilterClause &c) { c.connector = connector; });
    });
    layout->addWidget(row->connector);

    row->column = new QComboBox(row->widget);
    row->column->setMinimumWidth(140);
    row->column->setMaximumWidth(220);
    // Index 0 is the entry for any column, 1 the separator, 2 the heading, and the columns start
    // at 3. The entries to choose carry the token or the column name as data, which both the
    // handler and fillRow work with.
    row->column->addItem(QStringLiteral("Any column"), m_config.anyToken);
    QFont italic = row->column->font();
    italic.setItalic(true);
    row->column->setItemData(0, italic, Qt::FontRole);
    row->column->insertSeparator(1);
    row->column->addItem(QStringLiteral("Columns"));
    // The separator counts as an item, so the heading is item 2. Without flags it can be neither
    // selected nor chosen.
    if (auto *model = qobject_cast<QStandardItemModel *>(row->column->model()))
        model->item(2)->setFlags(Qt::NoItemFlags);
    for (const ColumnInfo &column : m_config.columns)
        row->column->addItem(column.name, column.name);
    connect(row->column, &QComboBox::activated, this, [this, id](int index) {
        // selectColumn below takes the dialect by dereferencing it, so without one the choice is
        // dropped.
        if (!m_config.dialect)
            return;
        const QString selection = columnMenu(id)->itemData(index).toString();
        editClause(id, [this, selection](FilterClause &c) {
            selectColumn(c, selection, m_config.anyToken, m_config.columns, *m_config.dialect);
        });
    });
    layout->addWidget(row->column);

    row->op = new QComboBox(row->widget);
    row->op->setMinimumWidth(110);
    row->op->setMaximumWidth(160);
    connect(row->op, &QComboBox::activated, this, [this, id](int index) {
        const auto op = FilterOperator(operatorMenu(id)->itemData(index).toInt());
        editClause(id, [op](FilterClause &c) { c.op = op; });
    });
    layout->addWidget(row->op);

    row->valueHolder = new QWidget(row->widget);
    auto *holder = new QHBoxLayout(row->valueHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row->valueHolder, 1);

    row->remove = new QToolButton(row->widget);
    row->remove->setAutoRaise(true);
    row->remove->setToolTip(QStringLiteral("Remove filter"));
    row->remove->setIconSize(QSize(13, 13));
    row->remove->setIcon(BarStyle::symbol(QStringLiteral("xmark.circle.fill"), 13,
                                          KitColors::secondary(KitColors::isDark(this))));
    connect(row->remove, &QToolButton::clicked, this, [this, id] { removeClause(id); });
    layout->addWidget(row->remove);

    // buildValueEditor reads kind and enumLabels from the row, so they are set first. fillRow then
    // finds them unchanged and does not build the editor a second time.
    row->kind = valueEditorKind(clause, m_config.columns, m_config.enumValuesByQualifiedName);
    row->enumLabels = enumMenuLabels(clause, m_config.columns, m_config.enumValuesByQualifiedName);
    buildValueEditor(*row, clause);
    Q_UNUSED(first);
    return row;
}

// Replaces the widget in valueHolder with one for row.kind. The caller has to set kind and
// enumLabels before; the current value is put in here for text fields and by fillRow for the menu
// and the segments.
void FilterBuilderView::buildValueEditor(ClauseRow &row, const FilterClause &clause)
{
    if (row.editor) {
        // The old editor may be the widget whose signal led here, so it is hidden now and deleted
        // once the event loop runs.
        row.editor->hide();
        row.editor->deleteLater();
    }
    // All four are cleared because the switch sets only those of the new kind. A field pointer
    // left over from a text editor would make fillRow write into a widget about to be deleted.
    row.editor = nullptr;
    row.field = nullptr;
    row.enumMenu = nullptr;
    row.segments = nullptr;
    const QUuid id = row.id;
    switch (row.kind) {
    case ValueEditorKind::none: {
        // An empty widget holds the place, so the next change of kind has an editor to remove as
        // with the other kinds.
        row.editor = new QWidget(row.valueHolder);
        row.editor->setFixedHeight(22);
        break;
    }
    case ValueEditorKind::enumMenu: {
        row.enumMenu = new QComboBox(row.valueHolder);
        for (const QString &label : row.enumLabels)
            row.enumMenu->addItem(label, label);
        connect(row.enumMenu, &QComboBox::activated, this, [this, id](int index) {
            const QString label = enumMenu(id)->itemData(index).toString();
            editClause(id, [label](FilterClause &c) { c.value = label; });
        });
        row.editor = row.enumMenu;
        break;
    }
    case ValueEditorKind::boolSegments: {
        row.segments = new SegmentedPicker({QStringLiteral("true"), QStringLiteral("false")},
                                           row.valueHolder);
        connect(row.segments, &SegmentedPicker::picked, this, [this, id](int index) {
            // Index 0 means true and index 1 false; fillRow maps the value back the same way, so
            // the two places must agree.
            const QString value = index == 0 ? QStringLiteral("true") : QStringLiteral("false");
            editClause(id, [value](FilterClause &c) { c.value = value; });
        });
        row.editor = row.segments;
        break;
    }
    // These three kinds differ only in their placeholder. A change from one to another still
    // builds a new field, because fillRow compares the kind.
    case ValueEditorKind::searchText:
    case ValueEditorKind::listText:
    case ValueEditorKind::text: {
        row.field = new QLineEdit(row.valueHolder);
        row.field->setFont(monospacedBody());
        row.field->setPlaceholderText(
            row.kind == ValueEditorKind::searchText     ? QStringLiteral("search all columns\u2026")
                : row.kind == ValueEditorKind::listText ? QStringLiteral("value1, value2, \u2026")
                                                        : QStringLiteral("value"));
        row.field->setText(clause.value);
        // The filter lets eventFilter record which clause has the focus.
        row.field->installEventFilter(this);
        // textEdited is sent for typing and not for setText, so the text that fillRow sets does
        // not start another edit.
        connect(row.field, &QLineEdit::textEdited, this, [this, id](const QString &text) {
            editClause(id, [text](FilterClause &c) { c.value = text; });
        });
        connect(row.field, &QLineEdit::returnPressed, this, &FilterBuilderView::apply);
        row.editor = row.field;
        break;
    }
    }
    auto *holder = static_cast<QHBoxLayout *>(row.valueHolder->layout());
    // The segments keep their own width at the left; the other editors stretch over the holder.
    if (row.segments)
        holder->addWidget(row.editor, 0, Qt::AlignLeft | Qt::AlignVCenter);
    else
        holder->addWidget(row.editor, 1);
    // When the clause last focused gets a new text field, for example after setColumns, the focus
    // goes to that field.
    if (row.field && m_focusedClause == id)
        row.field->setFocus();
}

// Brings an existing row in line with its clause. It runs after each edit, also for the row the
// user is working in, so the larger changes are made only where something differs.
void FilterBuilderView::fillRow(ClauseRow &row, const FilterClause &clause, bool first)
{
    row.where->setVisible(first);
    row.connector->setVisible(!first);
    {
        const QSignalBlocker blocker(row.connector);
        row.connector->setCurrentIndex(row.connector->findData(int(clause.connector)));
    }
    {
        const QSignalBlocker blocker(row.column);
        row.column->setCurrentIndex(
            row.column->findData(columnSelection(clause, m_config.anyToken)));
    }
    // Without a dialect there are no rules to ask, so the menu offers just the equal operator.
    const QList<FilterOperator> operators = m_config.dialect
        ? rowOperators(clause, m_config.columns, *m_config.dialect)
        : QList<FilterOperator> {FilterOperator::equal};
    {
        const QSignalBlocker blocker(row.op);
        // The menu is filled again only for a different list. clear also drops the selection,
        // which is why the current index is set after this block in either case.
        if (operators != row.operators) {
            row.op->clear();
            for (FilterOperator op : operators)
                row.op->addItem(rawValue(op), int(op));
            row.operators = operators;
        }
        const FilterOperator shown = m_config.dialect
            ? shownOperator(clause, m_config.columns, *m_config.dialect)
            : FilterOperator::equal;
        // The menu shows what shownOperator returns, and the clause itself is not changed here. An
        // operator that is not in the list gives index -1, which selects nothing.
        row.op->setCurrentIndex(row.op->findData(int(shown)));
    }

    const ValueEditorKind kind
        = valueEditorKind(clause, m_config.columns, m_config.enumValuesByQualifiedName);
    const QStringList labels
        = enumMenuLabels(clause, m_config.columns, m_config.enumValuesByQualifiedName);
    // A choice of column or operator can call for another kind of editor, and an enum menu can get
    // other labels; both need a new widget.
    if (kind != row.kind || labels != row.enumLabels) {
        row.kind = kind;
        row.enumLabels = labels;
        buildValueEditor(row, clause);
    }
    // After typing, the clause already holds the text of the field. Setting it again would move
    // the caret to the end, so it is set only when the value came from elsewhere.
    if (row.field && row.field->text() != clause.value)
        row.field->setText(clause.value);
    if (row.enumMenu) {
        const QSignalBlocker blocker(row.enumMenu);
        // A value that is not among the labels gives -1 and leaves the menu without a selection;
        // the clause keeps its value.
        row.enumMenu->setCurrentIndex(row.enumMenu->findData(clause.value));
    }
    if (row.segments) {
        // A value other than the exact texts "true" and "false", the empty one included, passes
        // -1.
        row.segments->setCurrentIndex(clause.value == QLatin1String("true")        ? 0
                                          : clause.value == QLatin1String("false") ? 1
                                                                                   : -1);
    }
}

// Returns null for an id without a row, and the lookups below hand that null on to their callers.
FilterBuilderView::ClauseRow *FilterBuilderView::rowFor(const QUuid &id) const
{
    for (const auto &row : m_rows) {
        if (row->id == id)
            return row.get();
    }
    return nullptr;
}

QWidget *FilterBuilderView::rowWidget(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->widget : nullptr;
}

QComboBox *FilterBuilderView::connectorMenu(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->connector : nullptr;
}

QComboBox *FilterBuilderView::columnMenu(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->column : nullptr;
}

QComboBox *FilterBuilderView::operatorMenu(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->op : nullptr;
}

// Null also when the clause is edited by a menu or by segments, or takes no value. The two lookups
// after this one do the same for their kinds.
QLineEdit *FilterBuilderView::valueField(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->field : nullptr;
}

QComboBox *FilterBuilderView::enumMenu(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->enumMenu : nullptr;
}

SegmentedPicker *FilterBuilderView::boolSegments(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->segments : nullptr;
}

QToolButton *FilterBuilderView::removeButton(const QUuid &id) const
{
    const ClauseRow *row = rowFor(id);
    return row ? row->remove : nullptr;
}

// Changes one clause in a copy of the filter and writes the copy back. An id that is no longer in
// the filter changes nothing and causes no refresh. Both get and set must be present, as neither
// is checked here.
void FilterBuilderView::editClause(const QUuid &id,
                                   const std::function<void(FilterClause &)> &change)
{
    CompositeFilter filter = m_config.filter.get();
    for (FilterClause &clause : filter.clauses) {
        if (clause.id == id) {
            change(clause);
            write(filter);
            return;
        }
    }
}

// The edits made in this view end here. The new filter is stored before refresh, which asks get
// again and would otherwise draw the old state.
void FilterBuilderView::write(const CompositeFilter &filter)
{
    m_config.filter.set(filter);
    refresh();
}

void FilterBuilderView::addClause()
{
    if (!m_config.dialect)
        return;
    const std::optional<FilterClause> clause = newClause(m_config.columns, *m_config.dialect);
    // newClause may have nothing to offer for these columns; the filter is then left as it is.
    if (!clause)
        return;
    CompositeFilter filter = m_config.filter.get();
    filter.clauses.append(*clause);
    write(filter);
}

void FilterBuilderView::removeClause(const QUuid &id)
{
    CompositeFilter filter = m_config.filter.get();
    const qsizetype before = filter.clauses.size();
    filter.clauses.removeIf([&id](const FilterClause &c) { return c.id == id; });
    // An unknown id removes nothing, so there is no write, and onClear is not called for a filter
    // that was empty before.
    if (filter.clauses.size() == before)
        return;
    write(filter);
    // Removing the last clause counts as clearing. The write comes first, so onClear already finds
    // the empty filter.
    if (filter.clauses.isEmpty() && m_config.onClear)
        m_config.onClear();
}

// Stores an empty filter, which removes the rows through refresh, and then reports it. Unlike
// removeClause it calls onClear even if there was nothing to remove.
void FilterBuilderView::clearAll()
{
    write(CompositeFilter());
    if (m_config.onClear)
        m_config.onClear();
}

void FilterBuilderView::apply()
{
    if (m_config.onApply)
        m_config.onApply();
}

// Opens the panel if needed and puts the caret in the first clause, adding one over any column
// when the filter is empty so that there is something to type in.
void FilterBuilderView::openAndFocus()
{
    if (!m_config.isActive)
        return;
    if (!m_expanded)
        setExpanded(true, true);
    CompositeFilter filter = m_config.filter.get();
    if (filter.clauses.isEmpty()) {
        filter.clauses.append(newAnyColumnClause(m_config.columns));
        write(filter);
    }
    // The list has at least one clause by now. The id is copied because the local filter is gone
    // when the timer fires; with this as its context, the timer does not fire after the view is
    // destroyed.
    const QUuid target = filter.clauses.first().id;
    // The rows exist once this handler has returned.
    QTimer::singleShot(0, this, [this, target] { setFocusedClause(target); });
}

// An empty id just forgets the clause and takes the focus from no widget. The id of a clause
// without a text field is still remembered, and buildValueEditor focuses the field if one is built
// later.
void FilterBuilderView::setFocusedClause(const std::optional<QUuid> &id)
{
    m_focusedClause = id;
    if (!id)
        return;
    if (QLineEdit *field = valueField(*id))
        field->setFocus(Qt::OtherFocusReason);
}

void FilterBuilderView::setExpanded(bool expanded, bool animated)
{
    // stop does not send finished, so the handler of an interrupted animation cannot show or hide
    // the body against the new state.
    if (m_animation)
        m_animation->stop();
    m_expanded = expanded;
    // The arrow is chosen from m_expanded, so that is set first.
    refreshHeader(m_config.filter.get ? m_config.filter.get() : CompositeFilter());
    if (!animated || !isVisible()) {
        // An animation that was stopped may have left the height limited part of the way; lifting
        // the limit gives the body its full height.
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setVisible(expanded);
        return;
    }
    const int full = m_body->sizeHint().height();
    auto *animation = new QPropertyAnimation(m_body, "maximumHeight", this);
    animation->setDuration(kExpandMS);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Opening runs from 0 to the height the content asks for, say 180, and closing from the
    // present height down to 0.
    animation->setStartValue(expanded ? 0 : m_body->height());
    animation->setEndValue(expanded ? full : 0);
    connect(animation, &QPropertyAnimation::finished, this, [this, expanded] {
        // With the limit gone, the open body can grow when clauses are added. On closing, the body
        // is hidden only now, after it has shrunk.
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setVisible(expanded);
    });
    // Needed in both directions: a hidden body would open unseen, and a closing one has to stay
    // visible until the end.
    m_body->setVisible(true);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The symbols are pictures drawn for one colour and one pixel ratio, so they have to be made again
// when the palette changes.
void FilterBuilderView::refreshColors()
{
    const bool dark = KitColors::isDark(this);
    m_filterSymbol->setPixmap(
        KitSymbols::tinted(QStringLiteral("line.3.horizontal.decrease.circle"), 13,
                           KitColors::accent(dark), devicePixelRatioF()));
    m_previewSymbol->setPixmap(KitSymbols::tinted(QStringLiteral("curlybraces"), 11,
                                                  KitColors::tertiary(dark), devicePixelRatioF()));
    m_add->setIcon(BarStyle::symbol(QStringLiteral("plus"), kSmallIcon, KitColors::primary(dark)));
    m_apply->setIcon(
        BarStyle::symbol(QStringLiteral("play.fill"), kSmallIcon - 2, QColor(Qt::white)));
    m_clearAll->setIcon(
        BarStyle::symbol(QStringLiteral("xmark.circle"), kSmallIcon, KitColors::primary(dark)));
    BarStyle::setTextColor(m_emptyHint, KitColors::secondary(dark));
    BarStyle::setTextColor(m_preview, KitColors::secondary(dark));
    QPalette prominent = m_apply->palette();
    prominent.setColor(QPalette::Button, KitColors::accent(dark));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_apply->setPalette(prominent);
}

void FilterBuilderView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refreshColors();
        // The colours of the status text and the arrow are set in refreshHeader, because they
        // depend on the filter and the expanded state as well. refreshColors sets palettes on
        // child widgets only, so it does not send this view another palette change.
        refreshHeader(m_config.filter.get ? m_config.filter.get() : CompositeFilter());
    }
}

void FilterBuilderView::paintEvent(QPaintEvent *)
{
    BarStyle::paint(this, false);
}

// Keeps m_focusedClause in step with the value fields and lets the event go on. A field that has
// been replaced matches no row and is ignored.
bool FilterBuilderView::eventFilter(QObject *watched, QEvent *event)
{
    const bool in = event->type() == QEvent::FocusIn;
    if (in || event->type() == QEvent::FocusOut) {
        for (const auto &row : m_rows) {
            if (row->field != watched)
                continue;
            if (in)
                m_focusedClause = row->id;
            else if (m_focusedClause == row->id)
                m_focusedClause.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
