/*
 * Runs a Qt test class whose single slot checks nothing.
 */
#include "fixtures/TestSupport.h"

class MySQLSchemaTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

VANTOREL_TEST_MAIN(MySQLSchemaTest)
#include "tst_mysql_schema.moc"
