/*
 * Lays out a program root: folders, two template files copied from compiled-in resources, and a
 * SQLite database built from compiled-in SQL scripts. It also runs the index script on an already
 * open connection. createRoot makes the folders first and stops if any failed; it then copies the
 * templates and builds the database. Each of these steps skips what already exists and appends a
 * line to report. The scripts are cut into statements after the resources are registered.
 */
#include "common/install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The templates are compiled into the core library, which is static.
static void initInstallResources() { Q_INIT_RESOURCE(install); }

namespace Install {
namespace {

// Parent folders get the default mode; only the last folder is owner-only. createRoot calls this
// only for a root that is missing.
bool createPrivateFolder(const QString& path)
{
    const QFileInfo info(path);
    QDir dir;
    if (!dir.mkpath(info.absolutePath()))
        return false;
    return dir.mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool copyTemplate(const QString& resource, const QString& target, QStringList& report)
{
    // An existing file is left as it is and counts as success, with no report line.
    if (QFileInfo::exists(target))
        return true;
    if (!QFile::copy(resource, target)) {
        report << QStringLiteral("Cannot create %1").arg(target);
        return false;
    }
    // Sets owner read-write and read for everyone else, whatever mode the copy got.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    report << QStringLiteral("Created %1").arg(target);
    return true;
}

// The statements of a script compiled into the program, comments left out.
QStringList statements(const QString& resource)
{
    initInstallResources();
    QFile file(resource);
    // A missing resource gives an empty list, which createDatabase takes as the schema being
    // absent.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList result;
    QString statement;
    // A line starting with "--" after blanks is dropped whole. A statement ends at a line whose
    // trimmed end is ';', so it may span lines, and text after the last ';' is dropped.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (!line.trimmed().endsWith(QLatin1Char(';')))
            continue;
        result << statement;
        statement.clear();
    }
    return result;
}

bool createDatabase(const QString& file, QStringList& report)
{
    if (QFileInfo::exists(file))
        return true;
    const QStringList tables = statements(QStringLiteral(":/install/schema.sql"));
    if (tables.isEmpty()) {
        report << QStringLiteral("The database schema is missing from the program");
        return false;
    }
    // The index statements come after the tables they refer to.
    const QStringList script = tables + statements(QStringLiteral(":/install/indexes.sql"));
    // Built under a temporary name and renamed when complete, so that a failed
    // run never leaves a half-made database that a second run would accept.
    const QString partial = file + QStringLiteral(".new");
    // A .new file left by an earlier failed run is removed, so the NewOnly open below can succeed.
    QFile::remove(partial);
    // The technical users' passwords and keys live here: the file is the
    // owner's from its first byte (the engine's journals take its mode).
    {
        QFile empty(partial);
        // The handle closes at the end of this block, before the engine opens the same file.
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            report << QStringLiteral("Cannot create %1: %2").arg(file, empty.errorString());
            return false;
        }
    }
    // A connection of its own, removed only after the QSqlDatabase and QSqlQuery objects have left
    // their scope.
    const QString connection = QStringLiteral("pelvor1-install");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(partial);
        if (!db.open()) {
            report << QStringLiteral("Cannot create %1: %2").arg(file, db.lastError().text());
            ok = false;
        } else {
            QSqlQuery q(db);
            db.transaction();
            for (const QString& statement : script) {
                if (!q.exec(statement)) {
                    report << QStringLiteral("Cannot create %1: %2").arg(file, q.lastError().text());
                    ok = false;
                    break;
                }
            }
            // After a failed statement the short-circuit skips commit, and the partial file is
            // deleted below.
            ok = ok && db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (ok && !QFile::rename(partial, file)) {
        report << QStringLiteral("Cannot create %1").arg(file);
        ok = false;
    }
    if (!ok) {
        QFile::remove(partial);
        return false;
    }
    report << QStringLiteral("Created %1").arg(file);
    return true;
}

} // namespace

bool createRoot(const QString& root, QStringList& report)
{
    initInstallResources();
    bool ok = true;
    QDir dir;
    // The empty name stands for the root and comes first, so the root gets its owner-only mode
    // before mkpath for a subfolder could create it.
    for (const QString& sub : {QString(), QStringLiteral("mappa1"), QStringLiteral("mappa2"), QStringLiteral("mappa3"),
                               QStringLiteral("mappa4"), QStringLiteral("log")}) {
        const QString path = sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
        if (QFileInfo(path).isDir())
            continue;
        // A new root is the owner's alone; a root that exists keeps its mode.
        const bool made = sub.isEmpty() ? createPrivateFolder(path) : dir.mkpath(path);
        if (!made) {
            report << QStringLiteral("Cannot create the folder %1").arg(path);
            ok = false;
        } else {
            report << QStringLiteral("Created %1").arg(path);
        }
    }
    // When any folder is missing, no file is attempted.
    if (!ok)
        return false;
    // The call comes before "&& ok", so each step runs even after an earlier one failed and report
    // lists every failure.
    ok = copyTemplate(QStringLiteral(":/install/FUT.txt"), root + QStringLiteral("/FUT.txt"), report) && ok;
    ok = copyTemplate(QStringLiteral(":/install/FIND.txt"), root + QStringLiteral("/FIND.txt"), report) && ok;
    ok = createDatabase(root + QStringLiteral("/pelvor1.db"), report) && ok;
    return ok;
}

bool addIndexes(const QString& connection)
{
    // false: the connection is taken as it is, not opened here.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    bool ok = true;
    for (const QString& statement : statements(QStringLiteral(":/install/indexes.sql"))) {
        QSqlQuery q(db);
        // Every statement is tried; one refused statement makes the result false but does not stop
        // the rest.
        ok = q.exec(statement) && ok;
    }
    return ok;
}

} // namespace Install
