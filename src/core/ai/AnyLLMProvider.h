#pragma once

#include "LLMModel.h"
#include "LLMProvider.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

namespace vantorel {

// A snapshot of one provider for list views, identified by id: its properties copied when
// the wrapper is made, and the provider itself.
struct AnyLLMProvider
{
    explicit AnyLLMProvider(std::shared_ptr<const LLMProvider> provider);

    template<typename Provider>
    static AnyLLMProvider of(Provider provider)
    {
        return AnyLLMProvider(std::make_shared<const Provider>(std::move(provider)));
    }

    QString id;
    QString displayName;
    QList<LLMModel> models;
    QString defaultModelID;
    QUrl consoleKeyURL;
    QString keyPrefix;
    QString keyHint;
    bool requiresAPIKey = false;
    // Immutable, so copies of the wrapper may share it.
    std::shared_ptr<const LLMProvider> underlying;
};

} // namespace vantorel
