/*
 * Exercises Module1::CountRecords, GetFieldValue and UpdateField against the SQLite file each
 * TempRoot installs, or the file Module1::DbPath is pointed at. Each procedure takes a table, a
 * field or value, and a condition text written as SQL, with an optional list of values bound to
 * "?" marks in order. Engine failures come back as platform::AppError carrying the engine's own
 * message, and they leave every table as it was. A missing database file is an error and is not
 * created. After every test, TearDown checks that no connection and no override cursor is left,
 * even after a throw.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/errors.h"

#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>

#include <functional>

namespace {

using Module1::CountRecords;
using Module1::GetFieldValue;
using Module1::UpdateField;

class Procedures : public ::testing::Test {
protected:
    void addTaxpayers(const QStringList& names)
    {
        for (const QString& n : names)
            env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev) VALUES (?, ?)", {n, n + "-user"});
    }
    // Row i gets szamla_nev F<i>_CR.xml and rovid_nev F<i>; only row 1 has valasz_azonnal 'OK',
    // the rest are Null. With n = 3, a condition "valasz_azonnal is null" therefore picks rows 2
    // and 3.
    void addQueueRows(int n)
    {
        for (int i = 1; i <= n; ++i)
            env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, valasz_azonnal) VALUES (?, ?, ?)",
                     {QString("F%1_CR.xml").arg(i), QString("F%1").arg(i), i == 1 ? QVariant("OK") : QVariant()});
    }
    // Everything the tables hold, for "nothing changed" checks.
    QStringList dump() const
    {
        // ifnull turns Null into "<null>", so a Null and the text 'NULL' differ in the dump, and
        // each table is ordered so the lists compare row by row.
        QStringList all;
        for (const char* sql :
             {"SELECT fnev_rov || '|' || ifnull(t_tfnev, '<null>') FROM felhasznalok ORDER BY fszam",
              "SELECT szamla_nev || '|' || ifnull(torol, '<null>') || '|' || ifnull(warn, '<null>') FROM feldolgozo "
              "ORDER BY sorsz",
              "SELECT ifnull(belepo, '<null>') FROM sw_torzs"})
            all += env.column(sql);
        return all;
    }
    // No procedure leaves a connection or the hourglass behind.
    void TearDown() override
    {
        // A name left here means some call did not remove its connection, including calls that
        // threw.
        EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty())
            << QSqlDatabase::connectionNames().join(",").toStdString();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    testenv::TempRoot env;
};

// An empty condition counts the whole table; conditions are SQL text the caller writes, quoting
// and all, as the reserved name "index" shows.
TEST_F(Procedures, CountRecords)
{
    EXPECT_EQ(CountRecords("felhasznalok", ""), 0);
    addTaxpayers({"ceg1", "ceg2", "ceg3"});
    struct Case {
        const char* name;
        const char* table;
        const char* where;
        int expected;
    };
    const Case cases[] = {
        {"whole table", "felhasznalok", "", 3},
        {"a known short name", "felhasznalok", "fnev_rov = 'ceg2' ", 1},
        {"a short name no row has", "felhasznalok", "fnev_rov = 'nincs' ", 0},
        {"the engine's text comparison ignores case", "felhasznalok", "fnev_rov = 'CEG3' ", 1},
        {"an empty table", "feldolgozo", "", 0},
        {"a condition on the quoted field index", "feldolgozo", "\"index\" = 1 ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountRecords(c.table, c.where), c.expected) << c.name;
}

// An empty string is the answer for no row, for a field the table lacks, for a Null and for a
// condition that selects nothing. Without a condition the first row answers, and field names match
// whatever their case.
TEST_F(Procedures, GetFieldValue)
{
    EXPECT_EQ(GetFieldValue("belepo", "sw_torzs", ""), "") << "no row";
    // In this SQL the accented field name needs double quotes, while GetFieldValue below takes it
    // bare.
    env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, belepo) VALUES ('HU12345678', 'elso', 'YWJj')");
    env.exec("INSERT INTO sw_torzs (neve, belepo) VALUES ('masodik', 'eHl6')");
    addTaxpayers({"ceg1"});
    addQueueRows(2);
    struct Case {
        const char* name;
        const char* field;
        const char* table;
        const char* where;
        const char* expected;
    };
    const Case cases[] = {
        {"first row of the table", "belepo", "sw_torzs", "", "YWJj"},
        {"field name in another case", "BELEPO", "sw_torzs", "", "YWJj"},
        {"field with an accent", "azonositó", "sw_torzs", "", "HU12345678"},
        {"a missing field", "nincs_ilyen", "sw_torzs", "", ""},
        {"a Null", "t_jelszo", "felhasznalok", "fnev_rov = 'ceg1' ", ""},
        {"a condition picks the row", "neve", "sw_torzs", "belepo = 'eHl6' ", "masodik"},
        {"no row selected", "t_tfnev", "felhasznalok", "fnev_rov = 'nincs' ", ""},
        {"a number as text", "sorsz", "feldolgozo", "szamla_nev = 'F2_CR.xml' ", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFieldValue(QString::fromUtf8(c.field), c.table, c.where), QString::fromUtf8(c.expected)) << c.name;
}

// All three rows start as 'regi'; afterwards F1 is Null, F2 holds the text NULL, and F3, matched
// by neither condition, keeps 'regi'.
TEST_F(Procedures, UpdateFieldNullWordAndText)
{
    addQueueRows(3);
    env.exec("UPDATE feldolgozo SET warn = 'regi'");

    // The lower-case word between quotes, blanks around it, sets Null.
    UpdateField("warn", "  'null' ", "feldolgozo", "szamla_nev = 'F1_CR.xml' ");
    // In capitals it is just a text.
    UpdateField("warn", "'NULL'", "feldolgozo", "szamla_nev = 'F2_CR.xml' ");
    EXPECT_EQ(env.column("SELECT ifnull(warn, '<null>') FROM feldolgozo ORDER BY sorsz"),
              QStringList({"<null>", "NULL", "regi"}));

    // Null without a condition reaches every row.
    UpdateField("warn", "'null'", "feldolgozo", "");
    EXPECT_EQ(env.column("SELECT ifnull(warn, '<null>') FROM feldolgozo ORDER BY sorsz"),
              QStringList({"<null>", "<null>", "<null>"}));
}

// Only row 1 has an answer, so torol goes to rows 2 and 3. The "index" update then follows torol
// to the same rows, and an empty condition sets all three.
TEST_F(Procedures, UpdateFieldConditionAndEveryRow)
{
    addQueueRows(3);
    UpdateField("torol", "'TÖRÖL'", "feldolgozo", "valasz_azonnal is null ");
    EXPECT_EQ(env.column("SELECT ifnull(torol, '<null>') FROM feldolgozo ORDER BY sorsz"),
              QStringList({"<null>", "TÖRÖL", "TÖRÖL"}));

    UpdateField("index", "0", "feldolgozo", "torol = 'TÖRÖL' ");
    EXPECT_EQ(env.column("SELECT ifnull(\"index\", '<null>') FROM feldolgozo ORDER BY sorsz"),
              QStringList({"<null>", "0", "0"}));

    UpdateField("valasz_azonnal", "'OK'", "feldolgozo", "");
    EXPECT_EQ(env.column("SELECT valasz_azonnal FROM feldolgozo"), QStringList({"OK", "OK", "OK"}));
}

// Each call must throw AppError with a description, and the dump must match the one taken before;
// the last case would delete felhasznalok rows if a second statement ran.
TEST_F(Procedures, EngineErrorsReachTheCallerAndChangeNothing)
{
    addTaxpayers({"ceg1", "ceg2"});
    addQueueRows(2);
    env.exec("INSERT INTO sw_torzs (belepo) VALUES ('YWJj')");
    const QStringList before = dump();

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"count, unbalanced quote", [] { CountRecords("felhasznalok", "fnev_rov = 'ceg1 "); }},
        {"value, unbalanced quote", [] { GetFieldValue("t_tfnev", "felhasznalok", "fnev_rov = 'ceg1 "); }},
        {"update, unbalanced quote", [] { UpdateField("torol", "'TÖRÖL'", "feldolgozo", "szamla_nev = 'F1 "); }},
        {"update, value breaks the quoting", [] { UpdateField("warn", "'it's'", "feldolgozo", ""); }},
        {"count, no such table", [] { CountRecords("nincs", ""); }},
        {"value, no such table", [] { GetFieldValue("x", "nincs", ""); }},
        {"update, no such field", [] { UpdateField("nincs", "1", "feldolgozo", ""); }},
        {"count, condition not SQL", [] { CountRecords("felhasznalok", "fnev_rov ="); }},
        {"update, a second statement", [] { UpdateField("warn", "'x'; DELETE FROM felhasznalok", "feldolgozo", ""); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const platform::AppError& e) {
            EXPECT_FALSE(e.description().isEmpty()) << c.name;
        }
        // This is checked after every case, so a change left by any one of them is caught at that
        // case.
        EXPECT_EQ(dump(), before) << c.name;
    }
}

// The description is the engine's message word for word, with nothing added.
TEST_F(Procedures, EngineTextIsPassedOn)
{
    try {
        CountRecords("nincs", "");
        FAIL();
    } catch (const platform::AppError& e) {
        EXPECT_EQ(e.description(), "no such table: nincs");
    }
}

// Both a missing file and a file in a missing folder fail for all three procedures, and the
// attempt must not leave a database file behind.
TEST_F(Procedures, MissingDatabaseIsAnErrorAndIsNotCreated)
{
    for (const QString& path : {env.path("nincs.db"), env.path("nincs_mappa/pelvor1.db")}) {
        Module1::DbPath = path;
        EXPECT_THROW(CountRecords("felhasznalok", ""), platform::AppError);
        EXPECT_THROW(GetFieldValue("fnev_rov", "felhasznalok", ""), platform::AppError);
        EXPECT_THROW(UpdateField("torol", "'x'", "feldolgozo", ""), platform::AppError);
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
}

// The path holds a blank, '#', '?', '%' and a non-ASCII letter; the copy of the installed file
// must still open, and its proxi table holds one row.
TEST_F(Procedures, DatabasePathWithUnusualCharacters)
{
    const QString odd = env.path("a b#c?d%e ő.db");
    ASSERT_TRUE(QFile::copy(env.path("pelvor1.db"), odd));
    Module1::DbPath = odd;
    EXPECT_EQ(CountRecords("proxi", ""), 1);
}

// Values go to the "?" marks in order. For UpdateField the value's mark comes before the
// condition's, so the list is {new value, condition value}. A bound "O'" matches nothing because
// the whole value is compared.
TEST_F(Procedures, BoundFormsTakeApostrophes)
{
    addTaxpayers({"O'Brien", "ceg2"});
    addQueueRows(1);
    EXPECT_EQ(CountRecords("felhasznalok", "fnev_rov = ? ", {"O'Brien"}), 1);
    EXPECT_EQ(CountRecords("felhasznalok", "fnev_rov = ? ", {"O'"}), 0);
    EXPECT_EQ(GetFieldValue("t_tfnev", "felhasznalok", "fnev_rov = ? ", {"O'Brien"}), "O'Brien-user");

    UpdateField("warn", "?", "feldolgozo", "szamla_nev = ? ", {"it's a 'warn'", "F1_CR.xml"});
    EXPECT_EQ(env.column("SELECT warn FROM feldolgozo"), QStringList({"it's a 'warn'"}));
    // The literal 'null' still sets Null with a bound condition, so the list holds only the
    // condition's value.
    UpdateField("warn", " 'null' ", "feldolgozo", "szamla_nev = ? ", {"F1_CR.xml"});
    EXPECT_EQ(env.column("SELECT ifnull(warn, '<null>') FROM feldolgozo"), QStringList({"<null>"}));
}

// env.column reads through its own connection, so the update is committed by the time UpdateField
// returns.
TEST_F(Procedures, ChangeIsInTheFileWhenTheCallReturns)
{
    addQueueRows(1);
    UpdateField("feldolg_statusz", "'DONE'", "feldolgozo", "");
    // Another connection sees it at once: nothing is held open.
    EXPECT_EQ(env.column("SELECT feldolg_statusz FROM feldolgozo"), QStringList({"DONE"}));
    EXPECT_EQ(GetFieldValue("feldolg_statusz", "feldolgozo", ""), "DONE");
}

} // namespace
