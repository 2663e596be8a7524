#include "TestConnectionButton.h"

namespace vantorel {

TestConnectionButton::TestConnectionButton(bool isDisabled, QWidget *parent)
    : StyledButton(Look::Secondary, parent)
{
    setItems({{Item::Kind::Text, tr("Test connection"), 15, QFont::DemiBold, 1}}, 0);
    setDisabledFlag(isDisabled);
}

void TestConnectionButton::setDisabledFlag(bool isDisabled)
{
    m_isDisabled = isDisabled;
    // An ancestor that is disabled still disables the button whatever the flag says.
    setEnabled(!isDisabled);
}

} // namespace vantorel
