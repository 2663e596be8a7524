#pragma once

#include <QDialog>
#include <functional>

namespace vantorel {

class ModelContext;

// The views the chat views present but do not make themselves. Main thread only.
class ChatEmbeddedViews
{
public:
    // The "Set up AI" sheet over the store of context, not yet shown: the presenter opens it
    // with open(). It stores the choice and ends itself; dismiss hears first.
    static QDialog *aiSetupSheet(ModelContext &context, QWidget *parent,
                                 std::function<void()> dismiss = {});
};

} // namespace vantorel
