#pragma once

#include "GroupEditMode.h"

#include <QList>
#include <QString>

namespace vantorel {

class ModelContext;

// The rules of the group sheet: which names can be saved, where a new group goes, and the
// save itself.
namespace GroupEditing {

// A name with something besides spaces and tabs.
bool canSave(const QString &name);
// One above the highest sortOrder of the groups, 0 when there is none.
qint64 nextSortOrder(const QList<ConnectionGroup *> &groups);
// Creates or renames with the name trimmed of spaces and tabs, and saves the context. Answers
// the new group in create mode, nullptr otherwise (and for a blank name, which changes nothing).
// When the save fails, what it changed is undone and the store error is thrown.
ConnectionGroup *save(ModelContext &context, const GroupEditMode &mode, const QString &name,
                      const QList<ConnectionGroup *> &groups);

} // namespace GroupEditing

} // namespace vantorel
