/*
 * Opens existing SQLite files through Qt's driver under unique connection names, runs prepared
 * statements on them, and turns engine failures into thrown AppError values. Process-wide state is
 * shared by every connection: a name serial, a lock-wait override for tests, a statement observer,
 * and a first-opening hook whose success is remembered per absolute path under a mutex. The
 * constructor opens the file, records its device and inode for fileReplaced, then runs the hook.
 * The destructor closes the connection and removes its name.
 */
#include "platform/dbconnection.h"

#include <QAtomicInteger>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>

namespace platform {

namespace {

// Atomic, so names made on different threads still differ, for example "pelvor1-1" and then
// "pelvor1-2".
QAtomicInteger<quint64> g_connectionSerial;
// Zero means the constructor uses its half-minute default.
int g_lockWaitMs = 0;

// SQLite opens (and would create) any name it is given; as a URI with
// mode=rw it opens an existing file only.
QString noCreateUri(const QString& file)
{
    // The "/" is left unencoded so path separators survive; "/a b.db" becomes
    // "file:/a%20b.db?mode=rw".
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) +
           QStringLiteral("?mode=rw");
}

std::function<bool(const QString&)> g_firstOpening;
QMutex g_openedLock;
QSet<QString> g_opened;

// Later openings of a file whose first-opening work is done need not ask again.
void firstOpening(const QString& file, const QString& connection)
{
    if (!g_firstOpening)
        return;
    // Keyed by absolute path, so a relative and an absolute spelling of one file share one entry.
    const QString key = QFileInfo(file).absoluteFilePath();
    {
        const QMutexLocker locker(&g_openedLock);
        if (g_opened.contains(key))
            return;
    }
    // The lock is not held while the hook runs. A false result leaves the file unmarked, so its
    // next opening runs the hook again.
    if (!g_firstOpening(connection))
        return;
    const QMutexLocker locker(&g_openedLock);
    g_opened.insert(key);
}

} // namespace

QString placeholders(qsizetype count)
{
    // A count of 3 gives "?, ?, ?"; a count of 0 gives the empty text.
    return QStringList(count, QStringLiteral("?")).join(QStringLiteral(", "));
}

QString uniqueConnectionName(const QString& prefix)
{
    // Pre-increment, so the first name ends in "-1".
    return prefix + QLatin1Char('-') + QString::number(++g_connectionSerial);
}

AppError sqlError(const QSqlError& error)
{
    // The driver's text stands in when the engine gave none.
    const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    // The native code is text; a non-numeric code becomes 0.
    return AppError(error.nativeErrorCode().toInt(), text);
}

QVariant storedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value;
}

namespace {
std::function<void(const QString&, const QVariantList&)> g_statementObserver;
} // namespace

void setStatementObserver(std::function<void(const QString& sql, const QVariantList& binds)> observer)
{
    g_statementObserver = std::move(observer);
}

QSqlQuery execOn(const QString& connection, const QString& sql, const QVariantList& binds, bool forwardOnly)
{
    if (g_statementObserver)
        g_statementObserver(sql, binds);
    // Passing false does not open the connection; it is used as it is.
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        throw sqlError(q.lastError());
    for (const QVariant& v : binds)
        q.addBindValue(storedValue(v));
    if (!q.exec())
        throw sqlError(q.lastError());
    return q;
}

void setFirstOpening(std::function<bool(const QString& connection)> action)
{
    g_firstOpening = std::move(action);
}

DbConnection::DbConnection(const QString& file) : m_name(uniqueConnectionName(QStringLiteral("pelvor1"))), m_file(file)
{
    QString failure;
    int number = 0;
    {
        // Scoped so this handle is gone before removeDatabase runs on failure; Qt warns when a
        // removed connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // Another program (or window) may hold a write lock for a while; the
        // driver's five seconds are too short for a save to wait it out.
        const int lockWait = g_lockWaitMs > 0 ? g_lockWaitMs : 30000;
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=") + QString::number(lockWait));
        db.setDatabaseName(noCreateUri(file));
        if (!db.open()) {
            const AppError e = sqlError(db.lastError());
            failure = e.description() + QStringLiteral(": ") + file;
            number = e.number();
        }
    }
    // Tested for null, not empty: an empty description still yields ": file", which is non-null.
    if (!failure.isNull()) {
        QSqlDatabase::removeDatabase(m_name);
        throw AppError(number, failure);
    }
    struct stat st {};
    // If stat fails, device and inode stay 0.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    firstOpening(file, m_name);
}

bool DbConnection::fileReplaced() const
{
    struct stat st {};
    // A path that can no longer be stat'ed, such as a deleted file, counts as replaced.
    return ::stat(QFile::encodeName(m_file).constData(), &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode;
}

DbConnection::~DbConnection()
{
    {
        // Scoped for the same reason as in the constructor, ahead of removeDatabase.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery DbConnection::exec(const QString& sql, const QVariantList& binds) const
{
    return execOn(m_name, sql, binds, true);
}

void setLockWaitForTests(int milliseconds)
{
    g_lockWaitMs = milliseconds;
}

WaitCursor::WaitCursor()
{
    // Only a GUI application has a cursor. Otherwise m_set stays false, so the destructor restores
    // nothing.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace platform
