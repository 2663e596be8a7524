/*
 * Checks, places and stores what the group sheet edits. save changes the objects in memory first
 * and then saves the context, so a failed save has to undo those changes by hand before the error
 * goes on.
 */
#include "GroupEditing.h"

#include "core/platform/BlankText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContext.h"

namespace vantorel::GroupEditing {

bool canSave(const QString &name)
{
    return !trimmedOfSpacesAndTabs(name).isEmpty();
}

qint64 nextSortOrder(const QList<ConnectionGroup *> &groups)
{
    if (groups.isEmpty())
        return 0;
    // Starts from a real group rather than 0, so negative orders count too: -3 and -1 give 0,
    // while 0, 2 and 2 give 3.
    qint64 highest = groups.first()->sortOrder();
    for (const ConnectionGroup *group : groups)
        highest = std::max(highest, group->sortOrder());
    return highest + 1;
}

ConnectionGroup *save(ModelContext &context, const GroupEditMode &mode, const QString &name,
                      const QList<ConnectionGroup *> &groups)
{
    const QString trimmed = trimmedOfSpacesAndTabs(name);
    if (trimmed.isEmpty())
        return nullptr;
    if (mode.kind == GroupEditMode::Kind::rename) {
        const QString oldName = mode.group->name();
        mode.group->setName(trimmed);
        try {
            context.save();
        } catch (...) {
            mode.group->setName(oldName);
            throw;
        }
        return nullptr;
    }
    auto *group = new ConnectionGroup(trimmed, nextSortOrder(groups));
    context.insert(group);
    ConnectionGroup *formerGroup = mode.assign ? mode.assign->group() : nullptr;
    if (mode.assign)
        mode.assign->setGroup(group);
    try {
        context.save();
    } catch (...) {
        // The connection goes back to its former group before the new group is removed, so it does
        // not point at a removed group.
        if (mode.assign)
            mode.assign->setGroup(formerGroup);
        context.remove(group);
        throw;
    }
    return group;
}

} // namespace vantorel::GroupEditing
