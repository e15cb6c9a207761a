#include "base/catalogue/CatalogueEvent.h"

#include "base/catalogue/CatalogueColumns.h"

#include <QByteArray>
#include <QSqlQuery>

namespace {
const char *eventValueColumnNames()
{
    static const QByteArray names = ColumnNames(EventValueColumns()).toLatin1();
    return names.constData();
}
} // namespace

const char *const kEventValueColumns = eventValueColumnNames();

CatalogueEventValues ReadEventValues(const QSqlQuery &q)
{
    CatalogueEventValues e;
    ReadColumns(q, 0, EventValueColumns(), e);
    return e;
}
