#include "fixtures/TestSupport.h"

#include "core/database/CacheCipher.h"
#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"
#include "core/database/CompareCellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/ConstraintInfo.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/DatabaseEngine.h"
#include "core/database/DatabaseTunnel.h"
#include "core/database/DecodingError.h"
#include "core/database/DefaultDialect.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/database/ExtensionInfo.h"
#include "core/database/FKTarget.h"
#include "core/database/ForeignKey.h"
#include "core/database/IndexInfo.h"
#include "core/database/Loaded.h"
#include "core/database/MemoryRows.h"
#include "core/database/MySQLDialect.h"
#include "core/database/PostgresDialect.h"
#include "core/database/QueryColumn.h"
#include "core/database/QueryResult.h"
#include "core/database/QueryRunError.h"
#include "core/database/RelationInfo.h"
#include "core/database/RoutineInfo.h"
#include "core/database/RowCollector.h"
#include "core/database/RowStore.h"
#include "core/database/SQLDialect.h"
#include "core/database/SQLServerDialect.h"
#include "core/database/SQLiteDialect.h"
#include "core/database/SchemaInfo.h"
#include "core/database/SchemaKind.h"
#include "core/database/SchemaProvider.h"
#include "core/database/SchemaTopLevel.h"
#include "core/database/SpilledResultStore.h"
#include "core/database/SpilledResultWriter.h"
#include "core/database/TriggerInfo.h"
#include "core/database/TypeInfo.h"

using namespace vantorel;

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void engines();
};

void TestDatabase::engines()
{
    QCOMPARE(allDatabaseEngines().size(), 5);
}

VANTOREL_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
