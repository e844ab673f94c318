// The real program in the automatic mode, in real time, when the machine cuts
// a cycle short: another program locks the database for longer than the
// program waits, or the disk is full when the batch is saved.

#include "support/otherlock.h"
#include "support/processing.h"
#include "support/qtprinters.h"
#include "support/realprogram.h"

#include "common/encoding.h"
#include "common/module1.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace {

using processing::ProcessingTest;
using testauthority::Operation;
using testauthority::Reply;

class AutomaticCutCycle : public ProcessingTest {
protected:
    AutomaticCutCycle()
    {
        env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword("titok")});
        sys.setUser("szamlazo");
        authority.setClock({}); // real time, like the program's own clock
    }

    bool start() { return m_program.start(env.root(), {"titok", "ceg1"}); }

    // The program's log by the real clock, the one it writes by.
    QStringList realLog() const
    {
        QStringList texts;
        for (const QString& line : env.logLines(QDate::currentDate()))
            texts << line.mid(line.indexOf(QStringLiteral("--")) + 2);
        return texts;
    }
    std::string report() { return m_program.output() + "\n" + realLog().join('\n').toStdString(); }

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

    realprogram::RealProgram m_program;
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

// The root on a file system of its own of a few megabytes (needs root).
class SmallDisk {
public:
    SmallDisk(const QString& root, int megabytes) : m_root(root)
    {
        // The installed root is kept aside, the file system mounted over it,
        // and the root copied back onto it.
        if (!m_aside.isValid() || !run("cp", {"-a", root + "/.", m_aside.path()}))
            return;
        if (!run("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1m").arg(megabytes), "tmpfs", root})) {
            m_why = "mounting a file system needs root";
            return;
        }
        m_mounted = true;
        if (!run("cp", {"-a", m_aside.path() + "/.", root}))
            m_why = "the root could not be copied onto the small file system";
    }
    ~SmallDisk()
    {
        if (m_mounted)
            run("umount", {"-l", m_root});
    }
    bool ready() const { return m_mounted && m_why.empty(); }
    const std::string& why() const { return m_why; }

    // Fills the file system up to all but `leave` bytes.
    void fill(qint64 leave)
    {
        QFile filler(m_root + "/filler.bin");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray block(4096, 'x');
        const qint64 room = freeBytes() - leave;
        for (qint64 written = 0; written + block.size() <= room; written += block.size()) {
            if (filler.write(block) != block.size())
                break;
        }
        filler.close();
    }
    void makeRoom() { QFile::remove(m_root + "/filler.bin"); }

    qint64 freeBytes() const
    {
        QProcess df;
        df.start("df", {"--output=avail", "-B1", m_root});
        df.waitForFinished(5000);
        const QList<QByteArray> lines = df.readAllStandardOutput().trimmed().split('\n');
        return lines.size() < 2 ? 0 : lines.last().trimmed().toLongLong();
    }

private:
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString m_root;
    QTemporaryDir m_aside;
    bool m_mounted = false;
    std::string m_why;
};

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
    SmallDisk m_disk;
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
    m_disk.fill(150000);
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
