// A database made before the indexes gets them when the program opens it;
// its tables and rows stay as they were.

#include "support/testenv.h"

#include "common/module1.h"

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

TEST(DatabaseIndexes, AnOlderDatabaseGetsThemAtItsFirstOpeningWithItsRowsKept)
{
    testenv::TempRoot env;
    const QString installed = env.path("pelvor1.db");
    const QStringList indexes = schemaEntries(installed, "index");
    ASSERT_FALSE(indexes.isEmpty()) << "the install step makes them";

    // The same file as an earlier install left it: tables and rows, no index.
    env.exec("INSERT INTO feldolgozo (szamla_nev) VALUES ('A_CR.xml')");
    const QString older = env.path("older.db");
    ASSERT_TRUE(QFile::copy(installed, older));
    const QString connection = QStringLiteral("drop-indexes");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(older);
        ASSERT_TRUE(db.open());
        for (const QString& index : indexes)
            QSqlQuery(db).exec(QStringLiteral("DROP INDEX \"%1\"").arg(index));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    ASSERT_TRUE(schemaEntries(older, "index").isEmpty());
    const QStringList tables = schemaEntries(older, "table");

    Module1::DbPath = older;
    EXPECT_EQ(Module1::CountRecords("feldolgozo", ""), 1);
    EXPECT_EQ(schemaEntries(older, "index"), indexes);
    EXPECT_EQ(schemaEntries(older, "table"), tables);
    EXPECT_EQ(Module1::GetFieldValue("szamla_nev", "feldolgozo", ""), "A_CR.xml");
}

} // namespace
