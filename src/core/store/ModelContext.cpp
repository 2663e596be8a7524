/*
 * Keeps one object in memory per stored row and writes the unsaved work on those objects to SQLite
 * in a single transaction. Per class it holds the objects by row key and the inserted, changed and
 * deleted ones. Reads go through readRows() and materialize(), which prefer the object already in
 * memory; fetch() and loadMembers() then let unsaved changes overrule what the query matched.
 * save() moves the objects to their new states only after COMMIT, so a failed save leaves the work
 * pending. rollback() and revert() go back to the snapshots instead, and notify once the objects
 * are restored.
 */
#include "ModelContext.h"

#include "ModelContainer.h"
#include "StoreDatabase.h"
#include "core/platform/Logging.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>

#include <sqlite3.h>

namespace vantorel {

using detail::quotedName;

namespace {

const QString kSaveFailed = QStringLiteral("The changes couldn't be saved.");
const QString kRowGone = QStringLiteral(
    "The changes couldn't be saved: something they change was deleted elsewhere.");
const QString kFetchFailed = QStringLiteral("The store couldn't be read.");

// Negative, zero or positive, as a sort expects. An absent a against a present b gives 0 - 1 = -1,
// and two absent values give 0. Maps and relationships have no order and compare as equal.
int compareValues(FieldKind kind, const QVariant &a, const QVariant &b)
{
    // Absent values sort first.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    switch (kind) {
    case FieldKind::text:
        // Compares code units and respects case, so "Z" comes before "a".
        return a.toString().compare(b.toString());
    case FieldKind::int64:
    case FieldKind::boolean: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        // Compared rather than subtracted, as the difference of two 64-bit values can overflow.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldKind::real: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldKind::dateTime: {
        // Milliseconds since the epoch put times from different time zones in their true order.
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldKind::uuid: {
        const QUuid x = a.value<QUuid>(), y = b.value<QUuid>();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case FieldKind::bytes:
        return a.toByteArray().compare(b.toByteArray());
    case FieldKind::stringMap:
    case FieldKind::toOne:
    case FieldKind::toMany:
        break;
    }
    return 0;
}

// Two absent values are the same, but an absent value differs from an empty or zero one.
bool sameValue(const QVariant &a, const QVariant &b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || a == b);
}

} // namespace

// m_classes gets one entry per schema class, in schema order, which is the index stateOf() uses.
ModelContext::ModelContext(ModelContainer &container, QObject *parent)
    : QObject(parent),
      m_db(container.m_db),
      m_schema(&container.schema()),
      m_classes(std::size_t(container.schema().classes().size()))
{ }

ModelContext::~ModelContext()
{
    // Objects are deleted with the context; none of them should reach back into it or into
    // one another while that happens.
    const QList<PersistentModel *> owned
        = findChildren<PersistentModel *>(Qt::FindDirectChildrenOnly);
    for (PersistentModel *object : owned) {
        object->m_context = nullptr;
        object->dropRelationships();
    }
    // Runs on the list taken above, because deleting a child also takes it out of the parent's own
    // list.
    qDeleteAll(owned);
}

// The class must belong to the schema this context was made with.
ModelContext::ClassState &ModelContext::stateOf(const ModelClass &modelClass)
{
    const int index = m_schema->indexOf(modelClass);
    Q_ASSERT(index >= 0);
    return m_classes[std::size_t(index)];
}

// Takes ownership of the object and of everything reachable through its relationships; nothing is
// written until save(). The object is given its context before its relatives are visited, so a
// cycle such as parent to child to parent stops at the first check.
void ModelContext::insert(PersistentModel *object)
{
    if (!object || object->m_context == this)
        return;
    if (object->m_context || object->m_state != PersistentModel::State::unmanaged) {
        qCWarning(lcStore) << "an object of another context was not inserted";
        return;
    }
    object->setParent(this);
    object->m_context = this;
    object->m_state = PersistentModel::State::inserted;
    stateOf(object->modelClass()).inserted.append(object);
    // Related objects come along, as the relationship would otherwise point outside the store.
    const ModelClass &modelClass = object->modelClass();
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldKind kind = modelClass.field(i).kind;
        if (kind == FieldKind::toOne) {
            if (PersistentModel *target = object->relationship(i).object)
                insert(target);
        } else if (kind == FieldKind::toMany) {
            for (const QPointer<PersistentModel> &member : object->relationship(i).members) {
                if (member)
                    insert(member.data());
            }
        }
    }
}

