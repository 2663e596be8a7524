#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace vantorel {

// The load state of one catalogue list: nothing asked yet, loading, loaded with the value, or
// failed with the error's message. Equal when the same state with equal payloads.
template<typename T>
class Loaded
{
public:
    enum class State { idle, loading, loaded, failed };

    Loaded() = default;
    static Loaded idle() { return Loaded(); }
    static Loaded loading()
    {
        Loaded l;
        l.m_state = State::loading;
        return l;
    }
    static Loaded loaded(T value)
    {
        Loaded l;
        l.m_state = State::loaded;
        l.m_value = std::move(value);
        return l;
    }
    static Loaded failed(QString message)
    {
        Loaded l;
        l.m_state = State::failed;
        l.m_message = std::move(message);
        return l;
    }

    State state() const { return m_state; }
    bool isIdle() const { return m_state == State::idle; }
    bool isLoading() const { return m_state == State::loading; }
    bool isLoaded() const { return m_state == State::loaded; }
    bool isFailed() const { return m_state == State::failed; }
    // The loaded value, or nothing in any other state.
    const T *value() const { return m_value ? &*m_value : nullptr; }
    // The failure's message; empty in any other state.
    QString errorMessage() const { return m_message; }

    bool operator==(const Loaded &other) const
    {
        return m_state == other.m_state && m_value == other.m_value && m_message == other.m_message;
    }

private:
    State m_state = State::idle;
    std::optional<T> m_value;
    QString m_message;
};

} // namespace vantorel
