/*
 * Drives the software data window, which edits the single sw_torzs row through the main window's
 * b12 handler. storeRow() seeds a row the way the window writes it, and fill() types into the
 * eight text boxes in column order. reactivate() switches to the main window and back, which makes
 * the window reload, and storedRow() reads every column back. The window leaves the main window
 * enabled. Its save inserts the row on an empty table and updates it afterwards, storing the
 * password as Base64 of its UTF-8 text.
 */
#include "masterdata_fixture.h"

#include "common/encoding.h"
#include "masterdata/torzs_program.h"
#include "shell/belepo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using masterdatatest::MasterData;

class SoftwareRecord : public MasterData {
protected:
    // One complete row, as this window writes it; the test changes fields of it.
    void storeRow(const QString& assignments = {}, const QVariantList& binds = {})
    {
        // Every column starts as the empty text rather than NULL, so a test sets only the fields
        // it cares about.
        env.exec("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, orszag, f_adoszam, "
                 "belepo) VALUES ('', '', '', '', '', '', '', '', '')");
        if (!assignments.isEmpty())
            env.exec(QStringLiteral("UPDATE sw_torzs SET ") + assignments, binds);
    }

    torzs_program& open()
    {
        Module1::fo00().b12_Click();
        return Module1::torzs_program();
    }

    // Comes back to the window from another window of the program.
    void reactivate()
    {
        Module1::fo00().activate();
        Module1::torzs_program().activate();
    }

    QStringList storedRow() const
    {
        QStringList row;
        for (const char* field :
             {"\"azonositó\"", "neve", "mukodes", "fo_ver", "f_neve", "f_email", "orszag", "f_adoszam", "belepo"}) {
            const QStringList values =
                env.column(QStringLiteral("SELECT ") + QString::fromUtf8(field) + QStringLiteral(" FROM sw_torzs"));
            // Joining all rows with '|' makes a second row show up as "a|b", which would break the
            // one-row expectations.
            row << (values.isEmpty() ? QStringLiteral("<no row>") : values.join(QLatin1Char('|')));
        }
        return row;
    }

    static void fill(torzs_programUi& u, const QStringList& texts)
    {
        // The order is identifier, name, version, maker's name, e-mail, country, tax number,
        // password; the operation type is in Combo1 instead. texts needs eight entries.
        QLineEdit* boxes[] = {u.Text1, u.Text2, u.Text3, u.Text4, u.Text5, u.Text6, u.Text7, u.Text8};
        for (int i = 0; i < 8; ++i)
            boxes[i]->setText(texts.at(i));
    }
};

