#pragma once

#include <QJsonArray>

namespace vantorel {

// The descriptors of the shared server's tools, as outside agents receive them from
// "tools/list": names, descriptions and input schemas are the contract they work from.
QJsonArray liveToolCatalogue();
// The last three of them: the tools that create, update and delete saved connections.
QJsonArray connectionChangeToolCatalogue();

} // namespace vantorel
