// The real program in automatic mode, in real time, when the machine or the
// invoicing programs misbehave during the intake: a disk that fills up, a
// link in the inbox, a writer that pauses with its file open.

#include "support/automatic.h"
#include "support/qtprinters.h"
#include "support/smalldisk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

using processing::AutomaticProgramTest;
using testauthority::Operation;

class AutomaticIntakeFaults : public AutomaticProgramTest {
protected:
    bool waitForLog(const QString& text, int ms)
    {
        return m_program.waitFor([&] { return realLog().contains(text); }, ms, 50);
    }

    static QByteArray invoice(const QString& number, int padding)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + number.toUtf8() +
               "</invoiceNumber><line>" + QByteArray(padding, 'x') + "</line></InvoiceData>\n";
    }
    // How many times the authority got each invoice number, and the bytes of the last.
    QMap<QString, int> timesSent() const
    {
        QMap<QString, int> times;
        for (const auto& r : authority.requests(Operation::ManageInvoice))
            for (const auto& i : r.invoices)
                ++times[i.invoiceNumber];
        return times;
    }

    // Ends the program as an invoicing program does.
    void end()
    {
        env.writeFile("mappa1/END.txt", "");
        ASSERT_TRUE(m_program.process().waitForFinished(15000)) << report();
        EXPECT_EQ(m_program.process().exitCode(), 0);
    }
};

// ---- A disk that fills during the intake

// The root on a 4 MB file system of its own.
class AutomaticFullDisk : public AutomaticIntakeFaults {
protected:
    AutomaticFullDisk() : disk(env.root(), 4) {}
    void SetUp() override
    {
        if (!disk.ready())
            GTEST_SKIP() << disk.why();
        REQUIRE_REAL_PROGRAM();
    }
    void TearDown() override
    {
        // The program goes before its file system.
        if (m_program.process().state() != QProcess::NotRunning) {
            m_program.process().kill();
            m_program.process().waitForFinished(5000);
        }
    }

    testsupport::SmallDisk disk;
};

// No invoice file anywhere is ever shorter than its source, each goes to the
// authority once, and all three are archived once the disk has room again.
TEST_F(AutomaticFullDisk, AnInvoiceIsNeverCutShortAndGoesOnceWhenSpaceIsBack)
{
    const QStringList numbers{"F1", "F2", "F3"};
    for (const QString& n : numbers)
        env.writeFile("mappa1/" + n + "_CR.xml", invoice(n, 12000));
    ASSERT_TRUE(start()) << m_program.error();

    ASSERT_TRUE(waitForLog("Van-e számla", 20000)) << report();
    // Two pages are left: too little for an invoice, enough for the log lines
    // that say what became of it.
    ASSERT_TRUE(disk.fill(2 * 4096));
    // The intake's copies come after its four one-second waits.
    const QString copyFailed = QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ");
    EXPECT_TRUE(m_program.waitFor([&] { return realLog().join('\n').count(copyFailed) >= 3; }, 15000, 50)) << report();
    disk.makeRoom();

    // A second intake and one cycle: four, fifteen, four and one seconds of its own.
    ASSERT_TRUE(m_program.waitFor(
        [&] {
            return std::all_of(numbers.cbegin(), numbers.cend(),
                               [&](const QString& n) { return env.exists("mappa4/" + n + "_CR.xml"); });
        },
        90000))
        << report();
    end();

    for (const QString& n : numbers) {
        EXPECT_EQ(timesSent().value(n), 1) << n.toStdString();
        EXPECT_EQ(sentData(n), invoice(n, 12000)) << n.toStdString();
    }
    EXPECT_EQ(archive("rovid_nev"), numbers);
    QDirIterator everything(env.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QFileInfo file(everything.next());
        EXPECT_FALSE(file.fileName().startsWith(".pelvor1-copy-")) << file.filePath().toStdString();
        const QString stem = file.fileName().section('_', 0, 0);
        if (numbers.contains(stem) && file.fileName().endsWith("_CR.xml")) {
            EXPECT_EQ(file.size(), invoice(stem, 12000).size()) << file.filePath().toStdString();
        }
    }
    EXPECT_TRUE(files("mappa2").isEmpty());
}

// ---- A link in the inbox

TEST_F(AutomaticIntakeFaults, NothingALinkInTheInboxLeadsToIsSent)
{
    REQUIRE_REAL_PROGRAM();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray secret = "<titok>a mappa1-en kivuli szoveg</titok>\n";
    QFile target(outside.filePath("szoveg.txt"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly) && target.write(secret) == secret.size());
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), env.path("mappa1/LINK_CR.xml")));
    env.writeFile("mappa1/A_CR.xml", invoice("A", 100));
    ASSERT_TRUE(start()) << m_program.error();

    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/A_CR.xml"); }, 60000)) << report();
    end();

    EXPECT_EQ(timesSent(), (QMap<QString, int>{{"A", 1}}));
    for (const auto& r : authority.requests(Operation::ManageInvoice))
        for (const auto& i : r.invoices)
            EXPECT_FALSE(i.data.contains("kivuli szoveg"));
    EXPECT_TRUE(QFileInfo(env.path("mappa1/LINK_CR.xml")).isSymLink());
    EXPECT_EQ(realLog().count(QString::fromUtf8("Nem szabályos fájl, nem kerül feladásra: LINK_CR.xml")), 1)
        << report();
    EXPECT_EQ(files("mappa4"), (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml"}));
    EXPECT_TRUE(files("mappa3").isEmpty());
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), secret);
}

// ---- A writer that pauses longer than the intake's waits

TEST_F(AutomaticIntakeFaults, AWriterPausingWithItsFileOpenGetsOneWholeCopySent)
{
    REQUIRE_REAL_PROGRAM();
    const QByteArray whole = invoice("W", 9000);
    const QByteArray firstHalf = whole.left(whole.size() / 2);
    QFile writer(env.path("mappa1/W_CR.xml"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    ASSERT_EQ(writer.write(firstHalf), firstHalf.size());
    ASSERT_TRUE(writer.flush());
    ASSERT_TRUE(start()) << m_program.error();

    ASSERT_TRUE(waitForLog("Van-e számla", 20000)) << report();
    QThread::msleep(6000); // the pause, the file open all the while
    ASSERT_EQ(writer.write(whole.mid(firstHalf.size())), whole.size() - firstHalf.size());
    writer.close();

    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/W_CR.xml"); }, 60000)) << report();
    end();

    EXPECT_EQ(timesSent(), (QMap<QString, int>{{"W", 1}}));
    EXPECT_EQ(sentData("W"), whole);
    EXPECT_EQ(env.readFile("mappa4/W_CR.xml"), whole);
    EXPECT_TRUE(realLog().contains(QString::fromUtf8("Fájl még íródik, később: W_CR.xml"))) << report();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"W"});
}

} // namespace
