#pragma once

#include "SQLProposal.h"
#include "core/store/ChartSpec.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <variant>

namespace vantorel {

// One display block of parsed prose: Markdown text, a runnable SQL card or a chart. Its
// identity is the block's own UUID for text and charts, the proposal's for SQL.
struct ChatBlock
{
    struct Text
    {
        QUuid id;
        QString text;
    };
    struct SQL
    {
        std::shared_ptr<SQLProposal> proposal;
    };
    struct Chart
    {
        QUuid id;
        ChartSpec spec;
    };

    std::variant<Text, SQL, Chart> value;

    static ChatBlock text(QString text) { return {Text {QUuid::createUuid(), std::move(text)}}; }
    static ChatBlock sql(std::shared_ptr<SQLProposal> proposal)
    {
        return {SQL {std::move(proposal)}};
    }
    static ChatBlock chart(ChartSpec spec)
    {
        return {Chart {QUuid::createUuid(), std::move(spec)}};
    }

    QUuid id() const;
    // The proposal of a SQL block, else null.
    SQLProposal *proposal() const;
};

} // namespace vantorel