// Handles the relationships first, then the object itself. Members of a cascading field are
// removed in the same way, recursively, while members of other fields stay and lose their link to
// the object.
void ModelContext::remove(PersistentModel *object)
{
    if (!object || object->m_context != this || object->isDeleted())
        return;
    const ModelClass &modelClass = object->modelClass();
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldDescriptor &field = modelClass.field(i);
        if (field.kind == FieldKind::toMany) {
            const int inverse = modelClass.inverseIndex(i);
            for (PersistentModel *member : object->toMany(i)) {
                if (field.deleteRule == DeleteRule::cascade)
                    remove(member);
                else
                    member->setToOne(inverse, nullptr);
            }
        } else if (field.kind == FieldKind::toOne) {
            object->setToOne(i, nullptr);
        }
    }
    ClassState &state = stateOf(modelClass);
    // An object that was never saved has no row to delete, so it is detached at once and save()
    // will not see it.
    if (object->m_state == PersistentModel::State::inserted) {
        state.inserted.removeOne(object);
        object->m_state = PersistentModel::State::detached;
    } else {
        object->willChange();
        // Were it left in the changed set, save() would update a row it had just deleted, find no
        // row and fail with kRowGone.
        state.changed.remove(object);
        state.deleted.append(object);
        object->m_state = PersistentModel::State::deleted;
    }
}

bool ModelContext::hasChanges() const
{
    return std::any_of(m_classes.begin(), m_classes.end(), [](const ClassState &state) {
        return state.hasPending() || !state.deleted.isEmpty();
    });
}

void ModelContext::markChanged(PersistentModel *object)
{
    // The changed objects form a set, so marking one twice has no further effect.
    stateOf(object->modelClass()).changed.insert(object);
}

void ModelContext::forget(PersistentModel *object)
{
    ClassState &state = stateOf(object->modelClass());
    state.inserted.removeOne(object);
    state.changed.remove(object);
    state.deleted.removeOne(object);
    // The key is dropped only if it still leads to this object, since SQLite can give a freed key
    // to another row.
    if (object->m_key != 0 && state.byKey.value(object->m_key) == object)
        state.byKey.remove(object->m_key);
}

// Puts the row key in column 0 and then the fields with a column, in field order. materialize()
// counts columns the same way, so the two must change together.
QString ModelContext::selectSQL(const ModelClass &modelClass) const
{
    QStringList columns {QStringLiteral("\"_pk\"")};
    for (const FieldDescriptor &field : modelClass.fields()) {
        if (field.hasColumn())
            columns.append(quotedName(field.name));
    }
    return QStringLiteral("SELECT %1 FROM %2")
        .arg(columns.join(QLatin1Char(',')), quotedName(modelClass.name()));
}

// Turns the statement's current row into an object. The statement must come from selectSQL() for
// the same class.
PersistentModel *ModelContext::materialize(const ModelClass &modelClass, sqlite3_stmt *stmt)
{
    const qint64 key = sqlite3_column_int64(stmt, 0);
    ClassState &state = stateOf(modelClass);
    if (PersistentModel *known = state.byKey.value(key))
        return known; // the object in memory, with any unsaved changes, wins
    PersistentModel *object = modelClass.makeEmpty();
    object->setParent(this);
    object->m_context = this;
    object->m_state = PersistentModel::State::persisted;
    object->m_key = key;
    int column = 1;
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldDescriptor &field = modelClass.field(i);
        if (field.kind == FieldKind::toMany) {
            // The members are not read here; loadMembers() finds them later.
            object->relationship(i).loaded = false;
        } else if (field.kind == FieldKind::toOne) {
            // Only the target's key is kept, not the target. SQLite reads a NULL column as 0,
            // which stands for no target.
            object->relationship(i).faultKey = sqlite3_column_int64(stmt, column++);
        } else {
            // Written straight into the values and not through a setter, so loading does not count
            // as an edit.
            object->m_values[std::size_t(i)]
                = detail::readField(stmt, column++, field.kind, field.optional);
        }
    }
    state.byKey.insert(key, object);
    return object;
}

