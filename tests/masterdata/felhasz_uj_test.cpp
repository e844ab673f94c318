/*
 * Tests of the taxpayers' window, opened through the main window's b11 button and backed by the
 * felhasznalok table of the MasterData fixture. The Taxpayers fixture seeds rows straight in SQL,
 * drives the window through its tabs, navigator, grids and buttons, and reads back which of its
 * five frames show, what the grids hold and what the table stores. Tab 1 shows the add frame and
 * tabs 2 to 4 their own frames, while Frame5 stands in for all three on an empty table. The
 * fixture's sys records message boxes, beeps and sleeps and hands out queued answers, so every
 * dialog is checked without a user.
 */
#include "masterdata_fixture.h"

#include "masterdata/felhasz_uj.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace {

using masterdatatest::boxTexts;
using masterdatatest::MasterData;
using platform::isShown;

// Tests that seed no row start on an empty felhasznalok table, as the mandatory-box test's count
// of 0 shows.
class Taxpayers : public MasterData {
protected:
    // Goes through the main window's button the way a user would, so the window's own loading
    // runs; after a close the next call loads it afresh.
    felhasz_uj& open()
    {
        Module1::fo00().b11_Click();
        return Module1::felhasz_uj();
    }

    // Every column except the short name and the technical login is fixed. fszam follows the order
    // of insertion, while the grids sort by short name.
    void addRow(const QString& shortName, const QString& login = QStringLiteral("tech"))
    {
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES (?, ?, 'jelszo', 'alairo', 'csere', '12345678', "
                 "'https://example.hu/invoiceService/v3/', '3.0', '1.0')",
                 {shortName, login});
    }

    // A click on a tab (1 to 4), also on the one already selected.
    static void clickTab(felhasz_uj& w, int index)
    {
        // Tabs are counted from 1 here but from 0 in the bar. setCurrentIndex signals nothing when
        // the index is unchanged, so for the tab already selected the click signal is emitted
        // directly; the new-row test relies on this to click the add tab again.
        QTabBar* bar = w.ui().TabStrip1;
        if (bar->currentIndex() == index - 1)
            emit bar->tabBarClicked(index - 1);
        else
            bar->setCurrentIndex(index - 1);
    }

    // Which of Frame1 to Frame5 are shown, as "10000".
    static QString frames(felhasz_uj& w)
    {
        // One character per frame, in Frame1 to Frame5 order: the add tab on a filled table gives
        // "10000", and tabs 2 to 4 on an empty table give "00001".
        felhasz_ujUi& u = w.ui();
        QString out;
        for (QFrame* f : {u.Frame1, u.Frame2, u.Frame3, u.Frame4, u.Frame5})
            out += isShown(f) ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    // Reads the model cell by cell. Column 1 is the short name, and column 8 the primary flag,
    // which reads "No" for seeded rows.
    static QStringList gridColumn(platform::DBGrid* grid, int column)
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, column).data().toString();
        return out;
    }

    // Column 1 is selected; the grid's current row becomes the edit frame's row, as the ordering
    // test checks.
    static void selectGridRow(platform::DBGrid* grid, int row) { grid->setCurrentIndex(grid->model()->index(row, 1)); }

    // The nine add-frame boxes in the order the save tests them, one for one with the messages of
    // the mandatory-box test.
    static QList<QLineEdit*> addBoxes(felhasz_ujUi& u)
    {
        return {u.Text1, u.Text2, u.Text3, u.Text4, u.Text5, u.Text6, u.Text7, u.Text17, u.Text18};
    }

    // Ordered by fszam, so in insertion order, unlike the grids.
    QStringList shortNames() const { return env.column("SELECT fnev_rov FROM felhasznalok ORDER BY fszam"); }
};

