#pragma once

namespace vantorel {

class Connection;

// What the new-connection sheet does, fixed when it is built: edit a stored connection in
// place, or create a new one.
struct ConnectionFormMode
{
    enum class Kind { edit, create };

    Kind kind = Kind::create;
    Connection *connection = nullptr;

    static ConnectionFormMode create() { return {Kind::create, nullptr}; }
    static ConnectionFormMode edit(Connection *connection) { return {Kind::edit, connection}; }
    bool isEdit() const { return kind == Kind::edit; }
};

} // namespace vantorel