// whereSQL is empty or starts with a space, and its parameters are numbered from ?1 in the order
// of binds. Ordering by row key gives fetch() a fixed order to sort from.
QList<PersistentModel *> ModelContext::readRows(const ModelClass &modelClass,
                                                const QString &whereSQL,
                                                const QList<std::pair<FieldKind, QVariant>> &binds)
{
    QList<PersistentModel *> rows;
    try {
        sqlite3_stmt *stmt = m_db->statement(selectSQL(modelClass) + whereSQL
                                             + QStringLiteral(" ORDER BY \"_pk\""));
        for (int i = 0; i < binds.size(); ++i)
            detail::bindField(stmt, i + 1, binds[i].first, binds[i].second);
        while (m_db->step(stmt))
            rows.append(materialize(modelClass, stmt));
    } catch (const detail::SQLiteFailure &failure) {
        throw StoreError(StoreError::Code::fetchFailed, kFetchFailed, failure.details);
    }
    return rows;
}

PersistentModel *ModelContext::resolve(const ModelClass &modelClass, qint64 key)
{
    // A row deleted here but not yet saved is still in the database, so the answer must come from
    // memory and not from a query.
    if (PersistentModel *known = stateOf(modelClass).byKey.value(key))
        return known->isDeleted() ? nullptr : known;
    const QList<PersistentModel *> rows
        = readRows(modelClass, QStringLiteral(" WHERE \"_pk\" = ?1"),
                   {{FieldKind::int64, QVariant::fromValue(key)}});
    return rows.isEmpty() ? nullptr : rows.first();
}

// Rebuilds a to-many list from the stored rows that point at the owner plus the inserted and
// changed objects, keeping those whose to-one field names the owner now. If a member stored under
// owner 5 was moved to owner 7 without saving, the query for 5 finds it and the check drops it,
// while for 7 it comes in through the changed set.
void ModelContext::loadMembers(const PersistentModel *owner, int index)
{
    const ModelClass &memberClass = owner->modelClass().field(index).target();
    const int inverse = owner->modelClass().inverseIndex(index);
    QList<PersistentModel *> candidates;
    // An owner without a key has no row, so no stored row can point at it.
    if (owner->m_key != 0) {
        candidates = readRows(
            memberClass,
            QStringLiteral(" WHERE %1 = ?1").arg(quotedName(memberClass.field(inverse).name)),
            {{FieldKind::int64, QVariant::fromValue(owner->m_key)}});
    }
    const ClassState &state = stateOf(memberClass);
    candidates.append(state.inserted);
    candidates.append(state.changed.values());
    PersistentModel::Relationship &rel = owner->relationship(index);
    rel.members.clear();
    // A changed member can come both from the query and from the changed set.
    QSet<PersistentModel *> seen;
    for (PersistentModel *member : std::as_const(candidates)) {
        if (member->isDeleted() || seen.contains(member) || member->toOne(inverse) != owner)
            continue;
        seen.insert(member);
        rel.members.append(member);
    }
    rel.loaded = true;
}

