#pragma once

namespace vantorel {

class LLMSettings;
class ModelContext;

// The assistant's settings row in use. A store may hold more than one LLMSettings row (an
// older version, another window racing the first write); the one with the lowest row id wins
// everywhere, so every reader and writer agrees on "the" row.
namespace AssistantSettings {

// The row in use, or nullptr when the store has none yet. An unsaved row inserted in this
// context counts once no stored row exists. Throws StoreError (fetchFailed) when the store
// cannot be read.
LLMSettings *current(ModelContext &context);

// The row in use; when there is none, a row with the defaults is made and inserted (nothing
// is saved: the caller saves with its own change). Throws StoreError (fetchFailed), in which
// case nothing was inserted.
LLMSettings *currentForWriting(ModelContext &context);

} // namespace AssistantSettings
} // namespace vantorel
