#pragma once

#include <QWidget>

class QLabel;

namespace vantorel {

class KitSymbolView;

// What the assistant pane shows at the top of a chat without messages: what the assistant is
// for, a title over a line of explanation.
class AssistantEmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit AssistantEmptyState(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    KitSymbolView *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace vantorel