// Returns the objects that meet all conditions, with unsaved edits taken into account. Objects
// equal in every sort key stay in row-key order as long as nothing is pending; otherwise pending
// objects that the query did not return come after those it did.
QList<PersistentModel *> ModelContext::fetch(const FetchDescriptor &descriptor)
{
    const ModelClass &modelClass = *descriptor.modelClass;
    QStringList clauses;
    QList<std::pair<FieldKind, QVariant>> binds;
    QList<QVariant> wanted;
    for (const FetchDescriptor::Condition &condition : descriptor.conditions) {
        const FieldDescriptor &field = modelClass.field(condition.field);
        Q_ASSERT(!field.isRelationship());
        // The same converted value serves the query and the comparison in memory, so both judge
        // alike.
        const QVariant value = detail::canonicalValue(field.kind, condition.value);
        wanted.append(value);
        // In SQL "= NULL" matches no row, so an absent value needs its own clause and binds
        // nothing.
        if (!value.isValid()) {
            clauses.append(quotedName(field.name) + QStringLiteral(" IS NULL"));
        } else {
            binds.append({field.kind, value});
            // Numbered by binds and not by conditions: with the second of three values absent, the
            // clauses use ?1, IS NULL and ?2.
            clauses.append(quotedName(field.name) + QStringLiteral(" = ?%1").arg(binds.size()));
        }
    }
    const QString where = clauses.isEmpty()
        ? QString()
        : QStringLiteral(" WHERE ") + clauses.join(QLatin1String(" AND "));
    QList<PersistentModel *> candidates = readRows(modelClass, where, binds);

    const ClassState &state = stateOf(modelClass);
    const bool pending = state.hasPending() || !state.deleted.isEmpty();
    QList<PersistentModel *> found;
    // With nothing pending, memory and database agree and the query's answer stands.
    if (!pending) {
        found = std::move(candidates);
    } else {
        // Unsaved changes decide: a stored row may no longer match, a new object may.
        candidates.append(state.inserted);
        candidates.append(state.changed.values());
        QSet<PersistentModel *> seen;
        for (PersistentModel *object : std::as_const(candidates)) {
            if (object->isDeleted() || seen.contains(object))
                continue;
            seen.insert(object);
            bool matches = true;
            // Tests the object as it is now. If a name was edited from "a" to "b" without saving,
            // a fetch for "a" drops the stored row here, and a fetch for "b" finds the object
            // through the changed set.
            for (int c = 0; c < descriptor.conditions.size() && matches; ++c)
                matches = sameValue(object->fieldValue(descriptor.conditions[c].field), wanted[c]);
            if (matches)
                found.append(object);
        }
    }
    if (!descriptor.sortKeys.isEmpty()) {
        // The first key that differs decides, and stable sorting keeps the order of ties.
        std::stable_sort(
            found.begin(), found.end(), [&](const PersistentModel *a, const PersistentModel *b) {
                for (const FetchDescriptor::SortKey &key : descriptor.sortKeys) {
                    const FieldKind kind = modelClass.field(key.field).kind;
                    const int order
                        = compareValues(kind, a->fieldValue(key.field), b->fieldValue(key.field));
                    if (order != 0)
                        return key.ascending ? order < 0 : order > 0;
                }
                return false;
            });
    }
    return found;
}

qint64 ModelContext::count(const FetchDescriptor &descriptor)
{
    const ClassState &state = stateOf(*descriptor.modelClass);
    // The plain SQL count holds only when no unsaved work or condition can alter it; otherwise the
    // objects are fetched and counted.
    if (state.hasPending() || !state.deleted.isEmpty() || !descriptor.conditions.isEmpty())
        return fetch(descriptor).size();
    try {
        return m_db
            ->scalar(QStringLiteral("SELECT count(*) FROM ")
                     + quotedName(descriptor.modelClass->name()))
            .toLongLong();
    } catch (const detail::SQLiteFailure &failure) {
        throw StoreError(StoreError::Code::fetchFailed, kFetchFailed, failure.details);
    }
}

