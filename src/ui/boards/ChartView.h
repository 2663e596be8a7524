#pragma once

#include "core/boards/ChartPinContext.h"
#include "core/database/QueryResult.h"
#include "core/platform/CancellationToken.h"
#include "core/store/ChartSpec.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;

namespace vantorel {

class ChartPlot;
class ChartTable;
class ModelContext;
class PinToBoardButton;
class ResultFileWrites;
class SegmentedPicker;
class UserDefaults;
struct PreparedChart;

struct ChartViewOptions
{
    // How long a sort of spilled rows runs before the table's spinner shows.
    std::chrono::milliseconds spinnerDelay {200};
    // The workspace's writer: an export of the table's selection finishes when the chart is
    // rebuilt or goes.
    QPointer<ResultFileWrites> fileWrites;
};

// One query result drawn as a line, bar or pie chart by its spec, with hover read-outs.
// Standalone it is a card with the title, the pin button (given a pin context) and a switch
// to a table of the result; embedded it is only the chart, filling its space. What it draws
// is prepared once: at once for a few rows in memory, on a worker for many rows or spilled ones
// (the plot stays blank until then).
class ChartView : public QWidget
{
    Q_OBJECT
public:
    ChartView(ChartSpec spec, std::optional<QueryResult> result, bool humanizeHeaders,
              std::optional<ChartPinContext> pin, bool embedded, ModelContext *context,
              UserDefaults &defaults, QWidget *parent = nullptr, ChartViewOptions options = {});
    ~ChartView() override;

    const ChartSpec &spec() const { return m_spec; }
    bool isEmbedded() const { return m_embedded; }
    bool showTable() const { return m_showTable; }
    void setShowTable(bool show);
    // Still preparing what to draw (many rows or spilled ones only).
    bool isPreparing() const { return m_preparing; }

    QWidget *header() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    PinToBoardButton *pinButton() const { return m_pin; }
    SegmentedPicker *picker() const { return m_picker; }
    QLabel *failureLabel() const { return m_failure; }
    ChartPlot *plot() const { return m_plot; }
    // Made the first time the table is shown.
    ChartTable *table() const { return m_table; }

    static QString failureText() { return QStringLiteral("Couldn't chart this data."); }

Q_SIGNALS:
    void preparedChanged();
    void showTableChanged(bool showTable);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<> prepareInBackground(QPointer<ChartView> self, quint64 generation,
                                             ChartSpec spec, QueryResult result,
                                             bool humanizeHeaders, CancellationToken token);
    void buildHeader(ModelContext *context);
    void applyPrepared(quint64 generation, PreparedChart prepared);
    void refreshContent();
    void restyle();

    const ChartSpec m_spec;
    const std::optional<QueryResult> m_result;
    const bool m_humanizeHeaders;
    const std::optional<ChartPinContext> m_pinContext;
    const bool m_embedded;
    UserDefaults &m_defaults;
    const ChartViewOptions m_options;
    bool m_showTable = false;
    bool m_preparing = false;
    bool m_drawable = false;
    quint64 m_generation = 0;
    CancellationToken m_prepareToken;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    PinToBoardButton *m_pin = nullptr;
    SegmentedPicker *m_picker = nullptr;
    QLabel *m_failure;
    ChartPlot *m_plot;
    ChartTable *m_table = nullptr;
};

} // namespace vantorel
