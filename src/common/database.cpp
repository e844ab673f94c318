#include "common/module1.h"

#include "common/install.h"
#include "platform/dbconnection.h"

#include <QSqlRecord>

namespace Module1 {

namespace {

QString selection(const QString& table, const QString& where)
{
    if (where.isEmpty())
        return QStringLiteral("SELECT * FROM ") + table;
    return QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" where ") + where;
}

// The field "index" is a key word of the engine and has to be quoted.
QString fieldSql(const QString& field)
{
    if (field.compare(QLatin1String("index"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('"') + field + QLatin1Char('"');
    return field;
}

// Only blanks count as the padding around the 'null' word, not other white space.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// A failure while stepping through the rows is the engine's as much as a
// failed prepare.
void checkStepped(const QSqlQuery& q)
{
    if (q.lastError().isValid())
        throw platform::sqlError(q.lastError());
}

} // namespace

void AddIndexesAtFirstOpening()
{
    platform::setFirstOpening([](const QString& connection) {
        if (Install::addIndexes(connection))
            return true;
        static bool told = false;
        if (!told) {
            told = true;
            try {
                WriteLog(QString::fromUtf8("Az indexek nem készültek el, a következő megnyitáskor újra."));
            } catch (const std::exception&) {
                // the log has its own faults; the database works without the indexes
            }
        }
        return false;
    });
}

void CheckDatabase()
{
    platform::DbConnection db(DbPath);
    db.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

int32_t CountRecords(const QString& table, const QString& where) { return CountRecords(table, where, {}); }

QString GetFieldValue(const QString& field, const QString& table, const QString& where)
{
    return GetFieldValue(field, table, where, {});
}

void UpdateField(const QString& field, const QString& value, const QString& table, const QString& where)
{
    UpdateField(field, value, table, where, {});
}

int32_t CountRecords(const QString& table, const QString& where, const QVariantList& binds)
{
    platform::WaitCursor wait;
    platform::DbConnection db(DbPath);
    int32_t count = 0;
    {
        QSqlQuery q = db.exec(selection(table, where), binds);
        while (q.next())
            ++count;
        checkStepped(q);
    }
    return count;
}

QString GetFieldValue(const QString& field, const QString& table, const QString& where, const QVariantList& binds)
{
    platform::WaitCursor wait;
    platform::DbConnection db(DbPath);
    QString result;
    {
        QSqlQuery q = db.exec(selection(table, where), binds);
        if (q.next()) {
            // Field names match without regard to case; a missing field or a
            // Null gives the empty text.
            const QSqlRecord row = q.record();
            const int i = row.indexOf(field);
            if (i >= 0 && !row.isNull(i))
                result = row.value(i).toString();
        } else {
            checkStepped(q);
        }
    }
    return result;
}

void UpdateField(const QString& field, const QString& value, const QString& table, const QString& where,
                 const QVariantList& binds)
{
    QString sql;
    const QString head = QStringLiteral("update ") + table + QStringLiteral(" set ") + fieldSql(field);
    if (trimBlanks(value) == QLatin1String("'null'")) {
        sql = where.isEmpty() ? head + QStringLiteral(" = null ") : head + QStringLiteral(" = null where ") + where;
    } else {
        sql = where.isEmpty() ? head + QStringLiteral(" = ") + value
                              : head + QStringLiteral(" = ") + value + QStringLiteral(" where ") + where;
    }
    platform::WaitCursor wait;
    platform::DbConnection db(DbPath);
    db.exec(sql, binds);
}

} // namespace Module1
