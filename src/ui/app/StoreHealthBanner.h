#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantorel {

class StoreStatus;

// A strip across the top of the window, shown only while the store needs attention and the
// user has not dismissed it this run: what happened, with copy, reveal and dismiss buttons.
// Every window's banner follows the one shared status, so dismissing hides them all.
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<StoreStatus> m_status;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_reveal = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace vantorel