TEST_F(SoftwareRecord, OpensOnAnEmptyTableAndTheSaveAddsTheOneRow)
{
    torzs_program& w = open();
    torzs_programUi& u = w.ui();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.Caption(), QStringLiteral("Pelvor1"));
    // The main window stays usable beside this one.
    EXPECT_TRUE(Module1::fo00().Enabled());
    for (QLineEdit* box : {u.Text1, u.Text2, u.Text4, u.Text5, u.Text6, u.Text7, u.Text8})
        EXPECT_EQ(box->text(), QString()) << box->objectName().toStdString();
    // With no row, the version box starts at "1.0" and the combo has no item chosen.
    EXPECT_EQ(u.Text3->text(), QStringLiteral("1.0"));
    EXPECT_EQ(u.Combo1->currentText(), QString());
    ASSERT_EQ(u.Combo1->count(), 2);
    EXPECT_EQ(u.Combo1->itemText(0), QStringLiteral("LOCAL_SOFTWARE"));
    EXPECT_EQ(u.Combo1->itemText(1), QStringLiteral("ONLINE_SERVICE"));
    EXPECT_EQ(u.Text1->maxLength(), 18);
    EXPECT_EQ(u.Text8->maxLength(), 12);
    EXPECT_EQ(u.SSPanel1->text(), QStringLiteral("SZOFTVER ADATOK"));
    EXPECT_EQ(u.SSCommand1->text(), QStringLiteral("Kilépés, mentés"));
    EXPECT_EQ(u.Label9->text(), QStringLiteral("Belépéskor (Pelvor1) jelszó:"));
    EXPECT_EQ(u.Text6->toolTip(), QStringLiteral("Országjel 2 karakteres."));

    // With no item chosen, the operation type is saved as the empty text, while the default
    // version "1.0" goes to fo_ver.
    w.SSCommand1_Click();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    // Every field is written, the empty ones as the empty text.
    EXPECT_EQ(storedRow(), QStringList({"", "", "", "1.0", "", "", "", "", ""}));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(SoftwareRecord, AddThenEditKeepsOneRow)
{
    torzs_program& w = open();
    fill(w.ui(),
         {"HU12345678-0001xyz", "Szamlazo", "2.1", "Fejleszto Kft", "dev@example.hu", "HU", "12345678", "titok"});
    w.ui().Combo1->setCurrentIndex(1);
    // The password column holds the Base64 of the typed text's UTF-8 bytes, computed the same way
    // in the accented-password test.
    w.SSCommand1_Click();
    EXPECT_EQ(storedRow(), QStringList({"HU12345678-0001xyz", "Szamlazo", "ONLINE_SERVICE", "2.1", "Fejleszto Kft",
                                        "dev@example.hu", "HU", "12345678", "dGl0b2s="}));

    // Reopening decodes the stored password back into Text8 and selects the stored operation type.
    torzs_programUi& u = open().ui();
    EXPECT_EQ(u.Text1->text(), QStringLiteral("HU12345678-0001xyz"));
    EXPECT_EQ(u.Combo1->currentText(), QStringLiteral("ONLINE_SERVICE"));
    EXPECT_EQ(u.Text8->text(), QStringLiteral("titok"));
    u.Text2->setText(QStringLiteral("Uj nev"));
    u.Text7->clear();
    u.Combo1->setCurrentIndex(0);
    Module1::torzs_program().SSCommand1_Click();
    // The second save updates the row in place, so the count stays 1 and the cleared tax number
    // becomes the empty text.
    EXPECT_EQ(env.column("SELECT count(*) FROM sw_torzs"), QStringList({"1"}));
    EXPECT_EQ(storedRow(), QStringList({"HU12345678-0001xyz", "Uj nev", "LOCAL_SOFTWARE", "2.1", "Fejleszto Kft",
                                        "dev@example.hu", "HU", "", "dGl0b2s="}));
}

TEST_F(SoftwareRecord, UnknownOperationTypeIsShownAndSavedAsLocalSoftware)
{
    // Lowercase matches neither combo item exactly, yet the window selects LOCAL_SOFTWARE and the
    // save writes it back in capitals.
    storeRow("mukodes = 'local_software'");
    torzs_program& w = open();
    EXPECT_EQ(w.ui().Combo1->currentText(), QStringLiteral("LOCAL_SOFTWARE"));
    w.SSCommand1_Click();
    EXPECT_EQ(env.column("SELECT mukodes FROM sw_torzs"), QStringList({"LOCAL_SOFTWARE"}));
}

TEST_F(SoftwareRecord, AccentedPasswordRoundTripsAndLogsIn)
{
    const QString password = QStringLiteral("Árvíztűrő ő");
    torzs_program& w = open();
    w.ui().Text8->setText(password);
    w.SSCommand1_Click();
    EXPECT_EQ(env.column("SELECT belepo FROM sw_torzs"),
              QStringList({QString::fromLatin1(password.toUtf8().toBase64())}));
    EXPECT_EQ(open().ui().Text8->text(), password);
    Module1::torzs_program().SSCommand1_Click();

    // The login window takes exactly that text, and nothing else.
    belepo& login = Module1::belepo();
    // The same letters without accents are refused with one box. The exact text then passes
    // without a further box and unloads the login window.
    login.ui().Text1->setText(QStringLiteral("Arvizturo o"));
    login.SSCommand1_Click();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, QStringLiteral("Hibás jelszó!"));
    login.ui().Text1->setText(password);
    login.SSCommand1_Click();
    EXPECT_EQ(sys.boxes.size(), 1);
    EXPECT_FALSE(login.IsLoaded());
}

