// The intake when the inbox misbehaves: files still being written, files that
// cannot be deleted, names that hold line breaks.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/fileops.h"
#include "platform/timer.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

#include <stdexcept>

namespace {

using processing::ProcessingTest;
using testauthority::Operation;

const QByteArray kFirstPart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>W</invoiceNumber>";
const QByteArray kSecondPart = "<line>" + QByteArray(4000, 'x') + "</line></InvoiceData>\n";
const QByteArray kDraft = kFirstPart + "<note>draft</note></InvoiceData>\n";
const QByteArray kFinal = kFirstPart + "<note>final</note></InvoiceData>\n";

void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(bytes);
}

class IntakeFaults : public ProcessingTest {
protected:
    IntakeFaults()
    {
        // A tick whose intake repeats without end would never return: stop it.
        sys.onSleep = [this](int) { guard(); };
    }
    ~IntakeFaults() override { platform::setRemoveFailureForTests({}); }

    void guard()
    {
        if (sys.sleeps.size() > 2000)
            throw std::runtime_error("the tick does not end");
    }

    // Runs `change` once, inside the intake's first one-second wait.
    void duringTheWaits(std::function<void()> change)
    {
        sys.onSleep = [this, change, done = false](int ms) mutable {
            guard();
            if (ms == 1000 && !done) {
                done = true;
                change();
            }
        };
    }

    static QByteArray invoice(const QString& number)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + number.toUtf8() +
               "</invoiceNumber></InvoiceData>\n";
    }
    void append(const QString& relative, const QByteArray& bytes) const { appendTo(env.path(relative), bytes); }
};

// ---- A file still being written

struct WritingCase {
    const char* name;
    QByteArray before; // W_CR.xml before the waits; empty: not there yet
    // What the writer does to it during the waits; the bytes it holds afterwards.
    QByteArray (*write)(const QString& path);
};
void PrintTo(const WritingCase& c, std::ostream* os)
{
    *os << c.name;
}

class StillWriting : public IntakeFaults, public ::testing::WithParamInterface<WritingCase> {};

// The whole file beside it goes on; the one being written waits in the inbox and
// goes whole with the next batch.
TEST_P(StillWriting, TheFileWaitsInTheInboxAndIsSentWholeLater)
{
    const WritingCase& c = GetParam();
    env.writeFile("mappa1/A_CR.xml", invoice("A"));
    const QString w = env.path("mappa1/W_CR.xml");
    if (!c.before.isEmpty()) {
        env.writeFile("mappa1/W_CR.xml", c.before);
        QFile f(w);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0)), QFileDevice::FileModificationTime);
    }
    QByteArray whole;
    duringTheWaits([&] { whole = c.write(w); });
    openAndStart();
    tick();

    // One that came during the waits was not in the batch the waits were for.
    EXPECT_EQ(log().count(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")), c.before.isEmpty() ? 0 : 1)
        << log().join('\n').toStdString();
    EXPECT_EQ(sent(), (QList<QStringList>{{"A"}, {"W"}}));
    EXPECT_EQ(sentData("W"), whole);
    EXPECT_EQ(env.readFile("mappa4/W_CR.xml"), whole);
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "W"}));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Intake, StillWriting,
                         ::testing::Values(WritingCase{"Grows", kFirstPart,
                                                       [](const QString& path) {
                                                           appendTo(path, kSecondPart);
                                                           return kFirstPart + kSecondPart;
                                                       }},
                                           // Rewritten to the same length: only the time tells.
                                           WritingCase{"RewrittenToTheSameSize", kDraft,
                                                       [](const QString& path) {
                                                           QFile f(path);
                                                           if (f.open(QIODevice::ReadWrite)) {
                                                               f.write(kFinal);
                                                               f.setFileTime(
                                                                   QDateTime(QDate(2026, 12, 1), QTime(8, 0, 5)),
                                                                   QFileDevice::FileModificationTime);
                                                           }
                                                           return kFinal;
                                                       }},
                                           WritingCase{"AppearsDuringTheWaits",
                                                       {},
                                                       [](const QString& path) {
                                                           appendTo(path, kFirstPart + kSecondPart);
                                                           return kFirstPart + kSecondPart;
                                                       }}),
                         [](const ::testing::TestParamInfo<WritingCase>& info) {
                             return std::string(info.param.name);
                         });

