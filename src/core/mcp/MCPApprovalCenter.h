#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

template<typename T>
class QPromise;

namespace vantorel {

// Makes every change an outside agent asks for wait for the user's explicit answer: one
// request at a time, shown by every launcher window, answered true only by the approve
// button within the timeout. Any other ending answers false. One per process, main thread.
class MCPApprovalCenter : public QObject
{
    Q_OBJECT
public:
    enum class Kind { create, update, remove };

    struct Request
    {
        QUuid id;
        Kind kind = Kind::create;
        QString title; // one line
        QString detail; // every connection concerned, several lines
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(120);

    static MCPApprovalCenter &shared();
    explicit MCPApprovalCenter(std::chrono::milliseconds timeout = kDefaultTimeout,
                               QObject *parent = nullptr);
    ~MCPApprovalCenter() override;

    // The request the sheets show; none while nothing waits.
    const std::optional<Request> &pending() const { return m_pending; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // True only when the user approves this request. A request made while another waits is
    // answered false at once and shows nothing. Never throws.
    QCoro::Task<bool> requestApproval(Kind kind, QString title, QString detail);
    // Ends the waiting request with the answer; a second answer finds none and does nothing.
    void resolve(bool answer);

    // Brings the application forward when a request starts (the windows' side sets it).
    void setBringForward(std::function<void()> bringForward)
    {
        m_bringForward = std::move(bringForward);
    }

    // The headline's verb, the approve button's label.
    static QString verb(Kind kind);
    static QString approveLabel(Kind kind);
    static QString headline(Kind kind);

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<Request> m_pending;
    std::shared_ptr<QPromise<bool>> m_continuation;
    std::chrono::milliseconds m_timeout;
    std::function<void()> m_bringForward;
};

} // namespace vantorel
