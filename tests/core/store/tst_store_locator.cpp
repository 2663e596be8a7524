#include "fixtures/TestSupport.h"
class StoreLocatorTest : public QObject
{
    Q_OBJECT
};
VANTOREL_TEST_MAIN(StoreLocatorTest)
#include "tst_store_locator.moc"
