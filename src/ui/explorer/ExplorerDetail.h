#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/ConstraintInfo.h"
#include "core/database/IndexInfo.h"
#include "core/database/Loaded.h"
#include "core/database/TriggerInfo.h"
#include "core/explorer/SchemaObject.h"

#include <QPointer>
#include <array>
#include <QScrollArea>
#include <functional>
#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace vantorel {

class SchemaIndexStore;

// The explorer drawer's detail pane: the selected object's header, facts and, for objects
// that open, an Open or Run button handing it back to the owner. Showing a relation asks the
// schema index for its columns, indexes, constraints and triggers and follows their loads.
class ExplorerDetail : public QScrollArea
{
    Q_OBJECT
public:
    using OpenAction = std::function<void(const SchemaObject &)>;

    explicit ExplorerDetail(SchemaIndexStore *store, QWidget *parent = nullptr);
    ~ExplorerDetail() override;

    void setObject(std::optional<SchemaObject> object);
    const std::optional<SchemaObject> &object() const { return m_object; }
    void setOnOpen(OpenAction onOpen) { m_onOpen = std::move(onOpen); }

    // The fixed look tables of the pane.
    static QString constraintBadge(ConstraintKind kind);
    static QString typeKindText(TypeKind kind);
    static constexpr int kBoardCapacity = 15;

private:
    // What the shown relation's sections were last built from.
    struct RelationLists
    {
        Loaded<QList<ColumnInfo>> columns;
        Loaded<QList<IndexInfo>> indexes;
        Loaded<QList<ConstraintInfo>> constraints;
        Loaded<QList<TriggerInfo>> triggers;
        friend bool operator==(const RelationLists &, const RelationLists &) = default;
    };

    static constexpr int kRelationSections = 4;

    void rebuild();
    void showPane(QWidget *pane);
    // Columns, indexes, constraints or triggers (0 to 3), as a widget of the pane.
    QWidget *makeSection(int which, const RelationLists &lists, QWidget *parent);
    void replaceChangedSections(const RelationLists &lists);
    void storeChanged();
    void startRelationLoads();
    RelationLists listsOf(qint64 relationID) const;
    QWidget *placeholder();
    void buildRelation(QVBoxLayout *pane, const RelationInfo &info);
    void buildRoutine(QVBoxLayout *pane, const RoutineInfo &routine);
    void buildType(QVBoxLayout *pane, const TypeInfo &type);
    void buildExtension(QVBoxLayout *pane, const ExtensionInfo &extension);
    void buildSavedQuery(QVBoxLayout *pane, const SavedQuerySummary &summary);
    void buildBoard(QVBoxLayout *pane, const BoardSummary &summary);
    QWidget *openButton(const QString &title, QWidget *parent);

    QPointer<SchemaIndexStore> m_store;
    std::optional<SchemaObject> m_object;
    // The relation whose loads were last asked for; reset when something else is shown.
    std::optional<qint64> m_loadsAskedFor;
    std::optional<RelationLists> m_builtLists;
    std::array<QPointer<QWidget>, kRelationSections> m_sections;
    OpenAction m_onOpen;
};

} // namespace vantorel
