#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace vantorel {

// One titled value of a drop-down selector; its identity is the value.
struct KitOption
{
    QString title;
    QVariant value;

    // The title of the first option holding the selection; empty when none does.
    static QString currentTitle(const QList<KitOption> &options, const QVariant &selection);
    // Rows of the open list are at least this wide.
    static int rowMinimumWidth(std::optional<int> width);
    // The action row needs both a title and an action; an icon alone shows nothing.
    static bool showsActionRow(const std::optional<QString> &actionTitle, bool hasAction);
};

} // namespace vantorel
