// The real program in the automatic mode, in real time, when the machine cuts
// a cycle short: another program locks the database for longer than the
// program waits, or the disk is full when the batch is saved.

#include "support/automatic.h"
#include "support/otherlock.h"
#include "support/qtprinters.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <map>

namespace {

using processing::AutomaticProgramTest;
using testauthority::Operation;
using testauthority::Reply;

class AutomaticCutCycle : public AutomaticProgramTest {
protected:
    // Every invoice sent once, and only once, over all requests.
    void expectEachSentOnce(const QStringList& names)
    {
        QStringList sent;
        for (const auto& request : authority.requests(Operation::ManageInvoice)) {
            if (request.httpStatus != 200)
                continue;
            for (const auto& invoice : request.invoices)
                sent << invoice.invoiceNumber;
        }
        sent.sort();
        EXPECT_EQ(sent, names);
    }

    void endWithEndMarker()
    {
        env.writeFile("mappa1/END.txt", "");
        ASSERT_TRUE(m_process.waitForFinished(15000)) << report();
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(files("mappa1"), QStringList{});
    }

    QProcess& m_process = m_program.process();
};

// ---- a lock held by another program

// The lock comes while the status answer is on its way and stays 40 s, ten
// more than the program waits: the cycle ends with one line and no box, the
// run goes on, the batch is archived once the lock is gone, a later file is
// reported, and END.txt ends the program.
TEST_F(AutomaticCutCycle, ALockHeldFortySecondsFromTheStatusStepOn)
{
    REQUIRE_REAL_PROGRAM();
    // Answered a second late, so that the lock is in place before the answer is written.
    authority.script(Operation::QueryTransactionStatus, Reply::delayed(1000));
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    ASSERT_TRUE(start()) << m_program.error();

    // The intake's four seconds and the status step's fifteen.
    ASSERT_TRUE(
        m_program.waitFor([&] { return authority.requestCount(Operation::QueryTransactionStatus) == 1; }, 40000, 20))
        << report();
    testsupport::OtherProgramLock backup(env.path("pelvor1.db"));
    ASSERT_TRUE(backup.take());
    QElapsedTimer held;
    held.start();
    const QString cut = QString::fromUtf8("Hiba, a menet megszakadt: ");
    ASSERT_TRUE(m_program.waitFor([&] { return !realLog().filter(cut).isEmpty(); }, 40000)) << report();
    EXPECT_EQ(m_process.state(), QProcess::Running);
    while (held.elapsed() < 40000 && m_process.state() == QProcess::Running)
        m_process.waitForFinished(200);
    backup.release();

    // The status step again (fifteen and four seconds), then the save.
    ASSERT_TRUE(m_program.waitFor(
        [&] { return env.exists("mappa4/A_CR.xml") && env.exists("mappa4/B_CR.xml") && files("mappa2").isEmpty(); },
        60000))
        << report();
    dropInvoice("C_CR.xml");
    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/C_CR.xml"); }, 60000)) << report();
    ASSERT_TRUE(m_program.waitFor([&] { return queue("sorsz").isEmpty(); }, 10000)) << report();
    endWithEndMarker();

    const QStringList log = realLog();
    EXPECT_EQ(log.filter(cut).size(), 1) << report();
    EXPECT_TRUE(log.filter(cut)[0].contains("locked")) << report();
    expectEachSentOnce({"A_CR.xml", "B_CR.xml", "C_CR.xml"});
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(files("mappa4"), (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "B_AZ_.xml", "B_CR.xml", "B_DO_.xml",
                                            "C_AZ_.xml", "C_CR.xml", "C_DO_.xml"}));
    EXPECT_TRUE(files("mappa3").isEmpty());
}

// ---- a small disk that fills

// Every invoice file under the root, by name, with its size.
std::multimap<QString, qint64> invoiceFiles(const QString& root)
{
    std::multimap<QString, qint64> found;
    for (const char* folder : {"mappa1", "mappa2", "mappa3", "mappa4"}) {
        QDirIterator it(root + "/" + folder, {"*_CR*.xml"}, QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            it.next();
            if (!it.fileName().contains("_AZ") && !it.fileName().contains("_DO"))
                found.emplace(it.fileName(), it.fileInfo().size());
        }
    }
    return found;
}

class AutomaticSmallDisk : public AutomaticCutCycle {
protected:
    AutomaticSmallDisk() : m_disk(env.root(), 4) {}
    ~AutomaticSmallDisk() override
    {
        // The program goes before its file system.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    testsupport::SmallDisk m_disk;
};

// The disk fills before the batch is saved, so that no invoice can be filed
// (each copy breaks off half written), and has space again some seconds later:
// no invoice file anywhere is shorter than its source, nothing is sent twice,
// and every invoice is archived once there is space.
TEST_F(AutomaticSmallDisk, TheDiskFillsDuringTheSaveAndHasSpaceAgain)
{
    REQUIRE_REAL_PROGRAM();
    if (!m_disk.ready())
        GTEST_SKIP() << m_disk.why();
    // Three invoices of 300 kB; the space left after the status step takes none.
    QMap<QString, QByteArray> sources;
    for (const char* stem : {"A", "B", "C"}) {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" +
                          QByteArray(stem) + "_CR.xml</invoiceNumber>";
        while (body.size() < 300000)
            body += "<line>" + QByteArray(90, stem[0]) + "</line>\n";
        body += "</InvoiceData>\n";
        const QString name = QString(stem) + "_CR.xml";
        sources.insert(name, body);
        env.writeFile("mappa1/" + name, body);
    }
    ASSERT_TRUE(start()) << m_program.error();

    ASSERT_TRUE(
        m_program.waitFor([&] { return realLog().contains(QString::fromUtf8("Státusz olvasás OK")); }, 40000, 50))
        << report();
    ASSERT_TRUE(m_disk.fill(150000));
    // The save comes four seconds after the status answer; some more for the
    // ticks that find no space.
    ASSERT_TRUE(m_program.waitFor([&] { return realLog().contains(QString::fromUtf8("Hibátlanok_mentése")); }, 15000))
        << report();
    m_program.waitFor([] { return false; }, 6000);
    EXPECT_EQ(m_process.state(), QProcess::Running) << report();
    EXPECT_FALSE(files("mappa2").isEmpty()) << "the disk never filled during the save";
    m_disk.makeRoom();

    ASSERT_TRUE(m_program.waitFor(
        [&] {
            return files("mappa2").isEmpty() && env.exists("mappa4/A_CR.xml") && env.exists("mappa4/B_CR.xml") &&
                   env.exists("mappa4/C_CR.xml");
        },
        30000))
        << report();
    ASSERT_TRUE(m_program.waitFor([&] { return queue("sorsz").isEmpty(); }, 10000)) << report();
    endWithEndMarker();

    for (const auto& [name, size] : invoiceFiles(env.root())) {
        EXPECT_EQ(size, sources.value(name).size()) << name.toStdString();
    }
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        EXPECT_EQ(env.readFile("mappa4/" + it.key()), it.value()) << it.key().toStdString();
    expectEachSentOnce({"A_CR.xml", "B_CR.xml", "C_CR.xml"});
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(files("mappa3").isEmpty());
    // Each invoice failed to be filed at least once, and was finished later.
    const QStringList log = realLog();
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml"}) {
        EXPECT_FALSE(
            log.filter(QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") + env.path("mappa2/") + name)
                .isEmpty())
            << name;
        EXPECT_TRUE(log.contains(QString::fromUtf8("Befejezve, mappa4-be került: ") + name)) << name;
    }
}

} // namespace
