#pragma once

#include "ModelSchema.h"

#include <QList>
#include <QVariant>

namespace vantorel {

// Which objects of one class a fetch reads: fields equal to values (an invalid value means
// absent), optionally sorted. Fields are named by the model's Field enumeration.
struct FetchDescriptor
{
    struct Condition
    {
        int field;
        QVariant value;
    };
    struct SortKey
    {
        int field;
        bool ascending = true;
    };

    const ModelClass *modelClass = nullptr;
    QList<Condition> conditions;
    QList<SortKey> sortKeys;

    template<typename Model>
    static FetchDescriptor of()
    {
        FetchDescriptor descriptor;
        descriptor.modelClass = &Model::staticModelClass();
        return descriptor;
    }

    template<typename Field>
    FetchDescriptor &where(Field field, const QVariant &value)
    {
        conditions.append({int(field), value});
        return *this;
    }

    template<typename Field>
    FetchDescriptor &sortedBy(Field field, bool ascending = true)
    {
        sortKeys.append({int(field), ascending});
        return *this;
    }
};

} // namespace vantorel
