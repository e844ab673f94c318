/*
 * Opens a separate, uniquely named SQLite connection to a database file and can hold that file
 * under an exclusive transaction until it is released or the object is destroyed.
 */
#include "support/otherlock.h"

#include "platform/dbconnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace testsupport {

OtherProgramLock::OtherProgramLock(const QString& file) : m_name(platform::uniqueConnectionName("other-program"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(file);
    // The busy time-out lets BEGIN EXCLUSIVE wait up to 10 seconds for other locks before it
    // fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    db.open();
}

OtherProgramLock::~OtherProgramLock()
{
    release();
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

bool OtherProgramLock::take()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery q(db);
    // If the open in the constructor failed, take() fails without running anything.
    m_held = db.isOpen() && q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    return m_held;
}

void OtherProgramLock::release()
{
    if (!m_held)
        return;
    // A rollback ends the transaction and frees the file without writing anything.
    QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
    m_held = false;
}

} // namespace testsupport
