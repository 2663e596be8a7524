/*
 * Shows the state of a workspace as a row of small labels. Session, connection and read-only flag
 * are gathered into plain inputs, workspaceStatusItems() turns these into a list of items, and the
 * row is built from that list. A change in one of the sources discards the row and builds it again
 * instead of editing widgets in place. Colours are fixed when the widgets are made, so a palette
 * change takes the same path.
 */
#include "WorkspaceStatusBar.h"

#include "core/store/Connection.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantorel {

namespace {

using Item = WorkspaceStatusItem;
using Tint = WorkspaceStatusItem::Tint;

constexpr int kDotSize = 7;

QColor tintColor(Tint tint, bool dark)
{
    switch (tint) {
    case Tint::primary:
        return KitColors::primary(dark);
    case Tint::secondary:
        return KitColors::secondary(dark);
    case Tint::tertiary:
        return KitColors::tertiary(dark);
    case Tint::green:
        return KitColors::systemGreen(dark);
    case Tint::red:
        return KitColors::systemRed(dark);
    case Tint::orange:
        return KitColors::systemOrange(dark);
    }
    // Reached just for a value outside the enumerators handled above.
    return KitColors::primary(dark);
}

// The state's filled circle.
class StateDot : public QWidget
{
public:
    StateDot(QColor color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(kDotSize, kDotSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// WindowText is the role QLabel draws its text with. The label's own palette is copied first, so
// its other roles stay as they were.
QLabel *label(const QString &text, const QFont &font, QColor color, QWidget *parent)
{
    auto *shown = KitText::plainLabel(text, parent);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, color);
    shown->setPalette(palette);
    return shown;
}

} // namespace

// The state must not be null, but the session and the connection may be: their signals are then
// not connected and rebuild() leaves the matching inputs at their defaults.
WorkspaceStatusBar::WorkspaceStatusBar(WorkspaceStatePtr state, Connection *connection,
                                       QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_connection(connection),
      m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("WorkspaceStatusBar"));
    m_row->setContentsMargins(12, 6, 12, 6);
    m_row->setSpacing(14);
    connect(m_state.get(), &WorkspaceState::readOnlyChanged, this, &WorkspaceStatusBar::rebuild);
    if (const DatabaseSessionPtr &session = m_state->session())
        connect(session.get(), &DatabaseSession::stateChanged, this, &WorkspaceStatusBar::rebuild);
    if (m_connection)
        connect(m_connection, &PersistentModel::fieldChanged, this, &WorkspaceStatusBar::rebuild);
    rebuild();
}

// Gives one text per item, not per widget: a dot and its word share a widget yet count as two
// entries, and separators are included.
QStringList WorkspaceStatusBar::shownTexts() const
{
    QStringList texts;
    for (const Item &item : m_items)
        texts.append(item.text);
    return texts;
}

void WorkspaceStatusBar::rebuild()
{
    WorkspaceStatusInputs inputs;
    if (const DatabaseSessionPtr &session = m_state->session())
        inputs.state = session->state();
    if (m_connection) {
        inputs.engine = m_connection->engine();
        inputs.database = m_connection->database();
        inputs.displayAddress = m_connection->displayAddress();
    }
    // The workspace's own flag: the one its session was opened with and enforces.
    inputs.readOnly = m_state->readOnly();
    // Kept as a member because shownTexts() answers from this list and not from the labels.
    m_items = workspaceStatusItems(inputs);

    // takeAt() hands over the layout item, so both it and its widget are deleted here. The closing
    // stretch has no widget, and deleting null does nothing. Immediate deletion works because the
    // signals that lead here come from the workspace, session and connection, not from these
    // widgets.
    while (QLayoutItem *old = m_row->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // The dot and its word stand 6 px apart as one group.
        if (m_items.at(i).kind == Item::Kind::stateDot && i + 1 < m_items.size()) {
            auto *group = new QWidget(this);
            auto *pair = new QHBoxLayout(group);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(6);
            // makeItem() parents its widget to the bar, and adding it to this layout moves it into
            // the group. Deleting the group in the next rebuild therefore deletes both.
            pair->addWidget(makeItem(m_items.at(i)));
            pair->addWidget(makeItem(m_items.at(i + 1)));
            m_row->addWidget(group);
            // Skips the word just placed. With the dot at 0 and the word at 1, i becomes 1 here
            // and 2 by the loop's own step. A dot that ends the list has no partner and is added
            // alone below.
            ++i;
            continue;
        }
        m_row->addWidget(makeItem(m_items.at(i)));
    }
    m_row->addStretch(1);
}

QWidget *WorkspaceStatusBar::makeItem(const Item &item)
{
    const bool dark = KitColors::isDark(this);
    const QColor color = tintColor(item.tint, dark);
    const QFont font = item.monospaced ? KitFonts::monospaced(KitFonts::kCaption)
                                       : KitFonts::system(KitFonts::kCaption);
    switch (item.kind) {
    case Item::Kind::stateDot:
        return new StateDot(color, this);
    case Item::Kind::stateWord:
        // The word has its own medium weight and ignores the item's monospaced flag.
        return label(item.text, KitFonts::system(KitFonts::kCaption, QFont::Medium), color, this);
    case Item::Kind::lock: {
        auto *lock = new QWidget(this);
        auto *row = new QHBoxLayout(lock);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *icon = new QLabel(lock);
        // The symbol is rendered for the bar's current pixel ratio, so that it is sharp on scaled
        // screens.
        icon->setPixmap(
            KitSymbols::tinted(QStringLiteral("lock.fill"), 10, color, devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(label(item.text, font, color, lock));
        return lock;
    }
    case Item::Kind::separator:
    case Item::Kind::text:
        break;
    }
    // Separators and plain texts differ in their item data alone, so both end up as an ordinary
    // label.
    return label(item.text, font, color, this);
}

void WorkspaceStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = KitColors::isDark(this);
    painter.fillRect(rect(), KitColors::withOpacity(palette().color(QPalette::Window), 0.85));
    // The divider over the top edge.
    painter.setPen(KitColors::separator(dark));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

void WorkspaceStatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The dots, labels and lock carry colours chosen for the old palette, and a repaint alone
    // would keep them.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

} // namespace vantorel
