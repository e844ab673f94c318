/*
 * Drives the proxy settings window, checking what its boxes show from the proxi row with ekulcs =
 * 1 and what its save button writes back there. open() calls the main window's b13 handler and
 * returns the window the module holds. storedRow() reads that row back column by column. While the
 * window is loaded, the main window stays disabled; both the save and the close box re-enable it,
 * but only the save writes.
 */
#include "masterdata_fixture.h"

#include "masterdata/proxi.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using masterdatatest::MasterData;

class ProxySettings : public MasterData {
protected:
    proxi& open()
    {
        // Calling the handler directly opens the window even though the b13 button is disabled, as
        // the first test checks.
        Module1::fo00().b13_Click();
        return Module1::proxi();
    }

    QStringList storedRow() const
    {
        QStringList row;
        // Columns come in the window's order: in-use flag, domain, port, login, password, auth
        // method. A missing row gives "<no row>" for each column, and a NULL reads as "<null>", as
        // the close-box test expects.
        for (const char* field : {"p_van", "domain", "port", "login", "pass", "aut"})
            row << env.column(QStringLiteral("SELECT ") + QString::fromLatin1(field) +
                              QStringLiteral(" FROM proxi WHERE ekulcs = 1"))
                       .value(0, QStringLiteral("<no row>"));
        return row;
    }
};

TEST_F(ProxySettings, ReachedOnlyThroughItsHandlerAndShowsTheRow)
{
    EXPECT_FALSE(Module1::fo00().ui().b13->isEnabled());
    env.exec("UPDATE proxi SET p_van = 1, domain = 'proxy.local', port = '8080', login = 'user', pass = 'jelszo', "
             "aut = 'basic' WHERE ekulcs = 1");
    proxi& w = open();
    proxiUi& u = w.ui();
    EXPECT_TRUE(w.Visible());
    EXPECT_FALSE(Module1::fo00().Enabled());
    EXPECT_EQ(w.Caption(), QStringLiteral("Pelvor1"));
    EXPECT_EQ(u.SSPanel1->text(), QStringLiteral("PROXI BEÁLLÍTÁS"));
    EXPECT_EQ(u.SSPanel2->text(), QStringLiteral("Proxi beállítások, ha van a rendszerben. "));
    EXPECT_EQ(u.Check1->text(), QStringLiteral("Proxi van"));
    EXPECT_EQ(u.Label5->text(), QStringLiteral("ProxyAuthMethod:"));
    EXPECT_TRUE(u.Check1->isChecked());
    EXPECT_EQ(u.Text1->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(u.Text2->text(), QStringLiteral("8080"));
    EXPECT_EQ(u.Text3->text(), QStringLiteral("user"));
    EXPECT_EQ(u.Text4->text(), QStringLiteral("jelszo"));
    EXPECT_EQ(u.Text5->text(), QStringLiteral("basic"));

    u.Check1->setChecked(false);
    u.Text2->setText(QStringLiteral("3128"));
    // A cleared box writes the empty text.
    u.Text4->clear();
    // The unchecked box is saved as 0 and every box's text as it stands, so the cleared password
    // becomes the empty text.
    w.SSCommand1_Click();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_EQ(storedRow(), QStringList({"0", "proxy.local", "3128", "user", "", "basic"}));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(ProxySettings, NullOrEmptyFieldsKeepTheBoxAndSaveAsEmptyText)
{
    env.exec("UPDATE proxi SET domain = NULL, port = '', login = 'x' WHERE ekulcs = 1");
    proxi& w = open();
    proxiUi& u = w.ui();
    EXPECT_EQ(u.Text1->text(), QString());
    EXPECT_EQ(u.Text2->text(), QString());
    // What was typed stays in boxes whose field is empty; a stored value comes back.
    u.Text1->setText(QStringLiteral("gepelt"));
    u.Text3->setText(QStringLiteral("gepelt"));
    // Switching to the main window and back reloads the row. Text3 gets its stored "x" back, while
    // Text1, whose field is NULL, keeps what was typed.
    Module1::fo00().activate();
    w.activate();
    EXPECT_EQ(u.Text1->text(), QStringLiteral("gepelt"));
    EXPECT_EQ(u.Text3->text(), QStringLiteral("x"));
    u.Text1->clear();
    w.SSCommand1_Click();
    // The flag keeps the seeded 0, and the NULL pass and aut columns come back as the empty text
    // of their empty boxes.
    EXPECT_EQ(storedRow(), QStringList({"0", "", "", "x", "", ""}));
}

TEST_F(ProxySettings, NullInUseFlagShowsClearedAndSavesNo)
{
    // The installed schema keeps the flag from being Null; an older file may not.
    env.exec("DROP TABLE proxi");
    // The table is rebuilt without constraints, so every field, the flag included, starts NULL.
    env.exec("CREATE TABLE proxi (ekulcs INTEGER PRIMARY KEY, p_van INTEGER, domain TEXT, port TEXT, login TEXT, "
             "pass TEXT, aut TEXT)");
    env.exec("INSERT INTO proxi (ekulcs) VALUES (1)");
    proxi& w = open();
    EXPECT_FALSE(w.ui().Check1->isChecked());
    w.SSCommand1_Click();
    EXPECT_EQ(storedRow(), QStringList({"0", "", "", "", "", ""}));
}

TEST_F(ProxySettings, CloseBoxSavesNothingAndEnablesTheMainWindow)
{
    proxi& w = open();
    w.ui().Check1->setChecked(true);
    w.ui().Text1->setText(QStringLiteral("proxy.local"));
    // Closing the widget takes the close-box path, not SSCommand1_Click.
    w.widget()->close();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    // The seeded row is untouched: flag 0 and the other five columns still NULL.
    EXPECT_EQ(storedRow(), QStringList({"0", "<null>", "<null>", "<null>", "<null>", "<null>"}));
}

TEST_F(ProxySettings, MissingSettingsRowIsReportedAndNothingElseHappens)
{
    env.exec("DELETE FROM proxi");
    proxi& w = open();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_TRUE(sys.boxes[0].text.contains(QStringLiteral("proxi beállítások sora")));
    EXPECT_TRUE(w.Visible());

    // "Kilépés" cannot save either: the same box, no row is made, the window stays.
    w.ui().Text1->setText(QStringLiteral("proxy.local"));
    // The save reports the missing row again instead of inserting one. The window stays loaded and
    // the main window stays disabled until the close box.
    w.SSCommand1_Click();
    EXPECT_EQ(sys.boxes.size(), 2);
    EXPECT_EQ(sys.boxes[1].text, sys.boxes[0].text);
    EXPECT_EQ(env.column("SELECT count(*) FROM proxi"), QStringList({"0"}));
    EXPECT_TRUE(w.IsLoaded());
    EXPECT_FALSE(Module1::fo00().Enabled());
    w.widget()->close();
    EXPECT_TRUE(Module1::fo00().Enabled());
}

} // namespace
