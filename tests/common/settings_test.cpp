/*
 * Tests LoadSettings, which reads the software record and, for a non-empty short name, one
 * taxpayer record from the database into Module1's global variables. The fixture first sets every
 * global to a known old value, so each check can tell which fields were overwritten and where a
 * copy stopped. Rows go in through the TempRoot's database with bound parameters. TearDown
 * requires that no Qt SQL connection is left open, even after a throw.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/errors.h"

#include <QFile>
#include <QSqlDatabase>

namespace {

using namespace Module1;

// The eight software globals in the order they are copied, matching expectedSoftware and
// oldSoftware position by position.
QStringList softwareVars()
{
    return {SwId, SwName, SwOperation, SwMainVersion, SwDevName, SwDevEmail, SwDevCountry, SwDevTaxNumber};
}

// The eight taxpayer globals, in the same order as expectedTaxpayer; NullFieldStopsTheCopyThere
// shows that the copy follows this order.
QStringList taxpayerVars()
{
    return {TechUserLogin, TechUserPassword, XmlSignKey,     XmlExchangeKey,
            TaxNumber,     NavServer,        RequestVersion, HeaderVersion};
}

const QStringList oldTaxpayer = {"old-login", "old-pw",       "old-sign", "old-xchg",
                                 "00000000",  "https://old/", "2.0",      "0.9"};
const QStringList oldSoftware = {"old-id", "old-name", "old-op", "old-ver", "old-dev", "old@x", "XX", "99999999"};

class LoadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Commas chain several assignments in one statement; each global gets the old value at its
        // position.
        SwId = oldSoftware[0], SwName = oldSoftware[1], SwOperation = oldSoftware[2], SwMainVersion = oldSoftware[3];
        SwDevName = oldSoftware[4], SwDevEmail = oldSoftware[5], SwDevCountry = oldSoftware[6];
        SwDevTaxNumber = oldSoftware[7];
        TechUserLogin = oldTaxpayer[0], TechUserPassword = oldTaxpayer[1], XmlSignKey = oldTaxpayer[2];
        XmlExchangeKey = oldTaxpayer[3], TaxNumber = oldTaxpayer[4], NavServer = oldTaxpayer[5];
        RequestVersion = oldTaxpayer[6], HeaderVersion = oldTaxpayer[7];
    }
    // LoadSettings must close and remove its connection on every path, including the ones that
    // throw.
    void TearDown() override { EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()); }

    // country fills orszag, the seventh software field, so passing a null QVariant puts a NULL
    // there.
    void addSoftware(const QVariant& country = "HU")
    {
        env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam, "
                 "belepo) VALUES ('HU12345678-000001', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', 'Fejleszto Kft', "
                 "'dev@example.hu', ?, '12345678', 'YWJj')",
                 {country});
    }
    // A null exchangeKey stores NULL in xml_csere; otherwise the key is the prefix followed by the
    // name, as expectedTaxpayer assumes.
    void addTaxpayer(const QString& name, const QVariant& exchangeKey = "csere-")
    {
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES (?, ?, ?, ?, ?, ?, ?, '3.0', '1.0')",
                 {name, name + "-tech", name + "-pw", name + "-sign",
                  exchangeKey.isNull() ? exchangeKey : QVariant(exchangeKey.toString() + name), "11111111",
                  "https://api-test.example/invoiceService/v3/"});
    }
    static QStringList expectedTaxpayer(const QString& name)
    {
        return {name + "-tech",  name + "-pw", name + "-sign",
                "csere-" + name, "11111111",   "https://api-test.example/invoiceService/v3/",
                "3.0",           "1.0"};
    }
    const QStringList expectedSoftware = {"HU12345678-000001", "Szamlazo", "LOCAL_SOFTWARE", "1.0", "Fejleszto Kft",
                                          "dev@example.hu",    "HU",       "12345678"};

    testenv::TempRoot env;
};

TEST_F(LoadSettingsTest, EmptyShortNameLoadsTheSoftwareRecordOnly)
{
    addSoftware();
    addTaxpayer("ceg1");
    // An empty name reads no taxpayer, so those globals keep their old values.
    LoadSettings("");
    EXPECT_EQ(softwareVars(), expectedSoftware);
    EXPECT_EQ(taxpayerVars(), oldTaxpayer);
}

TEST_F(LoadSettingsTest, KnownShortNameLoadsBoth)
{
    addSoftware();
    addTaxpayer("ceg1");
    addTaxpayer("ceg2");
    LoadSettings("ceg2");
    EXPECT_EQ(softwareVars(), expectedSoftware);
    EXPECT_EQ(taxpayerVars(), expectedTaxpayer("ceg2"));
}

TEST_F(LoadSettingsTest, ShortNameMatchesTheWayTheDatabaseCompares)
{
    addSoftware();
    addTaxpayer("Ceg1");
    // CEG1 finds Ceg1, so the lookup compares without regard to case.
    LoadSettings("CEG1");
    EXPECT_EQ(taxpayerVars(), expectedTaxpayer("Ceg1"));
}

TEST_F(LoadSettingsTest, ApostropheInTheShortNameIsJustText)
{
    addSoftware();
    addTaxpayer("O'Brien");
    addTaxpayer("x");
    // The apostrophe has to reach the query as data; a name pasted into the SQL text would break
    // the statement.
    LoadSettings("O'Brien");
    EXPECT_EQ(taxpayerVars(), expectedTaxpayer("O'Brien"));
    // An attempt to widen the condition finds nothing.
    EXPECT_THROW(LoadSettings("x' OR '1'='1"), platform::AppError);
    EXPECT_EQ(taxpayerVars(), expectedTaxpayer("O'Brien"));
}

TEST_F(LoadSettingsTest, EmptySoftwareTableClearsItAndLeavesTheTaxpayer)
{
    addTaxpayer("ceg1");
    // Each pass calls SetUp again to start from the old values. With no software row, the software
    // globals are emptied and the taxpayer is not read, even for a name that exists.
    for (const char* name : {"", "ceg1"}) {
        SetUp();
        LoadSettings(name);
        EXPECT_EQ(softwareVars(), QStringList(8, QString())) << name;
        EXPECT_EQ(taxpayerVars(), oldTaxpayer) << name;
    }
}

TEST_F(LoadSettingsTest, FirstSoftwareRowIsTaken)
{
    addSoftware();
    // A second row that would overwrite every field if it were read.
    env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam) "
             "VALUES ('b','b','b','b','b','b','b','b')");
    LoadSettings("");
    EXPECT_EQ(softwareVars(), expectedSoftware);
}

TEST_F(LoadSettingsTest, UnknownShortNameRaisesAndKeepsTheTaxpayer)
{
    addSoftware();
    addTaxpayer("ceg1");
    // The software part is loaded before the missing taxpayer is noticed, and no taxpayer field is
    // touched.
    EXPECT_THROW(LoadSettings("nincs"), platform::AppError);
    EXPECT_EQ(softwareVars(), expectedSoftware);
    EXPECT_EQ(taxpayerVars(), oldTaxpayer);
}

TEST_F(LoadSettingsTest, NullFieldStopsTheCopyThere)
{
    addSoftware();
    addTaxpayer("ceg1", QVariant());
    try {
        LoadSettings("ceg1");
        FAIL() << "no error";
    } catch (const platform::AppError& e) {
        // The null raises this description instead of being read as an empty string.
        EXPECT_EQ(e.description(), "Invalid use of Null");
    }
    // Login, password and signing key come before the exchange key.
    const QStringList fresh = expectedTaxpayer("ceg1");
    // xml_csere is the fourth taxpayer field. The three before it are already copied when the null
    // stops the load, and the rest keep their old values.
    EXPECT_EQ(taxpayerVars(), QStringList({fresh[0], fresh[1], fresh[2], oldTaxpayer[3], oldTaxpayer[4], oldTaxpayer[5],
                                           oldTaxpayer[6], oldTaxpayer[7]}));
}

TEST_F(LoadSettingsTest, NullSoftwareFieldStopsTheCopyThere)
{
    addSoftware(QVariant());
    addTaxpayer("ceg1");
    EXPECT_THROW(LoadSettings("ceg1"), platform::AppError);
    // orszag is the seventh field, so the first six are new and the last two old, and the taxpayer
    // is never reached.
    QStringList expected = expectedSoftware.mid(0, 6) + oldSoftware.mid(6);
    EXPECT_EQ(softwareVars(), expected);
    EXPECT_EQ(taxpayerVars(), oldTaxpayer);
}

TEST_F(LoadSettingsTest, MissingDatabaseRaises)
{
    // A path to a file that does not exist; the failed open must not create it.
    DbPath = env.path("masik.db");
    EXPECT_THROW(LoadSettings("ceg1"), platform::AppError);
    EXPECT_FALSE(QFile::exists(DbPath));
    EXPECT_EQ(softwareVars(), oldSoftware);
    EXPECT_EQ(taxpayerVars(), oldTaxpayer);
}

} // namespace