// Inserts or updates one row. keys holds the row keys given out earlier in the same save, because
// the objects themselves get theirs only after the commit. Throws if an update meets no row.
void ModelContext::writeRow(PersistentModel *object, bool isNew,
                            const QHash<PersistentModel *, qint64> &keys)
{
    const ModelClass &modelClass = object->modelClass();
    QStringList columns;
    for (const FieldDescriptor &field : modelClass.fields()) {
        if (field.hasColumn())
            columns.append(quotedName(field.name));
    }
    const int idField = modelClass.indexOf(QStringLiteral("id"));
    QString sql;
    if (isNew) {
        QStringList params;
        for (int i = 1; i <= columns.size(); ++i)
            params.append(QStringLiteral("?%1").arg(i));
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quotedName(modelClass.name()), columns.join(QLatin1Char(',')),
                       params.join(QLatin1Char(',')));
    } else {
        QStringList assignments;
        for (int i = 0; i < columns.size(); ++i)
            assignments.append(columns[i] + QStringLiteral(" = ?%1").arg(i + 1));
        // The parameters after the columns follow on in number: with four columns, ?1 to ?4 are
        // the values, ?5 the row key and ?6 the identifier.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE \"_pk\" = ?%3")
                  .arg(quotedName(modelClass.name()), assignments.join(QLatin1Char(',')))
                  .arg(columns.size() + 1);
        // Row keys are reused once the highest row is deleted: a row inserted since, here or
        // through another connection, may hold the key. The identifier tells them apart.
        if (idField >= 0)
            sql += QStringLiteral(" AND \"id\" = ?%1").arg(columns.size() + 2);
    }
    sqlite3_stmt *stmt = m_db->statement(sql);
    int parameter = 1;
    // Binds in the same field order in which the column names were collected above.
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldDescriptor &field = modelClass.field(i);
        if (field.kind == FieldKind::toMany)
            continue;
        if (field.kind == FieldKind::toOne) {
            // Starts from the key alone and lets a target in memory overrule it. A deleted target
            // gives 0; one inserted in this save as row 12 still has no key of its own, so 12
            // comes from keys.
            qint64 key = object->toOneKey(i);
            if (PersistentModel *target = object->relationship(i).object) {
                key = target->isDeleted()
                    ? 0
                    : (target->m_key != 0 ? target->m_key : keys.value(target));
                Q_ASSERT(target->isDeleted() || key != 0);
            }
            // Key 0 is stored as NULL, which materialize() reads back as 0.
            detail::bindField(stmt, parameter++, FieldKind::toOne,
                              key != 0 ? QVariant::fromValue(key) : QVariant());
        } else {
            detail::bindField(stmt, parameter++, field.kind, object->m_values[std::size_t(i)]);
        }
    }
    if (!isNew) {
        detail::bindField(stmt, parameter++, FieldKind::int64, QVariant::fromValue(object->m_key));
        if (idField >= 0) {
            // The identifier as stored, should this change have set another.
            const std::vector<QVariant> &stored
                = object->m_snapshot ? object->m_snapshot->values : object->m_values;
            detail::bindField(stmt, parameter, modelClass.field(idField).kind,
                              stored[std::size_t(idField)]);
        }
    }
    m_db->step(stmt);
    // Another connection to the file deleted the row: an update of nothing is no save.
    if (!isNew && m_db->changedRows() == 0)
        throw StoreError(StoreError::Code::saveFailed, kRowGone,
                         ErrorDetails {StoreError::errorDomain(), 0,
                                       QStringLiteral("No %1 row %2 to update")
                                           .arg(modelClass.name())
                                           .arg(object->m_key)});
}

void ModelContext::beginWrite()
{
    // A write lock held by another program refuses the save soon rather than holding the
    // window for the whole busy timeout; once begun, a write in WAL mode waits for no one.
    m_db->setBusyTimeout(saveLockWaitMS);
    // The normal timeout returns on both paths, as later statements use the same connection.
    try {
        // IMMEDIATE takes the write lock at once, so a busy store is noticed before any row is
        // touched.
        m_db->exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
        m_db->setBusyTimeout(detail::StoreDatabase::defaultBusyTimeoutMS);
        throw;
    }
    m_db->setBusyTimeout(detail::StoreDatabase::defaultBusyTimeoutMS);
}

