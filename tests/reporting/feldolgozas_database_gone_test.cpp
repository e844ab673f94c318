// A run whose database vanishes or is overwritten while the window keeps its
// connections open: no cycle goes on without it, nothing takes its place, and
// the run picks up again once it is back.

#include "support/processing.h"
#include "support/qtprinters.h"

#include <QFile>
#include <QFileInfo>

namespace {

using processing::ProcessingTest;
using testauthority::Operation;

// Runs a started processing session, spoils its database file in one of two ways, ticks ninety
// virtual seconds and then puts the saved copy back. Each case's spoil function acts only on the
// file path. The fixture's ticks advance the virtual clock before every tick, and errorLines
// counts the log lines that report an ended cycle. While the file is spoiled, the checks require
// no authority request, no new database and two error lines, with the second invoice still in
// mappa1. After the restore, three ticks send and archive it.
struct GoneCase {
    const char* name;
    // What becomes of the database file.
    void (*spoil)(const QString& file);
};
// gtest prints the parameter by its name alone, so test output shows Deleted or
// OverwrittenWithText.
void PrintTo(const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class DatabaseGone : public ProcessingTest, public ::testing::WithParamInterface<GoneCase> {
protected:
    // Ticks two seconds apart by the virtual clock, as the timer gives them.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before each tick, so the code sees two seconds pass per tick; 45
            // ticks cover ninety seconds.
            sys.setNow(sys.now().addSecs(2));
            tick();
        }
    }
    // Counts only lines that start with the cycle-error prefix; a line holding the text further in
    // is not counted.
    int errorLines() const
    {
        int n = 0;
        for (const QString& line : log())
            n += line.startsWith(QString::fromUtf8("Hiba, a menet megszakadt: ")) ? 1 : 0;
        return n;
    }
};

TEST_P(DatabaseGone, EachCycleEndsWithTheErrorOnceAMinuteUntilItIsBack)
{
    const QString file = env.path("pelvor1.db");
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    ASSERT_TRUE(env.exists("mappa4/A_CR.xml"));
    const QString saved = env.path("saved.db");
    // The copy is taken after A was processed and while the file is intact; it is what the restore
    // puts back.
    ASSERT_TRUE(QFile::copy(file, saved));
    const int asked = authority.requests().size();

    GetParam().spoil(file);
    // A null array stands for the Deleted case; the checks below then expect the file to be absent
    // rather than to hold unchanged garbage.
    const QByteArray spoiled = QFileInfo::exists(file) ? env.readFile("pelvor1.db") : QByteArray();
    dropInvoice("B_CR.xml");
    ticks(45); // ninety seconds

    EXPECT_EQ(authority.requests().size(), asked) << "nothing is asked while there is no database";
    EXPECT_EQ(QFileInfo::exists(file), !spoiled.isNull()) << "no database is made in its place";
    if (!spoiled.isNull()) {
        EXPECT_EQ(env.readFile("pelvor1.db"), spoiled);
    }
    // Ninety seconds of ticks must give exactly two error lines, one per minute as the test name
    // states.
    EXPECT_EQ(errorLines(), 2) << log().join('\n').toStdString();
    EXPECT_FALSE(env.exists("mappa4/B_CR.xml"));
    EXPECT_TRUE(env.exists("mappa1/B_CR.xml"));
    EXPECT_FALSE(log().join('\n').contains(QString::fromUtf8("Sorba írás hiba"))) << "the inbox is left alone";
    EXPECT_EQ(window().StopRequest, 0);

    QFile::remove(file);
    // The spoiled file is removed first because QFile::rename does not replace a file that already
    // exists.
    ASSERT_TRUE(QFile::rename(saved, file));
    // Six virtual seconds are enough for the run to take B from mappa1 through to mappa4.
    ticks(3);
    EXPECT_TRUE(env.exists("mappa4/B_CR.xml")) << log().join('\n').toStdString();
    // A went in the first transaction and B in a second one, after the restore.
    EXPECT_EQ(sent(), (QList<QStringList>{{"A_CR.xml"}, {"B_CR.xml"}}));
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Processing, DatabaseGone,
                         ::testing::Values(GoneCase{"Deleted", [](const QString& file) { QFile::remove(file); }},
                                           GoneCase{"OverwrittenWithText",
                                                    [](const QString& file) {
                                                        // Removing first makes the new file start empty, so
                                                        // it holds only the repeated text.
                                                        QFile::remove(file);
                                                        QFile garbage(file);
                                                        if (garbage.open(QIODevice::WriteOnly))
                                                            garbage.write(
                                                                QByteArray("ez nem adatbazis\n").repeated(300));
                                                    }}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

} // namespace
