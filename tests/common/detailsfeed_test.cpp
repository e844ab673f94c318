/*
 * Tests Module1::ShowFileDetails, which reads a UTF-8 source file, writes it again in Windows-1252
 * to mappa3/seged1.txt and fills the reszletek window's List1 with numbered lines; Text1 gets the
 * name passed in. A CR ends a line and an LF right after it is dropped, a lone LF stays inside its
 * line, and the last line end adds no empty entry. The mode argument sets Module1::DetailMode and
 * whether SSCommand2 shows. entries() reads List1 back, and an empty sys.boxes means no message
 * box appeared.
 */
#include "support/testenv.h"

#include "common/detailsfeed.h"
#include "common/module1.h"
#include "platform/errors.h"
#include "platform/form.h"
#include "reporting/feldolgozas.h"
#include "reporting/reszletek.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Reads the list's texts from top to bottom, exactly as shown.
QStringList entries()
{
    QStringList items;
    QListWidget* list = Module1::reszletek().ui().List1;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

class DetailsFeed : public ::testing::Test {
protected:
    testenv::TempRoot env;
    // The fake services, kept so tests can check that no message box was raised.
    platform::FakeServices& sys = env.services();
};

struct SourceCase {
    const char* name;
    QByteArray source; // UTF-8, as the invoices and answers are stored
    QStringList expected;
};

// Numbers below ten get two blanks and from ten on none, e.g. "[  9]sor 9" then "[10]sor 10".
QStringList twelveNumbered()
{
    QStringList lines;
    for (int n = 1; n <= 12; ++n)
        lines.append((n < 10 ? "[  " : "[") + QString::number(n) + "]sor " + QString::number(n));
    return lines;
}

// Every line ends in CRLF, the last one too, and that last end must not make a thirteenth entry.
QByteArray twelveLines()
{
    QByteArray text;
    for (int n = 1; n <= 12; ++n)
        text += "sor " + QByteArray::number(n) + "\r\n";
    return text;
}

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceLines : public DetailsFeed, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceLines, BecomeNumberedEntries)
{
    const SourceCase& c = GetParam();
    const QString source = env.writeFile("mappa4/A_CR.xml", c.source);
    Module1::ShowFileDetails(source, "A", 0);
    EXPECT_EQ(entries(), c.expected);
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "A");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Feed, SourceLines,
    ::testing::Values(
        SourceCase{"ThreeLines", "<a>\r\n  <b/>\r\n</a>", {"[  1]<a>", "[  2]  <b/>", "[  3]</a>"}},
        SourceCase{"LastLineEndIsNoFurtherLine", "a\r\nb\r\n", {"[  1]a", "[  2]b"}},
        SourceCase{"TwelveLines", twelveLines(), twelveNumbered()},
        SourceCase{"EmptyLineKeepsItsNumber", "a\r\n\r\nc\r\n", {"[  1]a", "[  2]", "[  3]c"}},
        SourceCase{"TrailingEmptyLine", "a\r\n\r\n", {"[  1]a", "[  2]"}},
        SourceCase{"LineFeedsAloneMakeOneEntry", "<a>\n<b/>\n</a>\n", {"[  1]<a>\n<b/>\n</a>\n"}},
        SourceCase{"CarriageReturnAloneEndsALine", "a\rb\n\rc", {"[  1]a", "[  2]b\n", "[  3]c"}},
        SourceCase{"EmptyFile", "", {}},
        SourceCase{"HungarianLettersOutsideWindows1252",
                   "Árvíztűrő tükörfúrógép – €5",
                   {QString::fromUtf8("[  1]Árvíztûrõ tükörfúrógép – €5")}},
        SourceCase{"OtherCharactersOutsideWindows1252", "Łódź → Kraków", {QString::fromUtf8("[  1]?ód? ? Kraków")}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The Hungarian letters Windows-1252 lacks show as the letters that stand for
// them there, and the details file holds those letters' bytes.
TEST_F(DetailsFeed, DetailsFileHoldsTheSourceInWindows1252)
{
    const QString source =
        env.writeFile("mappa4/A_CR.xml",
                      "<nev>Őz Űrhajó és Társa</nev>\r\n<elado>Értékesítő Kft</elado>\r\n<tetel>Hűtött</tetel>\r\n");
    Module1::ShowFileDetails(source, "A", 0);
    // One byte per character in Windows-1252, with the CRLF line ends kept as they were in the
    // source.
    EXPECT_EQ(env.readFile("mappa3/seged1.txt"),
              QByteArray("<nev>\xD5z \xDBrhaj\xF3 \xE9s T\xE1rsa</nev>\r\n<elado>\xC9rt\xE9kes\xEDt\xF5 Kft</elado>\r\n"
                         "<tetel>H\xFBt\xF6tt</tetel>\r\n"));
    EXPECT_EQ(entries(), (QStringList{QString::fromUtf8("[  1]<nev>Õz Ûrhajó és Társa</nev>"),
                                      QString::fromUtf8("[  2]<elado>Értékesítõ Kft</elado>"),
                                      QString::fromUtf8("[  3]<tetel>Hûtött</tetel>")}));
}

// A missing or empty source path still shows the window with its name. seged1.txt is emptied, not
// deleted, so no earlier request's text is left in it.
TEST_F(DetailsFeed, MissingSourceGivesAnEmptyListAndAnEmptyDetailsFile)
{
    env.writeFile("mappa3/seged1.txt", "an earlier request\r\n");
    Module1::ShowFileDetails(env.path("mappa4/nincs_CR.xml"), "nincs", 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(env.exists("mappa3/seged1.txt"));
    EXPECT_TRUE(env.readFile("mappa3/seged1.txt").isEmpty());
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "nincs");
    EXPECT_TRUE(Module1::reszletek().Visible());

    // The empty path a search that found nothing hands over behaves the same.
    Module1::ShowFileDetails(QString(), "semmi", 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "semmi");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// While the window stays open a second call appends, and numbering starts again at 1 for each
// source; seged1.txt holds only the last source's bytes.
TEST_F(DetailsFeed, SecondCallWhileOpenAppendsNumberedFromOne)
{
    const QString first = env.writeFile("mappa4/A_CR.xml", "a1\r\na2\r\n");
    const QString second = env.writeFile("mappa4/B_CR.xml", "b1\r\nb2\r\nb3");
    Module1::ShowFileDetails(first, "A", 0);
    Module1::ShowFileDetails(second, "B", 0);
    EXPECT_EQ(entries(), QStringList({"[  1]a1", "[  2]a2", "[  1]b1", "[  2]b2", "[  3]b3"}));
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "B");
    EXPECT_EQ(env.readFile("mappa3/seged1.txt"), QByteArray("b1\r\nb2\r\nb3")) << "the file holds the last request";

    // A new load starts with an empty list.
    Module1::reszletek().SSCommand1_Click();
    Module1::ShowFileDetails(second, "B", 0);
    EXPECT_EQ(entries(), QStringList({"[  1]b1", "[  2]b2", "[  3]b3"}));
}

// Mode 1 shows SSCommand2 and mode 0 hides it; SSCommand1_Click between the calls makes the second
// load start afresh.
TEST_F(DetailsFeed, ModeSetsDetailModeBeforeTheWindowShows)
{
    const QString source = env.writeFile("do.xml", "x\r\n");
    Module1::ShowFileDetails(source, "A", 1);
    EXPECT_EQ(Module1::DetailMode, 1);
    EXPECT_TRUE(platform::isShown(Module1::reszletek().ui().SSCommand2));
    Module1::reszletek().SSCommand1_Click();

    Module1::ShowFileDetails(source, "A", 0);
    EXPECT_EQ(Module1::DetailMode, 0);
    EXPECT_FALSE(platform::isShown(Module1::reszletek().ui().SSCommand2));
}

// Without mappa3 the details file cannot be written and AppError reaches the caller; the list
// stays empty, so it is filled only after the file is written.
TEST_F(DetailsFeed, MissingDetailsFolderIsPassedToTheCaller)
{
    const QString source = env.writeFile("mappa4/A_CR.xml", "x\r\n");
    ASSERT_TRUE(QDir(env.path("mappa3")).removeRecursively());
    EXPECT_THROW(Module1::ShowFileDetails(source, "A", 0), platform::AppError);
    // The window was already shown with the text when the file failed.
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), "A");
    EXPECT_TRUE(entries().isEmpty());
}

// Only numbers 1 to 9 are padded, to three places: 10 gives "[10]", not "[ 10]", and 32768 is
// written whole.
TEST(NumberedLine, TwoBlanksUpToNineNoneFromTen)
{
    EXPECT_EQ(detailsfeed::numberedLine(1, "x"), "[  1]x");
    EXPECT_EQ(detailsfeed::numberedLine(9, ""), "[  9]");
    EXPECT_EQ(detailsfeed::numberedLine(10, " y"), "[10] y");
    EXPECT_EQ(detailsfeed::numberedLine(32768, "z"), "[32768]z");
}

} // namespace
