/*
 * Builds a dialog that lists shortcuts under section titles in two columns and narrows them as the
 * user types. The constructor makes the lasting parts once (header, filter field, a stack of two
 * pages, footer) and ends with rebuild(), which fills them. A change of the filter text runs
 * rebuild() again: it reads the catalogue from the user defaults, filters it, and either shows the
 * empty page or remakes both columns.
 */
#include "KeyboardShortcutsSheet.h"

#include "KeyCap.h"
#include "core/platform/UserDefaults.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

KeyboardShortcutsSheet::KeyboardShortcutsSheet(UserDefaults &defaults, QWidget *parent)
    : QDialog(parent), m_defaults(defaults)
{
    QVBoxLayout *layout
        = kitSheetColumn(*this, QStringLiteral("Keyboard Shortcuts"), {720, 580}, 12);

    m_count = kitSheetCount(this);
    layout->addLayout(kitSheetHeader(QStringLiteral("Keyboard Shortcuts"), m_count, this));

    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Filter…"));
    m_filter->setClearButtonEnabled(true);
    layout->addWidget(m_filter);

    m_content = new QStackedWidget(this);
    m_columns = new QWidget;
    // The scrolling card must be added first: rebuild() selects it as widget(0).
    m_content->addWidget(kitScrollingCard(m_columns, 440, m_content));
    auto *empty = new KitEmptyState(QStringLiteral("keyboard"), m_content);
    empty->setTexts(QStringLiteral("No matches"), QStringLiteral("Try a different search."));
    m_empty = empty;
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    m_done = kitDoneFooter(layout, this);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_filter, &QLineEdit::textChanged, this, &KeyboardShortcutsSheet::rebuild);
    rebuild();
}

QString KeyboardShortcutsSheet::search() const
{
    return m_filter->text();
}

void KeyboardShortcutsSheet::setSearch(const QString &text)
{
    // Filtering follows from the field's textChanged signal, which QLineEdit emits only on a real
    // change, so setting the same text again rebuilds nothing.
    m_filter->setText(text);
}

QList<ShortcutSection> KeyboardShortcutsSheet::filteredSections() const
{
    return filterShortcutSections(shortcutCatalogue(m_defaults), search());
}

int KeyboardShortcutsSheet::totalCount() const
{
    return shortcutItemCount(shortcutCatalogue(m_defaults));
}

bool KeyboardShortcutsSheet::showsEmptyState() const
{
    return m_content->currentWidget() == m_empty;
}

void KeyboardShortcutsSheet::rebuild()
{
    // Counts the whole catalogue, not the matches, so typing in the filter does not change the
    // number.
    m_count->setText(QString::number(totalCount()) + QStringLiteral(" shortcuts"));
    const QList<ShortcutSection> sections = filteredSections();
    m_leftTitles.clear();
    m_rightTitles.clear();
    if (sections.isEmpty()) {
        m_content->setCurrentWidget(m_empty);
        return;
    }
    m_content->setCurrentWidget(m_content->widget(0));
    // A widget that has a layout does not take a second one, so the old one goes first. Deleting
    // it leaves the column widgets, which belong to m_columns. Only direct children are listed,
    // because deleting a column also destroys its labels and key caps, and a deeper list would
    // then hold dangling pointers.
    delete m_columns->layout();
    qDeleteAll(m_columns->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const auto [left, right] = splitShortcutColumns(sections);
    for (const ShortcutSection &section : left)
        m_leftTitles.append(section.title);
    for (const ShortcutSection &section : right)
        m_rightTitles.append(section.title);
    auto *row = new QHBoxLayout(m_columns);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(28);
    row->addWidget(buildColumn(left), 1, Qt::AlignTop);
    row->addWidget(buildColumn(right), 1, Qt::AlignTop);
}

QWidget *KeyboardShortcutsSheet::buildColumn(const QList<ShortcutSection> &sections)
{
    auto *column = new QWidget(m_columns);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    for (const ShortcutSection &section : sections) {
        auto *block = new QVBoxLayout;
        block->setSpacing(7);
        block->addWidget(kitSecondaryLabel(section.title.toUpper(),
                                           KitFonts::system(9, QFont::DemiBold), column));
        for (const ShortcutItem &item : section.items) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *label = new QLabel(item.label, column);
            label->setFont(KitFonts::system(12));
            label->setWordWrap(true);
            // The label takes the spare width and wraps within it, which pushes the key caps to
            // the right edge.
            line->addWidget(label, 1);
            line->addSpacing(12);
            auto *caps = new QHBoxLayout;
            caps->setSpacing(3);
            for (const QString &key : item.keys)
                caps->addWidget(new KeyCap(key, column));
            line->addLayout(caps);
            block->addLayout(line);
        }
        stack->addLayout(block);
    }
    // The closing stretch takes up spare height, so the sections stay packed at the top.
    stack->addStretch(1);
    return column;
}

} // namespace vantorel
