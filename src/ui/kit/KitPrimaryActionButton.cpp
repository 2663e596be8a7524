/*
 * Turns a title and a busy flag into the row of items a StyledButton shows. The setters ignore an
 * unchanged value and otherwise call rebuild(), which replaces the whole list.
 */
#include "KitPrimaryActionButton.h"

namespace vantorel {

KitPrimaryActionButton::KitPrimaryActionButton(const QString &title, bool busy, QWidget *parent)
    : StyledButton(Look::Primary, parent), m_title(title), m_busy(busy)
{
    rebuild();
}

void KitPrimaryActionButton::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    rebuild();
}

void KitPrimaryActionButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    rebuild();
}

void KitPrimaryActionButton::rebuild()
{
    // Items are listed in order, so a spinner comes ahead of the title.
    QList<Item> items;
    if (m_busy)
        items.append({Item::Kind::Spinner, {}, 0, QFont::Normal, 1});
    items.append({Item::Kind::Text, m_title, 15, QFont::DemiBold, 1});
    items.append({Item::Kind::Symbol, QStringLiteral("return"), 12, QFont::DemiBold, 0.55});
    setItems(items, kSpacing);
}

} // namespace vantorel
