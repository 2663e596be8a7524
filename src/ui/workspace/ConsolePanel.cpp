/*
 * Builds the console's widgets once and then lets the model drive them. The model is made from the
 * workspace state; its insert, remove and reset signals all lead to showContent(), which picks the
 * label or the list by the row count. Clear acts on the model alone, and the panel changes only
 * when the model reports back. symbolName() and kindColor() are static, so the row delegate can
 * use them without a panel at hand.
 */
#include "ConsolePanel.h"

#include "ConsoleEntryDelegate.h"
#include "core/workspace/ConsoleListModel.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// The header's thin translucent backing.
class ConsoleHeader : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor base = palette().color(QPalette::Window);
        painter.fillRect(rect(), KitColors::withOpacity(base, 0.8));
    }
};

void setSecondaryColor(QWidget *widget)
{
    QPalette palette = widget->palette();
    // WindowText is the role a QLabel draws its text with; the rest of the palette stays as it
    // was.
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(widget)));
    widget->setPalette(palette);
}

} // namespace

ConsolePanel::ConsolePanel(WorkspaceStatePtr state, QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_model(new ConsoleListModel(m_state, this)),
      m_content(new QStackedWidget(this)),
      m_empty(new QLabel(QStringLiteral("Console is empty."), m_content)),
      m_list(new QListView(m_content))
{
    setObjectName(QStringLiteral("ConsolePanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header connects its button to m_model, so the model has to exist before this call.
    column->addWidget(makeHeader());
    column->addWidget(new KitDivider(this));
    column->addWidget(m_content, 1);

    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(KitFonts::system(KitFonts::kCaption));
    setSecondaryColor(m_empty);

    m_list->setModel(m_model);
    // The list is passed as parent for more than ownership: the delegate looks there for the
    // viewport's width when an option has none.
    m_list->setItemDelegate(new ConsoleEntryDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows wrap their message to the width, so a resize lays them out again.
    m_list->setResizeMode(QListView::Adjust);
    // Rows differ in height, with one or two message lines, so the size of one cannot serve for
    // the others.
    m_list->setUniformItemSizes(false);

    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ConsolePanel::showContent);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ConsolePanel::showContent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ConsolePanel::showContent);
    // The model may hold entries already, and no signal announces those, so the first page is
    // chosen here.
    showContent();
}

QWidget *ConsolePanel::makeHeader()
{
    auto *header = new ConsoleHeader(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    auto *title = new QLabel(QStringLiteral("Console"), header);
    title->setFont(KitFonts::system(KitFonts::kCaption, QFont::Bold));
    setSecondaryColor(title);
    row->addWidget(title);
    row->addStretch(1);

    m_clear = new QToolButton(header);
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setIcon(KitSymbols::icon(QStringLiteral("trash")));
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setAutoRaise(true);
    m_clear->setFont(KitFonts::system(KitFonts::kCaption));
    // Goes straight to the model; the page is not switched here but in showContent(), once the
    // model signals the change.
    connect(m_clear, &QToolButton::clicked, m_model, &ConsoleListModel::clear);
    row->addWidget(m_clear);
    return header;
}

bool ConsolePanel::showsEmptyText() const
{
    return m_content->currentWidget() == m_empty;
}

void ConsolePanel::showContent()
{
    // The cast gives both branches the common type QWidget *, without which the conditional does
    // not compile.
    m_content->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget *>(m_empty)
                                                         : m_list);
}

QString ConsolePanel::symbolName(ConsoleEntry::Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind is left out. The return
    // after the switch serves a value outside the enumerators, which is possible because the
    // delegate casts the kind from an int.
    switch (kind) {
    case ConsoleEntry::Kind::system:
        return QStringLiteral("info.circle");
    case ConsoleEntry::Kind::query:
        return QStringLiteral("play.fill");
    case ConsoleEntry::Kind::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ConsoleEntry::Kind::notice:
        return QStringLiteral("exclamationmark.bubble");
    }
    return {};
}

QColor ConsolePanel::kindColor(ConsoleEntry::Kind kind, bool dark)
{
    switch (kind) {
    case ConsoleEntry::Kind::system:
        return KitColors::secondary(dark);
    case ConsoleEntry::Kind::query:
        return KitColors::systemBlue(dark);
    case ConsoleEntry::Kind::error:
        return KitColors::systemRed(dark);
    case ConsoleEntry::Kind::notice:
        return KitColors::systemOrange(dark);
    }
    // Reached only with a value outside the enumerators, which is then tinted like a system entry.
    return KitColors::secondary(dark);
}

} // namespace vantorel
