// A database made before the indexes gets them when the program opens it;
// its tables and rows stay as they were.

#include "support/testenv.h"

#include "common/module1.h"
#include "platform/dbconnection.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The file's schema entries of one kind, by name.
QStringList schemaEntries(const QString& file, const QString& type)
{
    QStringList names;
    const QString connection = QStringLiteral("schema-entries");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND sql IS NOT NULL ORDER BY name"));
            q.addBindValue(type);
            q.exec();
            while (q.next())
                names << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return names;
}

// The file as an earlier install left it: tables and rows, no index. The
// indexes the install step makes, by name.
QStringList olderCopy(testenv::TempRoot& env, const QString& older)
{
    const QString installed = env.path("pelvor1.db");
    const QStringList indexes = schemaEntries(installed, "index");
    EXPECT_FALSE(indexes.isEmpty()) << "the install step makes them";

    // The same file as an earlier install left it: tables and rows, no index.
    env.exec("INSERT INTO feldolgozo (szamla_nev) VALUES ('A_CR.xml')");
    EXPECT_TRUE(QFile::copy(installed, older));
    const QString connection = QStringLiteral("drop-indexes");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(older);
        EXPECT_TRUE(db.open());
        for (const QString& index : indexes)
            QSqlQuery(db).exec(QStringLiteral("DROP INDEX \"%1\"").arg(index));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    EXPECT_TRUE(schemaEntries(older, "index").isEmpty());
    return indexes;
}

TEST(DatabaseIndexes, AnOlderDatabaseGetsThemAtItsFirstOpeningWithItsRowsKept)
{
    testenv::TempRoot env;
    const QString older = env.path("older.db");
    const QStringList indexes = olderCopy(env, older);
    const QStringList tables = schemaEntries(older, "table");

    Module1::DbPath = older;
    EXPECT_EQ(Module1::CountRecords("feldolgozo", ""), 1);
    EXPECT_EQ(schemaEntries(older, "index"), indexes);
    EXPECT_EQ(schemaEntries(older, "table"), tables);
    EXPECT_EQ(Module1::GetFieldValue("szamla_nev", "feldolgozo", ""), "A_CR.xml");
}

// Another program holds the file's write lock at the first opening: the
// indexes cannot be made then, which is said once, and the next opening
// makes them.
TEST(DatabaseIndexes, AFirstOpeningThatCannotMakeThemIsLoggedAndTheNextOneDoes)
{
    testenv::TempRoot env;
    const QString older = env.path("older.db");
    const QStringList indexes = olderCopy(env, older);
    platform::setLockWaitForTests(50);
    const QString holder = QStringLiteral("other-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(older);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        Module1::DbPath = older;
        EXPECT_EQ(Module1::CountRecords("feldolgozo", ""), 1);
        EXPECT_EQ(Module1::CountRecords("feldolgozo", ""), 1);
        EXPECT_TRUE(schemaEntries(older, "index").isEmpty());
        QSqlQuery(other).exec("ROLLBACK");
        other.close();
    }
    QSqlDatabase::removeDatabase(holder);
    platform::setLockWaitForTests(0);
    EXPECT_EQ(env.logLines().filter(QString::fromUtf8("Az indexek nem készültek el")).size(), 1)
        << env.logLines().join('\n').toStdString();

    EXPECT_EQ(Module1::CountRecords("feldolgozo", ""), 1);
    EXPECT_EQ(schemaEntries(older, "index"), indexes);
}

} // namespace