// Writes all pending work or none of it. Until COMMIT has succeeded, no object or list changes, so
// after a StoreError the caller can save again or roll back.
void ModelContext::save()
{
    if (!hasChanges())
        return;
    QList<const ModelClass *> touched;
    // New keys wait here until the commit, so a failed save leaves no object with the key of a row
    // that does not exist.
    QHash<PersistentModel *, qint64> newKeys;
    try {
        // Stands outside the inner try: if BEGIN fails, there is no transaction to roll back.
        beginWrite();
        try {
            for (const ModelClass *modelClass : m_schema->classes()) {
                const ClassState &state = stateOf(*modelClass);
                for (PersistentModel *object : state.deleted) {
                    sqlite3_stmt *stmt
                        = m_db->statement(QStringLiteral("DELETE FROM %1 WHERE \"_pk\" = ?1")
                                              .arg(quotedName(modelClass->name())));
                    detail::bindField(stmt, 1, FieldKind::int64,
                                      QVariant::fromValue(object->m_key));
                    // The number of rows is not checked, so a row already deleted elsewhere is no
                    // error here, unlike in writeRow().
                    m_db->step(stmt);
                }
            }
            // Targets of to-one fields are written before the rows that point at them.
            for (const ModelClass *modelClass : m_schema->insertionOrder()) {
                for (PersistentModel *object : stateOf(*modelClass).inserted) {
                    writeRow(object, true, newKeys);
                    // The key must be read straight after its own insert, before the next one
                    // replaces it.
                    newKeys.insert(object, m_db->lastInsertKey());
                }
            }
            // Updates come after the inserts, so a changed object can point at a new object of any
            // class.
            for (const ModelClass *modelClass : m_schema->classes()) {
                for (PersistentModel *object : stateOf(*modelClass).changed)
                    writeRow(object, false, newKeys);
            }
            m_db->exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // SQLite may have ended the transaction itself after some errors. A failing ROLLBACK
            // is dropped so that the first error is the one reported.
            try {
                m_db->exec(QStringLiteral("ROLLBACK"));
            } catch (const detail::SQLiteFailure &) { }
            throw;
        }
    } catch (const detail::SQLiteFailure &failure) {
        throw StoreError(StoreError::Code::saveFailed, kSaveFailed, failure.details);
    }

    for (const ModelClass *modelClass : m_schema->classes()) {
        ClassState &state = stateOf(*modelClass);
        if (!state.hasPending() && state.deleted.isEmpty())
            continue;
        touched.append(modelClass);
        for (PersistentModel *object : std::as_const(state.inserted)) {
            object->m_key = newKeys.value(object);
            object->m_state = PersistentModel::State::persisted;
            state.byKey.insert(object->m_key, object);
        }
        // The saved values are the new starting point, so a later revert() must not go back past
        // them.
        for (PersistentModel *object : std::as_const(state.changed))
            object->m_snapshot.reset();
        for (PersistentModel *object : std::as_const(state.deleted)) {
            state.byKey.remove(object->m_key);
            object->m_snapshot.reset();
            // The object outlives its row: it stays a child of the context but no longer stands
            // for anything stored.
            object->m_state = PersistentModel::State::detached;
            object->m_key = 0;
        }
        state.inserted.clear();
        state.changed.clear();
        state.deleted.clear();
    }
    // Sent last, so that a receiver which fetches at once sees the saved state. The list holds
    // just the classes that had something to write.
    Q_EMIT didSave(touched);
}

// Drops all unsaved work. Inserted objects become detached but are not destroyed, while changed
// and deleted ones return to their stored values.
void ModelContext::rollback()
{
    QList<std::pair<PersistentModel *, int>> notifications;
    for (const ModelClass *modelClass : m_schema->classes()) {
        ClassState &state = stateOf(*modelClass);
        for (PersistentModel *object : std::as_const(state.inserted)) {
            object->dropRelationships();
            object->m_state = PersistentModel::State::detached;
        }
        QList<PersistentModel *> restored = state.changed.values();
        restored.append(state.deleted);
        for (PersistentModel *object : std::as_const(restored))
            restoreSnapshot(object, notifications);
        state.inserted.clear();
        state.changed.clear();
        state.deleted.clear();
    }
    // Members of to-many fields are read again from the store when next asked for.
    for (const ModelClass *modelClass : m_schema->classes()) {
        for (PersistentModel *object : std::as_const(stateOf(*modelClass).byKey)) {
            for (int i = 0; i < modelClass->fieldCount(); ++i) {
                if (modelClass->field(i).kind != FieldKind::toMany)
                    continue;
                PersistentModel::Relationship &rel = object->relationship(i);
                // A list that was never loaded has not been shown to anyone, so dropping it is no
                // change to report.
                if (rel.loaded)
                    notifications.append({object, i});
                rel.loaded = false;
                rel.members.clear();
            }
        }
    }
    // Handlers run only after every object is restored, so none of them sees a half-undone
    // context.
    for (const auto &[object, index] : std::as_const(notifications))
        object->notify(index);
}

