#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace vantorel {

class StoreStatus;

// A strip across the top of the window, shown only while the store needs attention and the
// user has not dismissed it this run: what happened, with copy, reveal and dismiss buttons.
// Every window's banner follows the one shared status, so dismissing hides them all. It comes
// in and goes out sliding from the top edge with a fade, 0.2 s ease-out.
class StoreHealthBanner : public QWidget
{
    Q_OBJECT
public:
    explicit StoreHealthBanner(StoreStatus &status, QWidget *parent = nullptr);

    bool shouldShow() const;
    QString titleText() const;
    QString detailText() const;
    // "exclamationmark.triangle.fill" when degraded, else "info.circle.fill".
    QString iconName() const;

    QPushButton *copyButton() const { return m_copy; }
    QPushButton *revealButton() const { return m_reveal; }
    QToolButton *dismissButton() const { return m_dismiss; }

    void dismiss();

    static constexpr int kTransitionMs = 200;
    // The insertion or removal under way (or last run); its value is how far the banner is
    // in, 0 to 1.
    QVariantAnimation *transition() { return &m_transition; }
    // How far the banner is in now: 1 when at rest and shown.
    double presence() const { return m_presence; }
    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void transitionTo(bool shown);
    void applyPresence(double presence);

    QPointer<StoreStatus> m_status;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_reveal = nullptr;
    QToolButton *m_dismiss = nullptr;
    QHBoxLayout *m_row = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QVariantAnimation m_transition;
    bool m_target = false;
    double m_presence = 0;
    int m_travel = 0;
};

} // namespace vantorel
