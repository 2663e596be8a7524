#pragma once

#include "core/store/ModelContext.h"

#include <QPointer>
#include <chrono>

namespace vantorel {

class ResultFileWrites;
class UserDefaults;

// What a SQL card takes from the window it is shown in: the preferences its grid and editor
// read and the store its saves go to. Without a store of its own the card uses the one of
// the workspace view it sits in.
struct SQLCardHost
{
    UserDefaults *defaults = nullptr;
    QPointer<ModelContext> context;
    // The workspace's writer: an export of the grid's selection finishes when the card is
    // rebuilt or goes.
    QPointer<ResultFileWrites> fileWrites;
    // Sorts of rows on disk show their busy mark only after this.
    std::chrono::milliseconds sortSpinnerDelay {200};
    // Passed to the data grid.
    std::chrono::milliseconds fitDelay {50};
};

} // namespace vantorel
