#pragma once

#include <QGroupBox>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;

namespace vantorel {

class StoreStatus;

// The "Data" section of the General settings: where the store lives, what is wrong with it,
// and buttons to reveal it, check that its folder is writable and copy the diagnostics.
class StorageSettingsSection : public QGroupBox
{
    Q_OBJECT
public:
    explicit StorageSettingsSection(StoreStatus &status, QWidget *parent = nullptr);

    // Probes the store's folder; the answer shows below the buttons.
    void checkNow();
    std::optional<QString> probeResult() const { return m_probeResult; }

    QLabel *locationLabel() const { return m_location; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *probeLabel() const { return m_probe; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *copyButton() const { return m_copy; }
    bool locationIsWarning() const;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showLocation();

    QPointer<StoreStatus> m_status;
    std::optional<QString> m_probeResult;
    QLabel *m_location = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_probe = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace vantorel
