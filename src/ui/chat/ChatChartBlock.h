#pragma once

#include "core/boards/ChartPinContext.h"
#include "core/database/QueryResult.h"
#include "core/store/ChartSpec.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace vantorel {

class ResultFileWrites;
class SQLProposal;
class UserDefaults;

// A chart block of an answer. It holds the chart of the boards area, made anew whenever the
// result it draws from changes, or a plain stand-in while no chart view is registered.
class ChatChartBlock : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        ChartSpec spec;
        std::optional<QueryResult> result;
        // The proposal the result comes from; null without one.
        const SQLProposal *source = nullptr;
        bool humanizeHeaders = true;
        std::optional<ChartPinContext> pin;
        // The workspace's writer, for exports of the chart table's selection.
        QPointer<ResultFileWrites> fileWrites;
    };

    ChatChartBlock(UserDefaults &defaults, QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // The chart view, or the stand-in.
    QWidget *chart() const { return m_chart; }
    bool isPlaceholder() const { return m_placeholder; }

private:
    bool sameChart(const Inputs &inputs) const;
    QWidget *makePlaceholder();

    UserDefaults &m_defaults;
    QVBoxLayout *m_stack;
    Inputs m_inputs;
    bool m_made = false;
    bool m_placeholder = false;
    QPointer<QWidget> m_chart;
};

} // namespace vantorel
