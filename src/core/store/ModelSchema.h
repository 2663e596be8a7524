#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVersionNumber>
#include <functional>
#include <vector>

namespace vantorel {

class PersistentModel;
class ModelClass;

// How a field is held in memory and in its column.
enum class FieldKind {
    uuid, // QUuid; column text, upper-case hyphenated
    text, // QString
    int64, // qint64
    boolean, // bool
    real, // double
    dateTime, // QDateTime; column milliseconds since the epoch, UTC
    bytes, // QByteArray; column blob
    stringMap, // QMap<QString, QString>; column JSON text
    toOne, // a related object; column the related row's key
    toMany, // related objects; no column, read through the inverse to-one
};

enum class DeleteRule { nullify, cascade };

struct FieldDescriptor
{
    QString name;
    FieldKind kind = FieldKind::text;
    bool optional = false;
    bool unique = false;
    // The value a new object holds before its creator assigns anything; invalid for fields
    // without a declared default (and for absent optionals).
    QVariant defaultValue;
    // Relationships: the related class, the inverse field's name, and for a to-many side
    // what deleting this object does to its members.
    const ModelClass &(*target)() = nullptr;
    QString inverse;
    DeleteRule deleteRule = DeleteRule::nullify;

    bool isRelationship() const { return kind == FieldKind::toOne || kind == FieldKind::toMany; }
    bool hasColumn() const { return kind != FieldKind::toMany; }
};

// One stored model class: its table, its fields in declaration order and how to make an
// empty object of it when a stored row is read.
class ModelClass
{
public:
    ModelClass(QString name, QList<FieldDescriptor> fields,
               std::function<PersistentModel *()> makeEmpty);

    const QString &name() const { return m_name; }
    const QList<FieldDescriptor> &fields() const { return m_fields; }
    const FieldDescriptor &field(int index) const { return m_fields.at(index); }
    int fieldCount() const { return int(m_fields.size()); }
    // -1 when there is no such field.
    int indexOf(const QString &fieldName) const;
    // Position of a relationship field among this class's relationship fields.
    int relationshipSlot(int fieldIndex) const { return m_slots[std::size_t(fieldIndex)]; }
    int relationshipCount() const { return m_relationshipCount; }
    // The inverse field of a relationship, in the related class.
    int inverseIndex(int fieldIndex) const;

    PersistentModel *makeEmpty() const { return m_makeEmpty(); }

private:
    QString m_name;
    QList<FieldDescriptor> m_fields;
    std::function<PersistentModel *()> m_makeEmpty;
    std::vector<int> m_slots;
    // Resolved on first use: classes refer to each other, so their descriptions cannot
    // look at one another while they are being built.
    mutable std::vector<int> m_inverses;
    int m_relationshipCount = 0;
};

// The model classes a store holds, at one schema version.
class ModelSchema
{
public:
    ModelSchema(QList<const ModelClass *> classes, QVersionNumber version);

    const QList<const ModelClass *> &classes() const { return m_classes; }
    const QVersionNumber &version() const { return m_version; }
    int indexOf(const ModelClass &modelClass) const { return int(m_classes.indexOf(&modelClass)); }
    // Classes ordered so that each comes after the classes its to-one fields point at, the
    // order in which new rows can be written.
    const QList<const ModelClass *> &insertionOrder() const { return m_insertionOrder; }

private:
    QList<const ModelClass *> m_classes;
    QVersionNumber m_version;
    QList<const ModelClass *> m_insertionOrder;
};

// The one schema of the app's store, built on first use: Connection, ConnectionGroup,
// LLMSettings, SavedQuery, Board and BoardTile at version 1.0.0.
const ModelSchema &makeModelSchema();

} // namespace vantorel
