/*
 * Checks that Install::createRoot builds a working root out of an empty folder and leaves an
 * existing one as it is. A first run must make the fixed sub-folders, the two text templates and a
 * SQLite database whose tables have their columns in a fixed order. A second run must report
 * nothing and keep the rows and file contents already there. Table layouts are read through a
 * separate, named Qt SQL connection, which is opened, used and removed within one helper so that
 * no connection outlives a check.
 */
#include "support/testenv.h"

#include "common/install.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace {

// Returns the table's column names in declared order, or an empty list when the file cannot be
// opened or the table is not there.
QStringList fieldsOf(const QString& dbFile, const QString& table)
{
    QStringList names;
    {
        // A named connection keeps this lookup apart from Qt's default connection and from any
        // connection the code under test opens.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fields"));
        db.setDatabaseName(dbFile);
        EXPECT_TRUE(db.open());
        const QSqlRecord rec = db.record(table);
        for (int i = 0; i < rec.count(); ++i)
            names << rec.fieldName(i);
        db.close();
    }
    // This runs only after the block has destroyed db, because Qt expects no live handle on a
    // connection while it is being removed.
    QSqlDatabase::removeDatabase(QStringLiteral("fields"));
    return names;
}

TEST(Install, EmptyRootGetsFoldersTemplatesAndTables)
{
    testenv::TempRoot env(false);
    QStringList report;
    ASSERT_TRUE(Install::createRoot(env.root(), report)) << report.join('\n').toStdString();
    // Each sub-folder name is streamed into its failure message, so a missing folder is named.
    for (const char* sub : {"mappa1", "mappa2", "mappa3", "mappa4", "log"})
        EXPECT_TRUE(QFileInfo(env.path(QString::fromLatin1(sub))).isDir()) << sub;
    EXPECT_TRUE(env.exists("FUT.txt"));
    EXPECT_TRUE(env.exists("FIND.txt"));
    const QString db = env.path("pelvor1.db");
    EXPECT_EQ(fieldsOf(db, "felhasznalok"),
              QStringList({"fszam", "fnev_rov", "t_tfnev", "t_jelszo", "xml_ala", "xml_csere", "adoszam", "nav_szerv",
                           "requestVersion", "headerVersion", "elsodleges"}));
    // The first column name contains an accented letter, hence fromUtf8; the list must match it
    // exactly.
    EXPECT_EQ(fieldsOf(db, "sw_torzs"), QStringList({QString::fromUtf8("azonositó"), "neve", "mukodes", "fo_ver",
                                                     "f_neve", "f_email", "orszag", "f_adoszam", "belepo"}));
    EXPECT_EQ(fieldsOf(db, "feldolgozo"),
              QStringList({"sorsz", "szamla_nev", "rovid_nev", "transactionId", "r_index", "index", "kuld_ido",
                           "valasz_azonnal", "feldolg_statusz", "torol", "warn"}));
    EXPECT_EQ(fieldsOf(db, "szamlak"), QStringList({"szsz", "rovid_nev", "transactionId", "valasz_azonnal",
                                                    "feldolg_statusz", "index", "kuld_ido", "warn"}));
    EXPECT_EQ(fieldsOf(db, "proxi"), QStringList({"ekulcs", "p_van", "domain", "port", "login", "pass", "aut"}));
    // A new database holds exactly one proxi row, keyed 1.
    EXPECT_EQ(env.column("SELECT ekulcs FROM proxi"), QStringList({"1"}));
}

TEST(Install, SecondRunChangesNothing)
{
    testenv::TempRoot env;
    // A row and a changed template that the second run must neither wipe nor overwrite.
    env.exec("INSERT INTO felhasznalok (fnev_rov) VALUES ('ceg1')");
    env.writeFile("FUT.txt", "sajat");
    QStringList report;
    ASSERT_TRUE(Install::createRoot(env.root(), report));
    // An empty report means the second run found nothing to create.
    EXPECT_TRUE(report.isEmpty()) << report.join('\n').toStdString();
    EXPECT_EQ(env.column("SELECT fnev_rov FROM felhasznalok"), QStringList({"ceg1"}));
    EXPECT_EQ(env.readFile("FUT.txt"), QByteArray("sajat"));
}

TEST(Install, ShortNameIsUnique)
{
    testenv::TempRoot env;
    env.exec("INSERT INTO felhasznalok (fnev_rov) VALUES ('ceg1')");
    QStringList report;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("uniq"));
        db.setDatabaseName(env.path("pelvor1.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // fnev_rov has a uniqueness rule in the database itself, so the duplicate insert fails on
        // any connection, not only through the application's code.
        EXPECT_FALSE(q.exec("INSERT INTO felhasznalok (fnev_rov) VALUES ('ceg1')"));
        db.close();
    }
    // Removed after the block, for the same reason as in fieldsOf.
    QSqlDatabase::removeDatabase(QStringLiteral("uniq"));
    // The count stays at 1: the failed insert added nothing.
    EXPECT_EQ(env.column("SELECT count(*) FROM felhasznalok"), QStringList({"1"}));
}

} // namespace
