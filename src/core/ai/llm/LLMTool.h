#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <functional>

namespace vantorel {

// A tool a model may call. execute runs on the main thread with the parsed input and answers
// with the JSON handed back to the model; what it throws becomes a tool error.
struct LLMTool
{
    QString description;
    // A JSON Schema object.
    QJsonObject inputSchema;
    std::function<QCoro::Task<QJsonValue>(QJsonValue input)> execute;
};

// Tools by name.
using LLMToolSet = QMap<QString, LLMTool>;

} // namespace vantorel
