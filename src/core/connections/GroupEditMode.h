#pragma once

namespace vantorel {

class Connection;
class ConnectionGroup;

// What the group sheet does: make a new group (and put one connection into it when given), or
// rename a group.
struct GroupEditMode
{
    enum class Kind { create, rename };

    Kind kind = Kind::create;
    Connection *assign = nullptr;
    ConnectionGroup *group = nullptr;

    static GroupEditMode create(Connection *assign = nullptr)
    {
        return {Kind::create, assign, nullptr};
    }
    static GroupEditMode rename(ConnectionGroup *group) { return {Kind::rename, nullptr, group}; }
};

} // namespace vantorel