// Undoes the unsaved work on this one object. Members that remove() deleted or unlinked along with
// it keep their pending state.
void ModelContext::revert(PersistentModel *object)
{
    if (!object || object->m_context != this)
        return;
    const ModelClass &modelClass = object->modelClass();
    ClassState &state = stateOf(modelClass);
    QList<std::pair<PersistentModel *, int>> notifications;
    // The objects its to-one fields name now: their to-many sides follow the revert.
    QList<std::pair<int, PersistentModel *>> targets;
    // Noted before the restore, since restoreSnapshot() clears these pointers.
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        if (modelClass.field(i).kind == FieldKind::toOne)
            targets.append({i, object->relationship(i).object});
    }
    switch (object->m_state) {
    case PersistentModel::State::inserted:
        state.inserted.removeOne(object);
        // The object never had a row, so it is taken out of its targets' member lists instead of
        // being restored.
        for (const auto &[index, target] : std::as_const(targets)) {
            if (target)
                target->removeMember(modelClass.inverseIndex(index), object);
        }
        object->dropRelationships();
        object->m_state = PersistentModel::State::detached;
        break;
    case PersistentModel::State::persisted:
    case PersistentModel::State::deleted:
        state.changed.remove(object);
        state.deleted.removeOne(object);
        restoreSnapshot(object, notifications);
        for (const auto &[index, target] : std::as_const(targets)) {
            const PersistentModel::Relationship &rel = object->relationship(index);
            PersistentModel *restored = rel.object;
            // A target that is not in memory has no member list to correct, so looking among the
            // known objects is enough and needs no query.
            if (!restored && rel.faultKey != 0)
                restored = stateOf(modelClass.field(index).target()).byKey.value(rel.faultKey);
            // Only a changed link needs work. For an object moved from A to B, B loses it as a
            // member and A gets it back.
            if (restored == target)
                continue;
            const int inverse = modelClass.inverseIndex(index);
            if (target)
                target->removeMember(inverse, object);
            if (restored && !restored->isDeleted())
                restored->addMember(inverse, object);
        }
        break;
    case PersistentModel::State::unmanaged:
    case PersistentModel::State::detached:
        return;
    }
    for (const auto &[changed, index] : std::as_const(notifications))
        changed->notify(index);
}

// Puts back the stored values and collects the fields that really changed; the caller sends the
// notifications later.
void ModelContext::restoreSnapshot(PersistentModel *object,
                                   QList<std::pair<PersistentModel *, int>> &notifications)
{
    // Moving the snapshot out empties the member, so the object no longer counts as having an
    // earlier state.
    std::unique_ptr<PersistentModel::Snapshot> snapshot = std::move(object->m_snapshot);
    // Set even without a snapshot, because the caller has already taken the object off the pending
    // lists.
    object->m_state = PersistentModel::State::persisted;
    if (!snapshot)
        return;
    const ModelClass &modelClass = object->modelClass();
    // toOneKeys holds to-one fields only, in field order, while values is indexed by field
    // position: to-one fields at positions 1 and 4 use slots 0 and 1.
    std::size_t toOneSlot = 0;
    for (int i = 0; i < modelClass.fieldCount(); ++i) {
        const FieldKind kind = modelClass.field(i).kind;
        if (kind == FieldKind::toOne) {
            const qint64 key = snapshot->toOneKeys[toOneSlot++];
            // Compared before the relationship is overwritten, or no difference would be left to
            // see.
            if (object->toOneKey(i) != key)
                notifications.append({object, i});
            PersistentModel::Relationship &rel = object->relationship(i);
            // Only the key is restored; the old pointer is cleared so that it cannot name the
            // target of the undone edit.
            rel.object = nullptr;
            rel.faultKey = key;
        } else if (kind != FieldKind::toMany) {
            if (!sameValue(object->m_values[std::size_t(i)], snapshot->values[std::size_t(i)]))
                notifications.append({object, i});
            object->m_values[std::size_t(i)] = snapshot->values[std::size_t(i)];
        }
    }
}

} // namespace vantorel
