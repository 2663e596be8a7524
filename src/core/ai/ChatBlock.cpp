#include "ChatBlock.h"

namespace vantorel {

QUuid ChatBlock::id() const
{
    if (const auto *sqlBlock = std::get_if<SQL>(&value))
        return sqlBlock->proposal->id();
    if (const auto *chartBlock = std::get_if<Chart>(&value))
        return chartBlock->id;
    return std::get<Text>(value).id;
}

SQLProposal *ChatBlock::proposal() const
{
    const auto *sqlBlock = std::get_if<SQL>(&value);
    return sqlBlock ? sqlBlock->proposal.get() : nullptr;
}

} // namespace vantorel
