#pragma once

#include <QToolButton>

namespace vantorel {

// The small ellipsis button a group header's menu opens from; its hover fill is its own.
class GroupMenuLabel : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kWidth = 26;
    static constexpr int kHeight = 22;
    static inline const QString kToolTip = QStringLiteral("Rename or delete group");

    explicit GroupMenuLabel(QWidget *parent = nullptr);

    bool hovering() const { return m_hovering; }
    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
};

} // namespace vantorel
