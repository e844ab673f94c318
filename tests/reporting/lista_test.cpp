/*
 * Drives the accepted-invoices list window opened from the main window. Rows are inserted straight
 * into szamlak and read back through the grid's model. Option1 shows every row and Option2 only
 * rows with a warning, and a double-click opens the details window with the matching file from
 * mappa4. Each test starts from a shown, enabled main window in its own temporary root, opens the
 * list with c11_Click, and mostly ends by checking that no message box was raised. The details
 * window keeps its entries across double-clicks, so several tests read its list widget after more
 * than one opening.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/form.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/fo00.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Texts of the details window's List1 in display order. As the expectations such as "[  1]b1"
// show, each entry is a file line preceded by its line number in brackets, padded to three places.
QStringList detailEntries()
{
    QStringList items;
    QListWidget* list = Module1::reszletek().ui().List1;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// Fixture shared by the list tests and, through InvoiceFile, by the file cases. env gives each
// test a fresh root, and sys records the message boxes the tests expect to stay empty.
class AcceptedList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main window loads without the login for this user.
        sys.setUser("dmorv");
        Module1::fo00().Show();
        // Later tests compare the main window's Enabled state against this start, so a disabled
        // window stops the test here rather than failing them misleadingly.
        ASSERT_TRUE(Module1::fo00().Enabled());
    }

    // Stores one accepted row with answer OK and status DONE; its transactionId is "T-" plus the
    // stem, which the test of column 2 reads back. warn defaults to a null QVariant, so leaving it
    // out stores NULL, which is not the same row as one with an empty string.
    void addAccepted(const QString& stem, const QString& sent, const QVariant& warn = {}, int index = 1)
    {
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido, "
                 "warn) VALUES (?, ?, 'OK', 'DONE', ?, ?, ?)",
                 {stem, "T-" + stem, index, sent, warn});
    }

    // The column of the grid's rows, top to bottom.
    QStringList shown(int column)
    {
        // Reads the model rather than painted cells, so the texts are there whether or not the
        // grid has been laid out on screen.
        platform::DBGrid* grid = list().DBGrid1;
        QStringList texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            texts.append(grid->model()->index(row, column).data().toString());
        return texts;
    }

    // Makes the row current as a click on it does, then double-clicks.
    void doubleClickRow(int row)
    {
        platform::DBGrid* grid = list().DBGrid1;
        // Column 1 holds the stem. The handler is called directly, so no mouse event runs and only
        // the current index tells it which row was chosen.
        grid->setCurrentIndex(grid->model()->index(row, 1));
        Module1::lista().DBGrid1_DblClick();
    }

    static listaUi& list() { return Module1::lista().ui(); }

    testenv::TempRoot env;
    // Initialised from env, so it must stay declared after env: members are constructed in
    // declaration order.
    platform::FakeServices& sys = env.services();
};

TEST_F(AcceptedList, NewestFirstUnderBothOptionsWarningsOnlyUnderTheSecond)
{
    // Rows are inserted out of send order, so the newest-first result below comes from kuld_ido,
    // not from insertion. C gets no warning argument and so a NULL warn, while B's is empty; both
    // show as empty texts in column 7.
    addAccepted("B", "2026-12-10 08:00:00", "");
    addAccepted("D", "2026-12-12 09:00:00", "INCORRECT_COUNTY_CODE_CUSTOMER");
    addAccepted("A", "2026-12-09 08:00:00", "TAX_NUMBER_MISMATCH");
    addAccepted("C", "2026-12-11 08:00:00");
    Module1::fo00().c11_Click();

    EXPECT_TRUE(list().Option1->isChecked());
    EXPECT_EQ(shown(1), QStringList({"D", "C", "B", "A"}));
    const QStringList captions = {"Sorsz.",  "Számla", "TransactionId", "Válasz",
                                  "Státusz", "Index",  "Küldve",        "Hibaüzenet"};
    // Comparing the column count first stops the test before the loop could index past the caption
    // list.
    ASSERT_EQ(list().DBGrid1->model()->columnCount(), captions.size());
    for (int column = 0; column < captions.size(); ++column)
        EXPECT_EQ(list().DBGrid1->columnCaption(column), captions[column]);
    EXPECT_EQ(shown(2), QStringList({"T-D", "T-C", "T-B", "T-A"}));
    EXPECT_EQ(shown(6)[0], "2026-12-12 09:00:00");
    EXPECT_EQ(shown(7), QStringList({"INCORRECT_COUNTY_CODE_CUSTOMER", "", "", "TAX_NUMBER_MISMATCH"}));

    list().Option2->click();
    // B's empty and C's NULL warning are both filtered out, leaving D and A in newest-first order.
    EXPECT_EQ(shown(1), QStringList({"D", "A"})) << "an empty or Null warning is left out";
    list().Option1->click();
    EXPECT_EQ(shown(1), QStringList({"D", "C", "B", "A"}));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedList, EachActivationGoesBackToAll)
{
    addAccepted("A", "2026-12-09 08:00:00", "TAX_NUMBER_MISMATCH");
    addAccepted("B", "2026-12-10 08:00:00", "");
    // A is the only warned row, so under Option2 it is row 0, and its file gives the details
    // window something to open.
    env.writeFile("mappa4/A_CR.xml", "<a/>\r\n");
    Module1::fo00().c11_Click();

    // Coming back from the details window by closing it.
    list().Option2->click();
    ASSERT_EQ(shown(1), QStringList({"A"}));
    doubleClickRow(0);
    ASSERT_TRUE(Module1::reszletek().Visible());
    // After the details window is closed, the list comes back to Option1 and shows both rows
    // again.
    Module1::reszletek().SSCommand1_Click();
    EXPECT_TRUE(list().Option1->isChecked());
    EXPECT_EQ(shown(1), QStringList({"B", "A"}));

    // Coming back by clicking the list while the details window stays open.
    list().Option2->click();
    doubleClickRow(0);
    // Activating the list while the details window stays visible resets the option in the same way
    // as closing it does.
    Module1::lista().activate();
    EXPECT_TRUE(Module1::reszletek().Visible());
    EXPECT_TRUE(list().Option1->isChecked());
    EXPECT_EQ(shown(1), QStringList({"B", "A"}));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// One case of matching a stem to the files in mappa4; name only labels the test.
struct FileCase {
    const char* name;
    const char* stem;
    QStringList files; // in mappa4
    const char* shown; // the file whose content the details window shows, "" for none
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class InvoiceFile : public AcceptedList, public ::testing::WithParamInterface<FileCase> {};

TEST_P(InvoiceFile, DoubleClickShowsTheFileOfTheStem)
{
    const FileCase& c = GetParam();
    const QString stem = QString::fromUtf8(c.stem);
    // A non-empty warning keeps the row under Option2, where it is the only row and so row 0.
    addAccepted(stem, "2026-12-12 09:00:00", "WARN_CODE");
    // Each file holds its own name, so the list shows which one was taken.
    for (const QString& file : c.files)
        env.writeFile("mappa4/" + file, "<szamla>" + file.toUtf8() + "</szamla>\r\n");
    Module1::fo00().c11_Click();
    list().Option2->click();

    doubleClickRow(0);
    ASSERT_TRUE(Module1::reszletek().Visible());
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), stem);
    const QString shownFile = QString::fromUtf8(c.shown);
    // Each file holds a single line, so a match gives exactly one entry numbered 1, without the
    // trailing CRLF.
    EXPECT_EQ(detailEntries(),
              shownFile.isEmpty() ? QStringList() : QStringList{"[  1]<szamla>" + shownFile + "</szamla>"});
    // An invoice opens the details window in mode 0 with SSCommand2 hidden.
    EXPECT_FALSE(platform::isShown(Module1::reszletek().ui().SSCommand2)) << "no filter for an invoice";
    EXPECT_EQ(Module1::DetailMode, 0);
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// The cases fix the matching rules: the stem must match whole and without regard to case, quotes
// and brackets count as plain characters, and no match leaves the list empty. The last argument
// turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    AcceptedList, InvoiceFile,
    ::testing::Values(
        FileCase{"ExactName", "S", {"S_CR.xml", "S_AZ_.xml", "S_DO_.xml"}, "S_CR.xml"},
        FileCase{"OneFurtherCharacter", "S", {"S_MOx.xml", "S_DO_.xml"}, "S_MOx.xml"},
        FileCase{"LaterSuffixWins", "S", {"S_CR.xml", "S_ST.xml"}, "S_ST.xml"},
        FileCase{"ExactNamesComeAfterTheOneCharacterOnes", "S", {"S_MOx.xml", "S_CR.xml"}, "S_CR.xml"},
        FileCase{"FirstNameInOrderOfOneSuffix", "S", {"S_ST2.xml", "S_ST1.xml"}, "S_ST1.xml"},
        FileCase{"TwoFurtherCharactersDoNotMatch", "S", {"S_CR12.xml"}, ""},
        FileCase{"LongerStemDoesNotMatch", "S", {"S2_CR.xml", "xS_CR.xml"}, ""},
        FileCase{"NamesWithoutRegardToCase", "S", {"s_st.XML"}, "s_st.XML"},
        FileCase{"StemWithApostrophe", "O'Brien 1", {"O'Brien 1_ST.xml"}, "O'Brien 1_ST.xml"},
        FileCase{"StemWithWildcardCharactersTakenLiterally", "A[1]*", {"A1_CR.xml", "A[1]*_CR.xml"}, "A[1]*_CR.xml"},
        FileCase{"StemWithAccents", "Számla-ő", {"Számla-ő_MO.xml"}, "Számla-õ_MO.xml"},
        FileCase{"NoFile", "S", {}, ""}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(AcceptedList, MissingFolderShowsTheStemOverAnEmptyList)
{
    addAccepted("S", "2026-12-12 09:00:00");
    // With the whole folder gone, the details window still opens and shows the stem; it simply
    // finds no file.
    ASSERT_TRUE(QDir(env.path("mappa4")).removeRecursively());
    Module1::fo00().c11_Click();
    doubleClickRow(0);
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "S");
    EXPECT_TRUE(detailEntries().isEmpty());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedList, EmptyListDoubleClickOpensNothing)
{
    Module1::fo00().c11_Click();
    // With no rows, switching options and double-clicking must not open the details window at all:
    // IsLoaded stays false, not merely hidden.
    ASSERT_EQ(list().DBGrid1->ApproxCount(), 0);
    list().Option2->click();
    EXPECT_EQ(list().DBGrid1->ApproxCount(), 0);
    Module1::lista().DBGrid1_DblClick();
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedList, SecondInvoiceAppendsBelowTheFirst)
{
    addAccepted("A", "2026-12-09 08:00:00");
    addAccepted("B", "2026-12-10 08:00:00");
    env.writeFile("mappa4/A_CR.xml", "a1\r\na2\r\n");
    env.writeFile("mappa4/B_ST.xml", "b1\r\n");
    Module1::fo00().c11_Click();

    // A real double-click on the grid, row of B (the newest, first).
    platform::DBGrid* grid = list().DBGrid1;
    // Gives the grid a real size so row 0 has a non-empty visual rectangle. The press, release and
    // double-click are sent to the viewport, where the view handles mouse input.
    grid->resize(800, 300);
    const QPointF at = grid->visualRect(grid->model()->index(0, 3)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &event);
    }
    ASSERT_TRUE(Module1::reszletek().Visible());
    EXPECT_EQ(detailEntries(), QStringList({"[  1]b1"}));

    Module1::lista().activate();
    // The second opening appends A's two lines below B's line, numbering them from 1 again, while
    // Text1 shows only the latest stem.
    doubleClickRow(1);
    EXPECT_EQ(detailEntries(), QStringList({"[  1]b1", "[  1]a1", "[  2]a2"}));
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "A");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedList, OpenListKeepsTheMainWindowDisabledUntilClosed)
{
    Module1::fo00().c11_Click();
    EXPECT_FALSE(Module1::fo00().Enabled());
    EXPECT_TRUE(Module1::lista().Visible());

    list().SSCommand1->click();
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(Module1::lista().IsLoaded());

    // The close box enables it as well.
    Module1::fo00().c11_Click();
    EXPECT_FALSE(Module1::fo00().Enabled());
    // Closing the widget goes through its close event, which re-enables the main window and
    // unloads the list just as the button does.
    Module1::lista().widget()->close();
    EXPECT_TRUE(Module1::fo00().Enabled());
    EXPECT_FALSE(Module1::lista().IsLoaded());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedList, DetailsWindowLeavesTheMainWindowAsTheListSetIt)
{
    addAccepted("S", "2026-12-12 09:00:00");
    env.writeFile("mappa4/S_CR.xml", "<a/>\r\n");
    Module1::fo00().c11_Click();
    doubleClickRow(0);
    // Closing the details window leaves the main window disabled; only closing the list enables
    // it.
    Module1::reszletek().SSCommand1_Click();
    EXPECT_FALSE(Module1::fo00().Enabled()) << "still disabled while the list is open";
    EXPECT_TRUE(Module1::lista().Visible());
    Module1::lista().SSCommand1_Click();
    EXPECT_TRUE(Module1::fo00().Enabled());
}

} // namespace
