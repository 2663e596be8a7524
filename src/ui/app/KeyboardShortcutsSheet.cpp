#include "KeyboardShortcutsSheet.h"

#include "KeyCap.h"
#include "core/platform/UserDefaults.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The scroll area's tinted, rounded backing.
class CardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(
            shape, KitColors::withOpacity(KitColors::secondary(KitColors::isDark(this)), 0.06));
    }
};

QLabel *secondaryLabel(const QString &text, QFont font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    label->setPalette(palette);
    return label;
}

} // namespace

KeyboardShortcutsSheet::KeyboardShortcutsSheet(UserDefaults &defaults, QWidget *parent)
    : QDialog(parent), m_defaults(defaults)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 580);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_count = secondaryLabel(QString(), KitFonts::system(KitFonts::kCaption), this);
    header->addWidget(m_count);
    layout->addLayout(header);

    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Filter…"));
    m_filter->setClearButtonEnabled(true);
    layout->addWidget(m_filter);

    m_content = new QStackedWidget(this);
    auto *card = new CardFrame(m_content);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(440);
    m_columns = new QWidget(scroll);
    m_columns->setAutoFillBackground(false);
    scroll->setWidget(m_columns);
    cardLayout->addWidget(scroll);
    m_content->addWidget(card);

    m_empty = new QWidget(m_content);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    auto *emptyIcon = new QLabel(m_empty);
    emptyIcon->setPixmap(KitSymbols::tinted(QStringLiteral("keyboard"), 40,
                                            KitColors::secondary(KitColors::isDark(this)),
                                            devicePixelRatioF()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto *emptyTitle = new QLabel(QStringLiteral("No matches"), m_empty);
    emptyTitle->setFont(KitFonts::system(KitFonts::kTitle3, QFont::Bold));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto *emptyText = secondaryLabel(QStringLiteral("Try a different search."),
                                     KitFonts::system(KitFonts::kBody), m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    footer->addWidget(m_done);
    layout->addLayout(footer);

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
    m_count->setText(QString::number(totalCount()) + QStringLiteral(" shortcuts"));
    const QList<ShortcutSection> sections = filteredSections();
    m_leftTitles.clear();
    m_rightTitles.clear();
    if (sections.isEmpty()) {
        m_content->setCurrentWidget(m_empty);
        return;
    }
    m_content->setCurrentWidget(m_content->widget(0));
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
        block->addWidget(
            secondaryLabel(section.title.toUpper(), KitFonts::system(9, QFont::DemiBold), column));
        for (const ShortcutItem &item : section.items) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *label = new QLabel(item.label, column);
            label->setFont(KitFonts::system(12));
            label->setWordWrap(true);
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
    stack->addStretch(1);
    return column;
}

} // namespace vantorel
