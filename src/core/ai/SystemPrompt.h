#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/editor/SavedQuerySummary.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

class SchemaIndexStore;

// What one turn's system prompt is made of. Nothing is cached between turns.
struct SystemPromptInput
{
    static constexpr qsizetype kMaxSavedQueries = 25;
    static constexpr qsizetype kMaxSavedQuerySQL = 300;

    // The open session's engine; absent when the workspace has no session, which reads as
    // PostgreSQL and leaves the model no way to run SQL.
    std::optional<DatabaseEngine> engine;
    // Source of the table count and of the referenced tables' digests; none reads as a
    // schema that is not loaded.
    const SchemaIndexStore *schemaStore = nullptr;
    bool executionAuto = false;
    bool readResults = false;
    bool readOnly = false;
    // Tables whose digests the prompt carries, in this order.
    QStringList referencedTables;
    QList<SavedQuerySummary> savedQueries;
    QDateTime now = QDateTime::currentDateTime();
    QLocale locale = QLocale::system();
    // The desktop the app runs on, as the model is told it.
    QString platformName = runningPlatformName();

    // The model gets a run_sql tool only when there is a session to run it on.
    bool runsQueries() const { return executionAuto && engine.has_value(); }

    static QString runningPlatformName();
};

QString buildSystemPrompt(const SystemPromptInput &input);

} // namespace vantorel
