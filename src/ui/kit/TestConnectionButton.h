#pragma once

#include "StyledButton.h"

namespace vantorel {

// "Test connection" in the secondary style; disabled while isDisabled is set.
class TestConnectionButton : public StyledButton
{
    Q_OBJECT
public:
    explicit TestConnectionButton(bool isDisabled = false, QWidget *parent = nullptr);

    bool isDisabled() const { return m_isDisabled; }
    void setDisabledFlag(bool isDisabled);

private:
    bool m_isDisabled = false;
};

} // namespace vantorel