TEST_F(Taxpayers, OpensOnTheAddFrameWithItsDefaultsAndDisablesTheMainWindow)
{
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    EXPECT_TRUE(w.Visible());
    EXPECT_FALSE(Module1::fo00().Enabled());
    EXPECT_EQ(w.Caption(), QStringLiteral("Pelvor1"));
    EXPECT_EQ(u.SSPanel1->text(), QStringLiteral("FELHASZNÁLÓK"));
    EXPECT_EQ(frames(w), QStringLiteral("10000"));
    ASSERT_EQ(u.TabStrip1->count(), 4);
    EXPECT_EQ(u.TabStrip1->tabText(0), QStringLiteral("Felvétel"));
    EXPECT_EQ(u.TabStrip1->tabText(3), QStringLiteral("Törlés"));
    EXPECT_EQ(u.Text7->text(), QStringLiteral("https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/"));
    EXPECT_EQ(u.Text17->text(), QStringLiteral("3.0"));
    EXPECT_EQ(u.Text18->text(), QStringLiteral("1.0"));
    EXPECT_EQ(u.Text19->text(), QStringLiteral("3.0"));
    EXPECT_EQ(u.Text20->text(), QStringLiteral("1.0"));
    EXPECT_EQ(u.Text20->toolTip(), QStringLiteral("Jelenleg 1.0"));
    EXPECT_EQ(u.Text17->toolTip(), QStringLiteral("Hármas verziónál 3.0"));
    // Each add and edit box with its length limit; the object name is streamed so a failure names
    // the box.
    const std::pair<QLineEdit*, int> limits[] = {{u.Text1, 15},  {u.Text2, 20},  {u.Text3, 20},
                                                 {u.Text4, 40},  {u.Text5, 20},  {u.Text6, 12},
                                                 {u.Text16, 15}, {u.Text13, 40}, {u.Text11, 12}};
    for (const auto& [box, limit] : limits)
        EXPECT_EQ(box->maxLength(), limit) << box->objectName().toStdString();
    EXPECT_EQ(u.Text6->toolTip(), QStringLiteral("Cég rövid adószáma! Kötelező! Kötőjeles rész nélkül!"));
    EXPECT_EQ(u.Label3->text(), QStringLiteral("Tech.jelszó"));
    EXPECT_EQ(u.Data2Caption->text(), QStringLiteral("Léptetés a felhasználók között"));
    EXPECT_EQ(u.SSCommand4->toolTip(), QStringLiteral("Adatok ellenőrzése tokenkéréssel!"));
    EXPECT_FALSE(isShown(u.Command1));
    EXPECT_FALSE(isShown(u.Text21));
    EXPECT_FALSE(isShown(u.Text22));
    EXPECT_EQ(u.DBGrid1->columnCaption(2), QStringLiteral("Tech.felhasználó"));
    EXPECT_EQ(u.DBGrid1->columnCaption(8), QStringLiteral("Elsődleges"));
    EXPECT_EQ(u.DBGrid2->columnCaption(2), QStringLiteral("Tech.felhasz.neve"));
    EXPECT_EQ(u.DBGrid2->columnCaption(8), QStringLiteral("elsodleges"));
}