TEST_F(SoftwareRecord, EmptyPasswordIsStoredEmptyAndLogsInEmpty)
{
    // A non-empty stored password is seeded so that clearing the box is what empties the column.
    storeRow("belepo = ?", {Module1::EncodeStoredPassword("regi")});
    torzs_program& w = open();
    w.ui().Text8->clear();
    w.SSCommand1_Click();
    EXPECT_EQ(env.column("SELECT belepo FROM sw_torzs"), QStringList({""}));
    Module1::belepo().ui().Text1->clear();
    // Logging in with the empty text succeeds, which shows as no box at all.
    Module1::belepo().SSCommand1_Click();
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(SoftwareRecord, EachActivationReplacesTypingWithStoredValuesOnly)
{
    // Only the identifier holds a value; all the other columns are the empty text.
    storeRow("\"azonositó\" = 'ID1'");
    torzs_program& w = open();
    torzs_programUi& u = w.ui();
    u.Text1->setText(QStringLiteral("gepelt"));
    u.Text2->setText(QStringLiteral("gepelt nev"));
    u.Text3->setText(QStringLiteral("9.9"));
    // The stored ID1 replaces the typed identifier, but typing stays in boxes whose stored field
    // is empty, the version included.
    reactivate();
    EXPECT_EQ(u.Text1->text(), QStringLiteral("ID1"));
    EXPECT_EQ(u.Text2->text(), QStringLiteral("gepelt nev"));
    EXPECT_EQ(u.Text3->text(), QStringLiteral("9.9"));
}

TEST_F(SoftwareRecord, CloseBoxSavesNothing)
{
    torzs_program& w = open();
    w.ui().Text2->setText(QStringLiteral("nem mentett"));
    w.widget()->close();
    EXPECT_FALSE(w.IsLoaded());
    // The close box leaves the table empty. Since this window never disabled the main one, the
    // main window stays enabled.
    EXPECT_EQ(env.column("SELECT count(*) FROM sw_torzs"), QStringList({"0"}));
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(SoftwareRecord, EnterMovesThroughTheTabOrderToTheButton)
{
    torzs_program& w = open();
    torzs_programUi& u = w.ui();
    // Combo1 sits between the name and version boxes in the order that Enter follows.
    const QList<QWidget*> order = {u.Text1, u.Text2, u.Combo1, u.Text3, u.Text4,
                                   u.Text5, u.Text6, u.Text7,  u.Text8, u.SSCommand1};
    for (int i = 0; i + 1 < order.size(); ++i) {
        pressEnter(order[i]);
        EXPECT_EQ(w.widget()->focusWidget(), order[i + 1]) << "Enter in " << i;
    }
    // Enter is swallowed; other keys are typed.
    EXPECT_EQ(u.Text1->text(), QString());
    u.Text1->setFocus();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(u.Text1, &a);
    EXPECT_EQ(u.Text1->text(), QStringLiteral("a"));
    EXPECT_EQ(w.widget()->focusWidget(), u.Text1);

    // The KeyPress handlers take the key code by reference. For 13 (Enter) it is set to 0, which
    // swallows the key, while 65 comes back unchanged.
    int keyAscii = 13;
    w.Text5_KeyPress(keyAscii);
    EXPECT_EQ(keyAscii, 0);
    keyAscii = 65;
    w.Combo1_KeyPress(keyAscii);
    EXPECT_EQ(keyAscii, 65);
}

} // namespace
