// The master-data windows at their edges: a credential test without a name,
// a refused edit on the way out, stored values longer than a box lets one
// type, and the taxpayer grids and navigator as the operator sees them.

#include "masterdata_fixture.h"
#include "support/testauthority.h"

#include "common/encoding.h"
#include "masterdata/felhasz_uj.h"
#include "masterdata/lekerdezo.h"
#include "masterdata/torzs_program.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbconnection.h"
#include "platform/dbgrid.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

namespace {

using masterdatatest::boxTexts;
using masterdatatest::MasterData;
using masterdatatest::MasterDataWithAuthority;
using testauthority::Operation;

felhasz_uj& taxpayers()
{
    // Shorthand for the taxpayers window, which Module1 holds as a single instance.
    return Module1::felhasz_uj();
}

// A click on a tab (1 to 4) of the taxpayers window.
void clickTab(int index)
{
    QTabBar* bar = taxpayers().ui().TabStrip1;
    // The index is 1-based: clickTab(2) selects index 1. Selecting the tab already shown changes
    // no index, so no change signal would fire. The click signal is emitted instead to imitate the
    // operator pressing it again.
    if (bar->currentIndex() == index - 1)
        emit bar->tabBarClicked(index - 1);
    else
        bar->setCurrentIndex(index - 1);
}

// Keys into a box the way the keyboard gives them.
void typeKey(QLineEdit* box, Qt::Key key, const QString& text = {})
{
    // The event goes to the box itself, so its own key handling, including the length limit,
    // applies; setText would bypass that limit. Backspace passes no text.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
}

void typeText(QLineEdit* box, const QString& text)
{
    // The key code comes from the upper-case character, which matches Qt's letter key values,
    // while the text keeps the character as typed, so case is kept.
    for (const QChar c : text)
        typeKey(box, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
}

void typeBackspaces(QLineEdit* box, int count)
{
    for (int i = 0; i < count; ++i)
        typeKey(box, Qt::Key_Backspace);
}

// The box shows its whole text without scrolling it.
bool showsWhole(QLineEdit* box)
{
    const QMargins margins = box->textMargins();
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    // The room is the width minus the text margins, twice the frame width and a further 4 pixels.
    // For a 200-pixel box with no margins and a 1-pixel frame: 200 - 2 - 4 = 194. The text must be
    // strictly narrower than that.
    const int room = box->width() - margins.left() - margins.right() - 2 * frame - 2 * 2;
    return box->fontMetrics().horizontalAdvance(box->text()) < room;
}

void layOut(QWidget* window)
{
    // Forces the pending layout so widths are real before any measuring.
    window->layout()->activate();
}

// ---------------------------------------------------------------- credential test

const QString kSoftwareMissing = QStringLiteral("Szoftver adatok törzsadatban szükségesek! Mehet tovább?");

class CredentialEdges : public MasterDataWithAuthority {
protected:
    void SetUp() override
    {
        // ceg2 is registered with the default user and the authority's own server, so a credential
        // test on it would succeed if it were run.
        MasterDataWithAuthority::SetUp();
        // Both taxpayers carry data the authority accepts.
        testauthority::registerTaxpayer(env, QStringLiteral("ceg2"), testauthority::defaultUser(),
                                        authority.navServer());
        Module1::fo00().b11_Click();
        clickTab(2);
        ASSERT_EQ(taxpayers().ui().Text16->text(), QStringLiteral("ceg1"));
    }
};

TEST_F(CredentialEdges, ClearedNameIsRefusedInsteadOfTestingTheTaxpayerLoadedBefore)
{
    felhasz_ujUi& u = taxpayers().ui();
    // A first, successful test of ceg1 leaves a loaded taxpayer that a careless second run could
    // reuse.
    taxpayers().SSCommand4_Click();
    ASSERT_EQ(boxTexts(sys), QStringList({"TOKEN OK! Adatok tokenhez rendben!"}));
    ASSERT_EQ(authority.requestCount(Operation::TokenExchange), 1);

    u.Data2Next->click();
    ASSERT_EQ(u.Text16->text(), QStringLiteral("ceg2"));
    u.Text16->clear();
    sys.boxes.clear();
    sys.beeps = 0;
    // The log length is remembered so the check after the second press looks only at lines from
    // that press.
    const qsizetype logged = logTexts().size();
    taxpayers().SSCommand4_Click();

    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 1) << "no request without a name";
    ASSERT_EQ(boxTexts(sys), QStringList({"Neve kötelező!"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    // Only the two opening lines: the missing name is refused after the run starts logging but
    // before any attempt.
    EXPECT_EQ(logTexts().mid(logged), QStringList({" ", "TESZT token kérés indul-----------"}));
    // Nothing was written: the row keeps its name.
    EXPECT_EQ(env.column("SELECT fnev_rov FROM felhasznalok ORDER BY fnev_rov"), QStringList({"ceg1", "ceg2"}));
}

// One way of spoiling the software record, applied as raw SQL before the press.
struct SoftwareGap {
    const char* name;
    const char* sql;
};

void PrintTo(const SoftwareGap& c, std::ostream* os)
{
    *os << c.name;
}

class CredentialSoftwareGap : public CredentialEdges, public ::testing::WithParamInterface<SoftwareGap> {};

TEST_P(CredentialSoftwareGap, IsRefusedBeforeAnyRequest)
{
    // The SQL runs after SetUp, so the window is already open on ceg1 when the record changes.
    env.exec(QString::fromUtf8(GetParam().sql));
    taxpayers().SSCommand4_Click();
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 0);
    ASSERT_EQ(boxTexts(sys), QStringList({kSoftwareMissing}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!)"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(logTexts(), QStringList({" ", "TESZT token kérés indul-----------"}));
}

// An empty identifier, a NULL one and no row at all must each give the same refusal.
INSTANTIATE_TEST_SUITE_P(Masterdata, CredentialSoftwareGap,
                         ::testing::Values(SoftwareGap{"EmptyIdentifier", "UPDATE sw_torzs SET \"azonositó\" = ''"},
                                           SoftwareGap{"NullIdentifier", "UPDATE sw_torzs SET \"azonositó\" = NULL"},
                                           SoftwareGap{"NoSoftwareRow", "DELETE FROM sw_torzs"}),
                         [](const ::testing::TestParamInfo<SoftwareGap>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- leaving the taxpayers window

enum class Refusal { TakenName, LockedFile };
// Kilepes presses the close button (SSCommand1); CloseBox closes the window's widget. With the two
// Refusal kinds these make four cases.
enum class Exit { Kilepes, CloseBox };

struct LeaveCase {
    const char* name;
    Refusal refusal;
    Exit exit;
};

void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedEdit : public MasterData, public ::testing::WithParamInterface<LeaveCase> {
protected:
    void SetUp() override
    {
        // The lock wait drops to 100 ms so the locked-file cases fail after a moment; aa and bb
        // are inserted so a rename can clash.
        MasterData::SetUp();
        // A locked file is refused after a moment, not after the half minute.
        platform::setLockWaitForTests(100);
        for (const char* name : {"aa", "bb"})
            env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                     "requestVersion, headerVersion) VALUES (?, 'tech', 'jelszo', 'alairo', 'csere', '12345678', "
                     "'https://example.hu/invoiceService/v3/', '3.0', '1.0')",
                     {QString::fromLatin1(name)});
    }

    void TearDown() override
    {
        // Releases any held lock first and restores the lock wait to 0, so neither outlives the
        // test.
        unlock();
        platform::setLockWaitForTests(0);
    }

    // Another program holds the database file.
    void lock()
    {
        // A connection with its own name leaves the program's connection alone. BEGIN EXCLUSIVE
        // holds the SQLite file lock until ROLLBACK.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kLock);
        db.setDatabaseName(Module1::DbPath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    void unlock()
    {
        // Returns early when no lock was taken (the taken-name cases) or when the test already
        // released it, since TearDown calls this again.
        if (!QSqlDatabase::contains(kLock))
            return;
        {
            // The handle and query live in an inner scope because Qt's removeDatabase expects no
            // copy of the connection to be in use.
            QSqlDatabase db = QSqlDatabase::database(kLock, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kLock);
    }

    QStringList stored() const
    {
        // One "name|tech user" line per row in fszam order, which shows whether either edit
        // reached the file.
        return env.column("SELECT fnev_rov || '|' || t_tfnev FROM felhasznalok ORDER BY fszam");
    }

    static inline const QString kLock = QStringLiteral("another-program");
};

TEST_P(RefusedEdit, IsReportedDroppedAndTheWindowCloses)
{
    const LeaveCase& c = GetParam();
    Module1::fo00().b11_Click();
    felhasz_uj& w = taxpayers();
    felhasz_ujUi& u = w.ui();
    clickTab(2);
    ASSERT_EQ(u.Text16->text(), QStringLiteral("aa"));
    // "BB" differs from the stored "bb" only in letter case, yet leaving must still be refused.
    if (c.refusal == Refusal::TakenName) {
        u.Text16->setText(QStringLiteral("BB"));
    } else {
        u.Text15->setText(QStringLiteral("uj tech"));
        // The tech user is edited and then the file is locked, so the write on leaving waits 100
        // ms and fails.
        lock();
    }

    if (c.exit == Exit::Kilepes)
        u.SSCommand1->click();
    else
        w.widget()->close();
    // The window's controls go too: nothing is left to write.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    // Exactly one error box; on failure all box texts are printed joined.
    ASSERT_EQ(sys.boxes.size(), 1) << boxTexts(sys).join(" / ").toStdString();
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);

    // The lock is released before reading, so the read itself is not refused.
    unlock();
    // Neither the renamed nor the edited row was written.
    EXPECT_EQ(stored(), QStringList({"aa|tech", "bb|tech"}));
    // The next opening shows the rows as stored.
    Module1::fo00().b11_Click();
    clickTab(2);
    EXPECT_EQ(taxpayers().ui().Text16->text(), QStringLiteral("aa"));
    EXPECT_EQ(taxpayers().ui().Text15->text(), QStringLiteral("tech"));
    // Reopening shows the stored values and raises no further box.
    EXPECT_EQ(sys.boxes.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Masterdata, RefusedEdit,
                         ::testing::Values(LeaveCase{"TakenNameKilepes", Refusal::TakenName, Exit::Kilepes},
                                           LeaveCase{"TakenNameCloseBox", Refusal::TakenName, Exit::CloseBox},
                                           LeaveCase{"LockedFileKilepes", Refusal::LockedFile, Exit::Kilepes},
                                           LeaveCase{"LockedFileCloseBox", Refusal::LockedFile, Exit::CloseBox}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- stored values longer than the boxes

class LongStoredValues : public MasterData {};

TEST_F(LongStoredValues, SoftwareRecordShowsAndSavesThemWholeAndTypingStaysWithinTheLimit)
{
    // The identifier is stored longer than the box accepts by typing: 20 against 18. The password
    // is stored encoded with Module1::EncodeStoredPassword, 15 against 12.
    const QString id = QStringLiteral("HU12345678-000123456");  // 20, the box takes 18 typed
    const QString password = QStringLiteral("hosszabb-jelszo"); // 15, the box takes 12 typed
    env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam, belepo) "
             "VALUES (?, 'Szamlazo', 'LOCAL_SOFTWARE', '2.0', 'Fejleszto', 'dev@example.hu', 'HU', '12345678', ?)",
             {id, Module1::EncodeStoredPassword(password)});
    const QStringList before = env.column("SELECT \"azonositó\" || '|' || belepo FROM sw_torzs");

    Module1::fo00().b12_Click();
    torzs_programUi& u = Module1::torzs_program().ui();
    EXPECT_EQ(u.Text1->text(), id);
    EXPECT_EQ(u.Text8->text(), password);
    Module1::torzs_program().SSCommand1_Click();
    // Showing and closing must not cut the stored values to the box limits.
    EXPECT_EQ(env.column("SELECT \"azonositó\" || '|' || belepo FROM sw_torzs"), before);

    // Typing cannot add to a value over the limit, and after shortening it
    // adds only up to the limit.
    Module1::fo00().b12_Click();
    QLineEdit* box = Module1::torzs_program().ui().Text1;
    ASSERT_EQ(box->text(), id);
    // end(false) moves the cursor to the end without selecting. At 20 characters, over the 18
    // limit, X is not taken. Four backspaces leave 16, and of ABC only AB fits, making 18.
    box->end(false);
    typeText(box, QStringLiteral("X"));
    EXPECT_EQ(box->text(), id);
    typeBackspaces(box, 4);
    typeText(box, QStringLiteral("ABC"));
    EXPECT_EQ(box->text(), id.left(16) + QStringLiteral("AB"));

    QLineEdit* pw = Module1::torzs_program().ui().Text8;
    pw->clear();
    // Sixteen letters are typed into the emptied box, and only the first twelve are kept.
    typeText(pw, QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(pw->text(), QStringLiteral("abcdefghijkl"));
}

TEST_F(LongStoredValues, TaxpayerEditBoxesShowThemWholeAndKeepThemWhenAnotherBoxIsEdited)
{
    const QString key = QString(46, QLatin1Char('k')); // the box takes 40 typed
    env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
             "requestVersion, headerVersion) VALUES ('aa', 'tech', 'jelszo', ?, 'csere', '12345678', "
             "'https://example.hu/invoiceService/v3/', '3.0', '1.0')",
             {key});
    env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
             "requestVersion, headerVersion) VALUES ('bb', 'tech', 'jelszo', 'rovid', 'csere', '12345678', "
             "'https://example.hu/invoiceService/v3/', '3.0', '1.0')");
    Module1::fo00().b11_Click();
    felhasz_ujUi& u = taxpayers().ui();
    clickTab(2);
    // All 46 characters show although only 40 can be typed, and the typed z is not taken.
    EXPECT_EQ(u.Text13->text(), key);
    u.Text13->end(false);
    typeText(u.Text13, QStringLiteral("z"));
    EXPECT_EQ(u.Text13->text(), key);
    // Editing another box and moving to the next row writes row aa, which must keep its
    // 46-character key and take the new tax number.
    u.Text11->setText(QStringLiteral("87654321"));
    u.Data2Next->click();
    EXPECT_EQ(env.column("SELECT xml_ala || '|' || adoszam FROM felhasznalok WHERE fnev_rov = 'aa'"),
              QStringList({key + QStringLiteral("|87654321")}));

    // The next row's box takes typing up to its limit only.
    ASSERT_EQ(u.Text13->text(), QStringLiteral("rovid"));
    // The next row holds "rovid", 5 characters, so of 40 typed x's only 35 fit before the 40
    // limit.
    u.Text13->end(false);
    typeText(u.Text13, QString(40, QLatin1Char('x')));
    EXPECT_EQ(u.Text13->text().size(), 40);
}

// ---------------------------------------------------------------- how the windows read

class Readable : public MasterData {
protected:
    void addTaxpayer(const QString& name)
    {
        // Each taxpayer gets the same data except its short name, with a long service address that
        // the readability checks measure.
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES (?, 'tech', 'jelszo', 'alairo', 'csere', '12345678', "
                 "'https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/', '3.0', '1.0')",
                 {name});
    }

    static QStringList shownCaptions(platform::DBGrid* grid)
    {
        // Captions of the visible columns in model order; hidden columns are left out.
        QStringList captions;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                captions << grid->columnCaption(c);
        return captions;
    }
};

TEST_F(Readable, TaxpayerGridsShowTheirNineColumnsAfterEveryRefresh)
{
    addTaxpayer(QStringLiteral("aa"));
    Module1::fo00().b11_Click();
    felhasz_ujUi& u = taxpayers().ui();
    const QStringList list = {"fszam",          "Neve",    "Tech.felhasználó", "Tech.jelszó", "Xml_aláírókulcs",
                              "Xml_cserekulcs", "Adószám", "NAV_szerver",      "Elsődleges"};
    const QStringList remove = {"fszam",     "Neve",    "Tech.felhasz.neve", "Tech.fel.jelszó", "xml_ala",
                                "xml_csere", "adoszam", "nav_szerv",         "elsodleges"};
    // The two grids show the same nine fields under different captions.
    EXPECT_EQ(shownCaptions(u.DBGrid1), list);
    EXPECT_EQ(shownCaptions(u.DBGrid2), remove);
    addTaxpayer(QStringLiteral("bb"));
    // Tabs 3 and 4 refresh the grids. Two rows after the new row was added show a refresh
    // happened, and the captions must survive it.
    clickTab(3);
    clickTab(4);
    ASSERT_EQ(u.DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(shownCaptions(u.DBGrid1), list);
    EXPECT_EQ(shownCaptions(u.DBGrid2), remove);
}

TEST_F(Readable, NavigatorButtonsShowTheirOwnTexts)
{
    addTaxpayer(QStringLiteral("aa"));
    Module1::fo00().b11_Click();
    felhasz_ujUi& u = taxpayers().ui();
    QList<QImage> looks;
    QStringList texts;
    // Each navigator button must carry its own text with no arrow, and its rendered look is
    // grabbed for comparison.
    for (QToolButton* b : {u.Data2First, u.Data2Previous, u.Data2Next, u.Data2Last}) {
        texts << b->text();
        EXPECT_EQ(b->arrowType(), Qt::NoArrow);
        looks << b->grab().toImage();
    }
    EXPECT_EQ(texts, QStringList({"|<", "<", ">", ">|"}));
    // Every pair is compared once: four buttons give six pairs, and no two may render alike.
    for (int i = 0; i < looks.size(); ++i)
        for (int j = i + 1; j < looks.size(); ++j)
            EXPECT_NE(looks[i], looks[j]) << texts[i].toStdString() << " looks like " << texts[j].toStdString();
}

TEST_F(Readable, LongCaptionAndServiceAddressAreReadWithoutDragging)
{
    addTaxpayer(QStringLiteral("aa"));
    Module1::fo00().b11_Click();
    felhasz_ujUi& u = taxpayers().ui();
    clickTab(4);
    layOut(taxpayers().widget());
    platform::DBGrid* grid = u.DBGrid2;
    // After laying out tab 4, column 2 must be wider than its caption in the header font, and
    // column 7 wider than the sample address in the grid font.
    const int caption = grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Tech.felhasz.neve"));
    EXPECT_GT(grid->columnWidth(2), caption);
    const int address = grid->fontMetrics().horizontalAdvance(
        QStringLiteral("https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/"));
    EXPECT_GT(grid->columnWidth(7), address);
}

TEST_F(Readable, SoftwareIdentifierAndLookupAddressFitTheirBoxes)
{
    // The wide letters W and M fill the 18-character identifier, which must still fit Text1 whole.
    env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam, belepo) "
             "VALUES ('HU12345678WMWMWMWM', 'Szamlazo', 'LOCAL_SOFTWARE', '1.0', 'F', 'f@example.hu', 'HU', "
             "'12345678', '')");
    addTaxpayer(QStringLiteral("aa"));

    Module1::fo00().b12_Click();
    torzs_program& software = Module1::torzs_program();
    layOut(software.widget());
    EXPECT_TRUE(showsWhole(software.ui().Text1)) << software.ui().Text1->width();
    // The software window is closed before the lookup window is opened from the main window.
    software.SSCommand1_Click();

    Module1::fo00().c12_Click();
    lekerdezo& lookup = Module1::lekerdezo();
    // Picking aa fills Text1 with its service address through DBCombo1_Click, and the assertion
    // makes sure there is text to measure.
    lookup.ui().DBCombo1->setText(QStringLiteral("aa"));
    lookup.DBCombo1_Click();
    layOut(lookup.widget());
    ASSERT_FALSE(lookup.ui().Text1->text().isEmpty());
    EXPECT_TRUE(showsWhole(lookup.ui().Text1)) << lookup.ui().Text1->width();
}

} // namespace