// Kilépés (SSCommand1) and the close box both unload the window and enable the main window again;
// the text typed before is gone at the next opening.
TEST_F(Taxpayers, KilepesAndTheCloseBoxBothEnableTheMainWindow)
{
    felhasz_uj& w = open();
    w.ui().Text1->setText(QStringLiteral("gepelt"));
    w.SSCommand1_Click();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    // The next opening loads the window afresh.
    EXPECT_EQ(open().ui().Text1->text(), QString());
    EXPECT_FALSE(Module1::fo00().Enabled());
    w.widget()->close();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(Taxpayers, MandatoryBoxesAreTestedInOrderAndNothingIsWrittenUntilAllHoldText)
{
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    const QList<QLineEdit*> boxes = addBoxes(u);
    const QStringList messages = {"Neve kötelező!",
                                  "Tech. felhasználó neve kötelező!",
                                  "Tech. jelszó kötelező!",
                                  "Aláírókulcs kötelező!",
                                  "Cserekulcs kötelező!",
                                  "Rövid adószám kötelező!",
                                  "NAV szerver elérési útja kötelező!",
                                  "RequestVersion kötelező!",
                                  "HeaderVersion kötelező!"};
    // All nine boxes are cleared, including the defaults of Text7, Text17 and Text18. Each round
    // then fills one more box, so the save stops at the next empty one: after Text1 holds "v0" the
    // message is "Tech. felhasználó neve kötelező!". Nothing is written until all nine hold text.
    for (QLineEdit* box : boxes)
        box->clear();
    for (int i = 0; i < boxes.size(); ++i) {
        sys.boxes.clear();
        sys.beeps = 0;
        w.SSCommand2_Click();
        ASSERT_EQ(boxTexts(sys), QStringList({messages[i]})) << i;
        EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
        EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
        EXPECT_EQ(sys.beeps, 1);
        EXPECT_EQ(env.column("SELECT count(*) FROM felhasznalok"), QStringList({"0"}));
        boxes[i]->setText(QStringLiteral("v%1").arg(i));
    }
    // With every box filled, the save shows no box and stores the single row "v0".
    sys.boxes.clear();
    w.SSCommand2_Click();
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_EQ(shortNames(), QStringList({"v0"}));

    // The request version alone missing is still reported.
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setText(QStringLiteral("w%1").arg(i));
    // Text17 emptied alone, with everything else filled, still stops the save, and the add boxes
    // keep what was typed.
    u.Text17->clear();
    w.SSCommand2_Click();
    EXPECT_EQ(boxTexts(sys), QStringList({"RequestVersion kötelező!"}));
    EXPECT_EQ(u.Text1->text(), QStringLiteral("w0"));
}

TEST_F(Taxpayers, SaveStoresBlanksAsTypedAndKeepsServiceAndVersions)
{
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    // Two spaces as the name and " tech " are stored exactly as typed. After the save the first
    // six boxes are empty, while the service address and both versions keep their values, so the
    // unchanged Text17 stores "3.0". elsodleges is stored as 0.
    u.Text1->setText(QStringLiteral("  "));
    u.Text2->setText(QStringLiteral(" tech "));
    u.Text3->setText(QStringLiteral("pw"));
    u.Text4->setText(QStringLiteral("sign"));
    u.Text5->setText(QStringLiteral("exch"));
    u.Text6->setText(QStringLiteral("12345678"));
    u.Text7->setText(QStringLiteral("http://127.0.0.1:1/invoiceService/v3/"));
    u.Text18->setText(QStringLiteral("1.1"));
    w.SSCommand2_Click();
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_EQ(env.column("SELECT fnev_rov || '|' || t_tfnev || '|' || t_jelszo || '|' || xml_ala || '|' || "
                         "xml_csere || '|' || adoszam || '|' || nav_szerv || '|' || requestVersion || '|' || "
                         "headerVersion || '|' || elsodleges FROM felhasznalok"),
              QStringList({"  | tech |pw|sign|exch|12345678|http://127.0.0.1:1/invoiceService/v3/|3.0|1.1|0"}));
    for (QLineEdit* box : {u.Text1, u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
        EXPECT_EQ(box->text(), QString()) << box->objectName().toStdString();
    EXPECT_EQ(u.Text7->text(), QStringLiteral("http://127.0.0.1:1/invoiceService/v3/"));
    EXPECT_EQ(u.Text17->text(), QStringLiteral("3.0"));
    EXPECT_EQ(u.Text18->text(), QStringLiteral("1.1"));
}

TEST_F(Taxpayers, NewRowShowsOnlyAfterATabClickEvenOnTheAddTab)
{
    // Text2 to Text6 are filled and Text7, Text17 and Text18 keep their defaults, so the save
    // passes. The grid and the edit frame still show only "bb" until a click on the add tab
    // requeries; after it, "aa" sorts first.
    addRow("bb");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    EXPECT_EQ(u.DBGrid1->ApproxCount(), 1);
    u.Text1->setText(QStringLiteral("aa"));
    for (QLineEdit* box : {u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
        box->setText(QStringLiteral("x"));
    w.SSCommand2_Click();
    EXPECT_EQ(shortNames(), QStringList({"bb", "aa"}));
    EXPECT_EQ(u.DBGrid1->ApproxCount(), 1);
    EXPECT_EQ(u.Text16->text(), QStringLiteral("bb"));
    clickTab(w, 1);
    EXPECT_EQ(frames(w), QStringLiteral("10000"));
    EXPECT_EQ(u.DBGrid1->ApproxCount(), 2);
    EXPECT_EQ(u.Text16->text(), QStringLiteral("aa"));
}

TEST_F(Taxpayers, TabsShowTheirFramesOrNincsTorzsadatOnAnEmptyTable)
{
    felhasz_uj& w = open();
    // On an empty table, tabs 2 to 4 all show Frame5 with "Nincs törzsadat!".
    for (int tab : {2, 3, 4}) {
        clickTab(w, tab);
        EXPECT_EQ(frames(w), QStringLiteral("00001")) << tab;
    }
    EXPECT_EQ(w.ui().Label21->text(), QStringLiteral("Nincs törzsadat!"));
    clickTab(w, 1);
    EXPECT_EQ(frames(w), QStringLiteral("10000"));

    // The row is added while the window is open, and the next tab clicks already see it. expected
    // is indexed by tab number, so its entry 0 is unused.
    addRow("ceg1");
    const char* expected[] = {"", "10000", "01000", "00100", "00010"};
    for (int tab : {2, 3, 4, 1}) {
        clickTab(w, tab);
        EXPECT_EQ(frames(w), QString::fromLatin1(expected[tab])) << tab;
    }
    // An activation shows the add frame whatever tab is selected.
    clickTab(w, 3);
    // Activating the window again shows the add frame, but the tab bar stays on the third tab
    // (index 2).
    Module1::fo00().activate();
    w.activate();
    EXPECT_EQ(frames(w), QStringLiteral("10000"));
    EXPECT_EQ(w.ui().TabStrip1->currentIndex(), 2);
}

TEST_F(Taxpayers, RowsComeInShortNameOrderInTheNavigatorAndBothGrids)
{
    // Inserted as cc, Aa, bb. The navigator and both grids show Aa, bb, cc, and the primary column
    // reads "No" for each row.
    addRow("cc");
    addRow("Aa");
    addRow("bb");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    const QStringList ordered = {"Aa", "bb", "cc"};
    EXPECT_EQ(gridColumn(u.DBGrid1, 1), ordered);
    EXPECT_EQ(gridColumn(u.DBGrid2, 1), ordered);
    EXPECT_EQ(gridColumn(u.DBGrid1, 8), QStringList({"No", "No", "No"}));

    // The navigator starts on the first row; Next on the last row and Previous on the first both
    // stay put.
    QStringList stepped = {u.Text16->text()};
    for (int i = 0; i < 3; ++i) {
        u.Data2Next->click();
        stepped << u.Text16->text();
    }
    // Stepping past the last row stays on it.
    EXPECT_EQ(stepped, QStringList({"Aa", "bb", "cc", "cc"}));
    u.Data2First->click();
    EXPECT_EQ(u.Text16->text(), QStringLiteral("Aa"));
    u.Data2Previous->click();
    EXPECT_EQ(u.Text16->text(), QStringLiteral("Aa"));
    u.Data2Last->click();
    EXPECT_EQ(u.Text16->text(), QStringLiteral("cc"));

    // A row selected in a grid is the row of the edit frame.
    selectGridRow(u.DBGrid2, 1);
    EXPECT_EQ(u.Text16->text(), QStringLiteral("bb"));
    EXPECT_EQ(u.DBGrid1->Row(), 1);
}

TEST_F(Taxpayers, EditsReachTheRowWhenMovingOnRequeryingAndClosing)
{
    addRow("aa");
    addRow("bb");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    clickTab(w, 2);
    // The edited login and the cleared xml_ala reach the table only when the navigator moves on,
    // not while typing.
    u.Text15->setText(QStringLiteral("uj tech"));
    u.Text13->clear();
    EXPECT_EQ(env.column("SELECT t_tfnev FROM felhasznalok WHERE fnev_rov = 'aa'"), QStringList({"tech"}));
    u.Data2Next->click();
    EXPECT_EQ(env.column("SELECT t_tfnev || '|' || xml_ala FROM felhasznalok WHERE fnev_rov = 'aa'"),
              QStringList({"uj tech|"}));
    EXPECT_EQ(u.Text16->text(), QStringLiteral("bb"));

    // A tab click also writes the pending edit, here the tax number of "bb".
    u.Text11->setText(QStringLiteral("87654321"));
    clickTab(w, 3);
    EXPECT_EQ(env.column("SELECT adoszam FROM felhasznalok WHERE fnev_rov = 'bb'"), QStringList({"87654321"}));

    clickTab(w, 2);
    u.Data2Last->click();
    // Closing the window writes the pending password as well. The edit frame's version boxes are
    // bound to no column, so requestVersion stays "3.0" in both rows.
    u.Text14->setText(QStringLiteral("uj jelszo"));
    w.widget()->close();
    EXPECT_EQ(env.column("SELECT t_jelszo FROM felhasznalok WHERE fnev_rov = 'bb'"), QStringList({"uj jelszo"}));
    EXPECT_TRUE(Module1::fo00().Enabled());
    // The versions of the edit frame are tied to no field.
    EXPECT_EQ(env.column("SELECT requestVersion FROM felhasznalok"), QStringList({"3.0", "3.0"}));
}

TEST_F(Taxpayers, RenameToAnExistingShortNameIsRefusedAndDroppedOnClosing)
{
    addRow("aa");
    addRow("bb");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    clickTab(w, 2);
    // "BB" is refused although only "bb" exists, so the check ignores case. The error box shows,
    // Text16 keeps "BB" and the table keeps its names.
    u.Text16->setText(QStringLiteral("BB"));
    u.Data2Next->click();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(u.Text16->text(), QStringLiteral("BB"));
    EXPECT_EQ(shortNames(), QStringList({"aa", "bb"}));

    // Closing cannot write it either: it is reported once more and dropped, and the window goes.
    w.widget()->close();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_EQ(sys.boxes.size(), 2);
    EXPECT_EQ(shortNames(), QStringList({"aa", "bb"}));
}

TEST_F(Taxpayers, DeleteAsksAndRemovesTheSelectedRowWhenConfirmed)
{
    addRow("aa");
    addRow("bb");
    addRow("cc");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    clickTab(w, 4);
    // Row 1 is "bb". The current column is moved to 3, yet the question still names "bb".
    selectGridRow(u.DBGrid2, 1);
    u.DBGrid2->setCol(3);

    // Answering no stores MsgAnswer as "7", deletes nothing and keeps the delete frame; FoundCount
    // stays at the 3 rows.
    sys.queueAnswer(platform::Msg::AnswerNo);
    w.SSCommand3_Click();
    ASSERT_EQ(boxTexts(sys), QStringList({"Törölhetem a bb a felhasználót?"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("FIGYELEM!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Question);
    EXPECT_EQ(sys.boxes[0].buttons(), platform::Msg::YesNo);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(Module1::MsgAnswer, QStringLiteral("7"));
    EXPECT_EQ(Module1::FoundCount, 3);
    EXPECT_EQ(shortNames(), QStringList({"aa", "bb", "cc"}));
    EXPECT_EQ(frames(w), QStringLiteral("00010"));

    // Answering yes stores "6", removes "bb" from the table and the grid and brings FoundCount to
    // 2. The self-closing confirmation sleeps three times 1000, counts as the second box and
    // leaves the add frame shown.
    sys.queueAnswer(platform::Msg::AnswerYes);
    w.SSCommand3_Click();
    EXPECT_EQ(Module1::MsgAnswer, QStringLiteral("6"));
    EXPECT_EQ(shortNames(), QStringList({"aa", "cc"}));
    EXPECT_EQ(gridColumn(u.DBGrid2, 1), QStringList({"aa", "cc"}));
    EXPECT_EQ(Module1::FoundCount, 2);
    // The self-closing confirmation ran its three seconds, and coming back
    // from it showed the add frame.
    EXPECT_EQ(Module1::MessageText, QStringLiteral("Törlés rendben..."));
    EXPECT_EQ(sys.sleeps, QList<int>({1000, 1000, 1000}));
    EXPECT_EQ(frames(w), QStringLiteral("10000"));
    EXPECT_EQ(sys.boxes.size(), 2);
}

TEST_F(Taxpayers, DeletingTheLastRowLeavesTheAddFrame)
{
    // Deleting the only row brings FoundCount to 0 and shows the add frame while the bar stays on
    // the fourth tab; tab 3 then shows Frame5.
    addRow("egyetlen");
    felhasz_uj& w = open();
    clickTab(w, 4);
    sys.queueAnswer(platform::Msg::AnswerYes);
    w.SSCommand3_Click();
    EXPECT_EQ(shortNames(), QStringList());
    EXPECT_EQ(Module1::FoundCount, 0);
    EXPECT_EQ(frames(w), QStringLiteral("10000"));
    EXPECT_EQ(w.ui().TabStrip1->currentIndex(), 3);
    clickTab(w, 3);
    EXPECT_EQ(frames(w), QStringLiteral("00001"));

    // No current row in the grid now.
    sys.boxes.clear();
    sys.beeps = 0;
    w.SSCommand3_Click();
    EXPECT_EQ(boxTexts(sys), QStringList({"Nincs kijelölés!"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.beeps, 1);
}

TEST_F(Taxpayers, DuplicateShortNameIsRefusedAndTheBoxesKeepTheirTexts)
{
    addRow("ceg1");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    // The exact name and its upper-case form are both refused with a critical box naming the typed
    // text. Every box keeps its text, and the table keeps only the seeded row with its login
    // "tech".
    for (const QString& name : {QStringLiteral("ceg1"), QStringLiteral("CEG1")}) {
        sys.boxes.clear();
        u.Text1->setText(name);
        for (QLineEdit* box : {u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
            box->setText(QStringLiteral("masik"));
        w.SSCommand2_Click();
        ASSERT_EQ(sys.boxes.size(), 1) << name.toStdString();
        EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
        EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
        EXPECT_TRUE(sys.boxes[0].text.contains(name));
        EXPECT_EQ(u.Text1->text(), name);
        EXPECT_EQ(u.Text6->text(), QStringLiteral("masik"));
    }
    EXPECT_EQ(env.column("SELECT fnev_rov || '|' || t_tfnev FROM felhasznalok"), QStringList({"ceg1|tech"}));

    // Another name goes in afterwards as usual.
    sys.boxes.clear();
    u.Text1->setText(QStringLiteral("ceg2"));
    w.SSCommand2_Click();
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_EQ(shortNames(), QStringList({"ceg1", "ceg2"}));
}

TEST_F(Taxpayers, ApostropheInAShortNameIsJustText)
{
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    // The apostrophes go in as text in every box, and the save shows no box.
    u.Text1->setText(QStringLiteral("o'brien"));
    for (QLineEdit* box : {u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
        box->setText(QStringLiteral("x'y"));
    w.SSCommand2_Click();
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_EQ(shortNames(), QStringList({"o'brien"}));
    // The settings loader finds the taxpayer by that name too.
    env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam, belepo) "
             "VALUES ('', '', '', '', '', '', '', '', '')");
    Module1::LoadSettings(QStringLiteral("o'brien"));
    EXPECT_EQ(Module1::TechUserLogin, QStringLiteral("x'y"));
}

TEST_F(Taxpayers, EnterMovesThroughTheAddAndEditTabOrders)
{
    addRow("ceg1");
    felhasz_uj& w = open();
    felhasz_ujUi& u = w.ui();
    // In the add order, Text17 and Text18 come before Text7, and the last Enter lands on the save
    // button.
    const QList<QWidget*> addOrder = {u.Text1, u.Text2,  u.Text3,  u.Text4, u.Text5,
                                      u.Text6, u.Text17, u.Text18, u.Text7, u.SSCommand2};
    for (int i = 0; i + 1 < addOrder.size(); ++i) {
        pressEnter(addOrder[i]);
        EXPECT_EQ(w.widget()->focusWidget(), addOrder[i + 1]) << "add " << i;
    }
    clickTab(w, 2);
    // The edit frame starts at the tax number and ends at the short name.
    const QList<QWidget*> editOrder = {u.Text11, u.Text19, u.Text20, u.Text12, u.Text10,
                                       u.Text13, u.Text14, u.Text15, u.Text16};
    for (int i = 0; i + 1 < editOrder.size(); ++i) {
        pressEnter(editOrder[i]);
        EXPECT_EQ(w.widget()->focusWidget(), editOrder[i + 1]) << "edit " << i;
    }
    // The Enter itself never reaches a box.
    EXPECT_EQ(u.Text16->text(), QStringLiteral("ceg1"));
    EXPECT_EQ(u.Text1->text(), QString());
}

} // namespace
