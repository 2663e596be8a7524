#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QVariantAnimation;
class QWidget;

namespace vantorel {

class CopiedBadge;

// How long the "Copied" badge stays after the latest copy, and its fades.
struct ClickToCopyTiming
{
    int hideAfterMs = 1000;
    int fadeInMs = 120;
    int fadeOutMs = 250;
};

// Makes a widget copy a text to the clipboard when it is clicked or when "Copy" is chosen from
// its context menu. Each copy announces "Copied" to assistive technologies and shows a small
// "Copied" badge below the widget's bottom-trailing corner until a while after the latest
// copy. The badge is the widget's sibling, laid in the room below it (a child would be
// clipped), and lets clicks through to whatever lies under it.
class ClickToCopy : public QObject
{
    Q_OBJECT
public:
    using Timing = ClickToCopyTiming;
    // Tells assistive technologies a short text.
    using Announcer = std::function<void(const QString &text)>;
    // Runs `then` once after `ms` milliseconds on the main thread.
    using Delay = std::function<void(int ms, std::function<void()> then)>;

    static constexpr int kBadgeDrop = 22; // bottom edge below the widget's bottom
    static constexpr int kBadgeInset = 2; // trailing edge inside the widget's trailing edge

    ClickToCopy(QWidget *host, const QString &text, Timing timing = {});
    ~ClickToCopy() override;

    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    // The default speaks through a hidden label of the widget.
    void setAnnouncer(Announcer announcer) { m_announce = std::move(announcer); }
    // The default is a single-shot timer.
    void setDelay(Delay delay) { m_delay = std::move(delay); }

    // Replaces the clipboard's contents with the text, announces it while the application
    // has an active window, and shows the badge.
    void copy();

    bool isCopiedShown() const { return m_showCopied; }
    QWidget *badge() const;
    double badgeOpacity() const;
    QAction *copyAction() const { return m_copyAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool followMouse(QEvent *event);
    void announceOnHiddenLabel(const QString &text);
    void hideIfLatest(quint64 token);
    void fadeTo(double opacity, int ms);
    void placeBadge();

    QPointer<QWidget> m_host;
    QString m_text;
    Timing m_timing;
    Announcer m_announce;
    Delay m_delay;
    QAction *m_copyAction;
    QPointer<CopiedBadge> m_badge;
    QVariantAnimation *m_fade;
    QLabel *m_announcement = nullptr;
    bool m_showCopied = false;
    quint64 m_token = 0;
    bool m_pressed = false;
    bool m_dragged = false;
    QPoint m_pressPos;
};

} // namespace vantorel
