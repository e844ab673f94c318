/*
 * Checks Module1::WriteLog against a fake clock. Each call appends one CRLF-ended UTF-8 line to
 * log/<yyyyMMdd>.log. When a day's file is new, the first write opens it with a date-and-time
 * entry line; every message line is three blanks, the time, "--" and the text. The date of each
 * call picks the file, an existing file is appended to, a missing log folder is made, and
 * unwritable paths raise platform::AppError. Control and line-separator characters are replaced
 * one for one by "?", so a message always stays on one line.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/errors.h"

#include <QDir>

namespace {

// Each test gets its own TempRoot, and SetUp makes the log folder first, so a test starts with an
// existing, empty folder unless it removes it.
class DailyLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(env.path("log"))); }

    // Sets the fake clock; env.services().sleep then moves it on, so every time a test sees comes
    // only from these two calls.
    void at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        env.services().setNow(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
    }
    // Returns the day's file as raw bytes, so the CRLF line ends and the UTF-8 encoding are
    // compared exactly, not just the text.
    QByteArray file(const char* day) const { return env.readFile(QStringLiteral("log/%1.log").arg(day)); }

    testenv::TempRoot env{false};
};

TEST_F(DailyLog, FirstCallOfTheDayWritesTheEntryLineThenEachCallOneLine)
{
    at(2026, 12, 12, 9, 5, 7);
    Module1::WriteLog(QStringLiteral("*********Újra indítás Pelvor1**********"));
    EXPECT_EQ(file("20261212"), QString::fromUtf8("2026.12.12 09:05:07=====belépés======\r\n"
                                                  "   09:05:07--*********Újra indítás Pelvor1**********\r\n")
                                    .toUtf8());

    // From 09:05:07.000, 1500 ms reaches 09:05:08.500 and the line shows 09:05:08: fractions of a
    // second are dropped, which the 23:59:59.500 case below also shows.
    env.services().sleep(1500);
    Module1::WriteLog(QStringLiteral("második"));
    Module1::WriteLog(QStringLiteral("harmadik")); // the same second: both stay, in call order
    EXPECT_EQ(env.logLines(),
              QStringList({QString::fromUtf8("2026.12.12 09:05:07=====belépés======"),
                           QString::fromUtf8("   09:05:07--*********Újra indítás Pelvor1**********"),
                           QString::fromUtf8("   09:05:08--második"), QString::fromUtf8("   09:05:08--harmadik")}));
}

// A blank text keeps its blank after "--", and an empty QString gives a line that ends right after
// "--"; neither call is skipped.
TEST_F(DailyLog, BlankAndEmptyTextsAreWrittenAsTheyAre)
{
    at(2026, 12, 12, 14, 0, 0);
    Module1::WriteLog(QStringLiteral(" "));
    Module1::WriteLog(QString());
    Module1::WriteLog(QStringLiteral("TESZT token kérés indul-----------"));
    EXPECT_EQ(file("20261212"), QString::fromUtf8("2026.12.12 14:00:00=====belépés======\r\n"
                                                  "   14:00:00-- \r\n"
                                                  "   14:00:00--\r\n"
                                                  "   14:00:00--TESZT token kérés indul-----------\r\n")
                                    .toUtf8());
}

// 23:59:59.500 plus 1000 ms is 00:00:00.500 on the next day, so each call picks its file by its
// own date, and the new file gets its own entry line.
TEST_F(DailyLog, TheFirstCallAfterMidnightStartsTheNewDaysFile)
{
    at(2026, 12, 12, 23, 59, 59, 500);
    Module1::WriteLog(QStringLiteral("este"));
    const QByteArray yesterday = file("20261212");

    env.services().sleep(1000);
    Module1::WriteLog(QStringLiteral("reggel"));
    Module1::WriteLog(QStringLiteral("utána"));
    EXPECT_EQ(file("20261212"), yesterday);
    EXPECT_EQ(yesterday, QString::fromUtf8("2026.12.12 23:59:59=====belépés======\r\n"
                                           "   23:59:59--este\r\n")
                             .toUtf8());
    EXPECT_EQ(file("20261213"), QString::fromUtf8("2026.12.13 00:00:00=====belépés======\r\n"
                                                  "   00:00:00--reggel\r\n"
                                                  "   00:00:00--utána\r\n")
                                    .toUtf8());
}

// Three lines are expected: the two already in the file plus the new one, with no second entry
// line.
TEST_F(DailyLog, AnExistingFileIsAppendedToWithoutAnotherEntryLine)
{
    // Written by an earlier run of the same day.
    env.writeFile("log/20261212.log", "2026.12.12 08:00:00=====bel\xc3\xa9p\xc3\xa9s======\r\n   08:00:00--reggel\r\n");
    at(2026, 12, 12, 10, 0, 0);
    Module1::WriteLog(QStringLiteral("délelőtt"));
    EXPECT_EQ(env.logLines().size(), 3);
    EXPECT_EQ(env.logLines().last(), QString::fromUtf8("   10:00:00--délelőtt"));
}

TEST_F(DailyLog, AMissingLogFolderIsCreated)
{
    ASSERT_TRUE(QDir(env.path("log")).removeRecursively());
    at(2026, 12, 12, 10, 0, 0);
    Module1::WriteLog(QStringLiteral("sor"));
    EXPECT_EQ(env.logLines(), QStringList({QString::fromUtf8("2026.12.12 10:00:00=====belépés======"),
                                           QStringLiteral("   10:00:00--sor")}));
}

// Two different failures: the day's file path is a folder, then the log path is a plain file so
// the folder cannot be made; both must surface as AppError, and the second also has its
// description prefix checked.
TEST_F(DailyLog, ALogThatCannotBeWrittenIsAnError)
{
    at(2026, 12, 12, 10, 0, 0);
    // A folder where the day's file should be.
    ASSERT_TRUE(QDir().mkpath(env.path("log/20261212.log")));
    EXPECT_THROW(Module1::WriteLog(QStringLiteral("sor")), platform::AppError);

    // A file where the log folder should be.
    ASSERT_TRUE(QDir(env.path("log")).removeRecursively());
    env.writeFile("log", "");
    try {
        Module1::WriteLog(QStringLiteral("sor"));
        ADD_FAILURE() << "the line was taken";
    } catch (const platform::AppError& e) {
        EXPECT_TRUE(e.description().startsWith(QString::fromUtf8("A napló nem írható: "))) << e.what();
    }
}

// line holds the bytes expected between "--" and the closing CRLF.
struct ControlCase {
    const char* name;
    QString text;
    const char* line; // the text as the line holds it (UTF-8)
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

// Parameterised on the DailyLog fixture, so every case starts with a fresh root, clock and empty
// log folder.
class DailyLogControls : public DailyLog, public ::testing::WithParamInterface<ControlCase> {};

// A text never makes more than one line, nor hides anything in it: control
// characters and line separators become "?", everything else stays.
TEST_P(DailyLogControls, BecomeQuestionMarksInOneFramedLine)
{
    at(2026, 12, 12, 10, 0, 0);
    Module1::WriteLog(GetParam().text);
    EXPECT_EQ(file("20261212"), QByteArray("2026.12.12 10:00:00=====bel\xc3\xa9p\xc3\xa9s======\r\n   10:00:00--") +
                                    GetParam().line + "\r\n");
}

// Test names come from each case's name. The LineFeed text would otherwise forge a second line
// with its own time; CR LF gives two "?", so characters are replaced singly, and an escape
// sequence loses only its ESC, leaving "[2J".
INSTANTIATE_TEST_SUITE_P(
    DailyLog, DailyLogControls,
    ::testing::Values(
        ControlCase{"LineFeed", QStringLiteral("A_CR\n   09:00:00--hamis.xml"), "A_CR?   09:00:00--hamis.xml"},
        ControlCase{"CarriageReturnAndLineFeed", QStringLiteral("A\r\nB"), "A??B"},
        ControlCase{"TabAndEscape", QStringLiteral("A\t\x1b[2JB"), "A??[2JB"},
        ControlCase{"Nul", QStringLiteral("A") + QChar(0) + QStringLiteral("B"), "A?B"},
        ControlCase{"Delete",
                    QStringLiteral("A\x7f"
                                   "B"),
                    "A?B"},
        ControlCase{"NextLine", QStringLiteral("A") + QChar(0x85) + QStringLiteral("B"), "A?B"},
        ControlCase{"LineAndParagraphSeparators", QString::fromUtf8("ő\u2028é\u2029ű"), "\xc5\x91?\xc3\xa9?\xc5\xb1"},
        ControlCase{"PrintableTextStays", QString::fromUtf8("Fájl talált:6 ~ 'x' \"y\""),
                    "F\xc3\xa1jl tal\xc3\xa1lt:6 ~ 'x' \"y\""}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

} // namespace