// A writer that adds to the file while it is being copied: the copy no longer
// matches the source, so the source is not deleted and no half copy is sent.
TEST_F(IntakeFaults, AFileThatChangesDuringItsCopyIsNotTaken)
{
    env.writeFile("mappa1/W_CR.xml", kFirstPart);
    bool written = false;
    platform::setCopyFailureForTests([&](const QString& from, const QString&) {
        if (from.endsWith("/mappa1/W_CR.xml") && !written) {
            written = true;
            append("mappa1/W_CR.xml", kSecondPart);
        }
        return QString();
    });
    openAndStart();
    tick();

    EXPECT_EQ(log().count(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")), 1);
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(env.readFile("mappa1/W_CR.xml"), kFirstPart + kSecondPart);
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 0);

    tick();
    EXPECT_EQ(sentData("W"), kFirstPart + kSecondPart);
    EXPECT_EQ(env.readFile("mappa4/W_CR.xml"), kFirstPart + kSecondPart);
}

// Nothing else in the inbox: the tick does not go round again for it; the run waits.
TEST_F(IntakeFaults, AnInboxOfOnlyAFileBeingWrittenEndsTheTick)
{
    env.writeFile("mappa1/W_CR.xml", kFirstPart);
    duringTheWaits([&] { append("mappa1/W_CR.xml", kSecondPart); });
    openAndStart();
    tick();

    EXPECT_EQ(log().count("Van-e számla"), 1);
    EXPECT_EQ(log().count(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")), 1);
    EXPECT_EQ(authority.requests().size(), 0);
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt", "W_CR.xml"}));
    EXPECT_TRUE(ui().Timer1->Enabled());
    EXPECT_EQ(ui().Timer1->Interval(), 2000);
    EXPECT_EQ(window().StopRequest, 0);

    tick();
    EXPECT_EQ(sentData("W"), kFirstPart + kSecondPart);
}

// By hand the inbox list may be older than the inbox: a file that came after it
// was read but before the waits is whole, and goes with the others.
TEST_F(IntakeFaults, AFileNewerThanTheListButThereBeforeTheWaitsIsTakenByHand)
{
    env.writeFile("mappa1/A_CR.xml", invoice("A"));
    open();
    env.writeFile("mappa1/B_CR.xml", invoice("B"));
    window().SSCommand4_Click();

    EXPECT_FALSE(log().join('\n').contains(QString::fromUtf8("Fájl még íródik")));
    EXPECT_EQ(files("mappa2"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(queue("szamla_nev"), (QStringList{"A_CR.xml", "B_CR.xml"}));
}

// Of the first six, the whole ones go; the one being written waits with the seventh.
TEST_F(IntakeFaults, ABatchTakesTheWholeFilesAmongTheFirstSix)
{
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        env.writeFile(QStringLiteral("mappa1/%1_CR.xml").arg(name), invoice(name));
    duringTheWaits([&] { append("mappa1/C_CR.xml", "\n"); });
    openAndStart();
    tick();

    const QStringList first = logFrom(QString::fromUtf8("Fájl talált:6")).mid(0, 7);
    EXPECT_EQ(first, (QStringList{QString::fromUtf8("Fájl talált:6"), "F_CR.xml", "E_CR.xml", "D_CR.xml",
                                  QString::fromUtf8("Fájl még íródik, később: C_CR.xml"), "B_CR.xml", "A_CR.xml"}));
    EXPECT_EQ(sent(), (QList<QStringList>{{"A", "B", "D", "E", "F"}, {"C", "G"}}));
    EXPECT_EQ(sentData("C"), invoice("C") + "\n");
    EXPECT_EQ(archive("rovid_nev").size(), 7);
}

// ---- An inbox file that cannot be deleted

struct UndeletableCase {
    const char* name;
    const char* file;   // the inbox file that cannot be deleted at first
    const char* folder; // where it belongs once it can be
    const char* copy;   // its copy there
    int timesSent;      // how often the authority gets it in the end
};
void PrintTo(const UndeletableCase& c, std::ostream* os)
{
    *os << c.name;
}

class Undeletable : public IntakeFaults, public ::testing::WithParamInterface<UndeletableCase> {};

// Its copy goes again, so nothing is sent twice and no queue row is written;
// a later tick takes it once it can be deleted.
TEST_P(Undeletable, TheFileStaysInTheInboxWithoutACopyUntilItCanBeDeleted)
{
    const UndeletableCase& c = GetParam();
    env.writeFile(QStringLiteral("mappa1/") + c.file, invoice("U"));
    env.writeFile("mappa1/B_CR.xml", invoice("B"));
    const QString undeletable = env.path(QStringLiteral("mappa1/") + c.file);
    platform::setRemoveFailureForTests(
        [&](const QString& path) { return path == undeletable ? QStringLiteral("Az erőforrás foglalt") : QString(); });
    openAndStart();
    tick();

    const QString line =
        QString::fromUtf8("Nem törölhető, később: ") + c.file + QString::fromUtf8(" (Az erőforrás foglalt)");
    EXPECT_TRUE(log().contains(line)) << log().join('\n').toStdString();
    EXPECT_EQ(sent(), QList<QStringList>{{"B"}});
    QStringList inbox{c.file, "FIND.txt", "FUT.txt"};
    inbox.sort();
    EXPECT_EQ(files("mappa1"), inbox);
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_FALSE(files(c.folder).contains(c.copy));
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_TRUE(ui().Timer1->Enabled());
    EXPECT_EQ(window().StopRequest, 0);

    // Still locked at the next tick: it stays, and nothing more is sent.
    tick();
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
    EXPECT_TRUE(files("mappa2").isEmpty());

    platform::setRemoveFailureForTests({});
    tick();
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
    EXPECT_TRUE(files(c.folder).contains(c.copy));
    tick();
    int times = 0;
    for (const QStringList& batch : sent())
        times += batch.count("U");
    EXPECT_EQ(times, c.timesSent);
    // Tried after B's cycle and at each tick while it could not be deleted.
    EXPECT_EQ(log().count(line), 3);
}

INSTANTIATE_TEST_SUITE_P(Intake, Undeletable,
                         ::testing::Values(UndeletableCase{"ToTheWorkFolder", "A_CR.xml", "mappa4", "A_CR.xml", 1},
                                           // No upper-case marker: put aside, never sent.
                                           UndeletableCase{"PutAside", "a_cr.xml", "mappa3", "a_cr.xml", 0}),
                         [](const ::testing::TestParamInfo<UndeletableCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Names that hold line breaks

// Every line of the log keeps its frame, whatever the names hold.
TEST_F(IntakeFaults, ANameWithALineBreakCannotForgeALogLine)
{
    const QString name = QString::fromUtf8("A_CR\r\n   10:00:05--hamis sor\x0b.xml");
    env.writeFile(QStringLiteral("mappa1/") + name, invoice("A"));
    openAndStart();
    tick();

    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    const QRegularExpression framed(QStringLiteral("^   \\d\\d:\\d\\d:\\d\\d--"));
    const QStringList lines = env.logLines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(framed.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(log().contains(QString::fromUtf8("A_CR??   10:00:05--hamis sor?.xml")));
    EXPECT_EQ(queue("szamla_nev"), QStringList{});
    EXPECT_TRUE(env.exists(QStringLiteral("mappa4/") + name));
}

// ---- Names that differ only in case

// The queue compares names without regard to case: two such files never share
// a batch, where one would lose its row and wait in the work folder for ever.
TEST_F(IntakeFaults, NamesThatDifferOnlyInCaseGoInSeparateCycles)
{
    env.writeFile("mappa1/a_CR.xml", invoice("a"));
    env.writeFile("mappa1/A_CR.xml", invoice("A"));
    openAndStart();
    tick();
    tick();

    EXPECT_EQ(sent().size(), 2);
    for (const QStringList& batch : sent())
        EXPECT_EQ(batch.size(), 1);
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_TRUE(files("mappa4").contains("a_CR.xml"));
    EXPECT_TRUE(files("mappa4").contains("A_CR.xml"));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
    EXPECT_TRUE(queue("sorsz").isEmpty());
}

} // namespace
