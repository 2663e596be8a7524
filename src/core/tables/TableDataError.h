#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// The table data loader's own refusal; its message is what the user sees.
class TableDataError : public UserFacingError
{
public:
    static TableDataError message(const QString &text) { return TableDataError(text); }
    static TableDataError noColumns() { return message(QStringLiteral("Table has no columns.")); }

private:
    explicit TableDataError(const QString &text) : UserFacingError(text) { }
};

} // namespace vantorel
