// The README's commands run as a newcomer runs them on a machine without a
// display: the try-it command ends with the sample invoice in mappa4 beside
// its answers, and the run command says on the terminal on which virtual
// display the program runs, how to stop it, and why a refused start waits.
// The scripts take the suite's build as it is (PELVOR1_PREBUILT): they install
// and build nothing here.

#include "support/navschema.h"
#include "support/testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kSample = QStringLiteral("PV1-2026-0001_CR.xml");

QString sourceFile(const QString& relative)
{
    return QStringLiteral(PELVOR1_SOURCE_DIR "/") + relative;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A script of scripts/ started as from a terminal without a display, its
// temporary files in a folder of the test's own.
class Script {
public:
    explicit Script(const QString& tmp) : m_tmp(tmp) {}
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    ~Script()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool start(const QString& name, const QStringList& args, const QString& root = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PELVOR1_ROOT"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("PELVOR1_PREBUILT"), QStringLiteral("1"));
        env.insert(QStringLiteral("PELVOR1_BUILD_DIR"), QStringLiteral(PELVOR1_BINARY_DIR));
        env.insert(QStringLiteral("TMPDIR"), m_tmp);
        if (!root.isEmpty())
            env.insert(QStringLiteral("PELVOR1_ROOT"), root);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("bash"), QStringList{sourceFile(QStringLiteral("scripts/") + name)} + args);
        return m_process.waitForStarted(10000);
    }

    // The output so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

    // Waits until the output matches or the script ends; the match.
    QRegularExpressionMatch waitForLine(const QRegularExpression& pattern, int ms)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            const auto match = pattern.match(output());
            if (match.hasMatch() || deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return match;
            m_process.waitForReadyRead(200);
        }
    }

    bool waitForEnd(int ms)
    {
        const bool ended = m_process.waitForFinished(ms);
        output();
        return ended;
    }
    int exitCode() const { return m_process.exitCode(); }

private:
    QString m_tmp;
    QProcess m_process;
    QString m_output;
};

std::vector<std::string> missingTools(std::initializer_list<const char*> tools)
{
    std::vector<std::string> missing;
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing.emplace_back(tool);
    return missing;
}

#define REQUIRE_TOOLS(...)                                                                                             \
    do {                                                                                                               \
        const auto missing = missingTools({__VA_ARGS__});                                                              \
        if (!missing.empty())                                                                                          \
            GTEST_SKIP() << missing.front() << " is not installed (scripts/deps.sh installs it)";                      \
    } while (0)

bool running(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

const QRegularExpression& virtualDisplayLine()
{
    static const QRegularExpression line(
        QStringLiteral("run\\.sh: no display: the program runs on the virtual display (:\\d+) \\(Xvfb\\), process "
                       "(\\d+);.*To stop it: kill (\\d+)"));
    return line;
}

TEST(FrontPage, TheSampleInvoiceIsValidInvoiceData)
{
    REQUIRE_NAV_DIR();
    const navschema::Result r = navschema::validate(readAll(sourceFile(QStringLiteral("docs/sample/") + kSample)));
    EXPECT_TRUE(r.checked);
    EXPECT_TRUE(r.valid) << r.line << ":" << r.column << " " << r.error.toStdString();
}

// The try-it command followed as the README gives it: the sample invoice goes
// to the test authority in a root of its own and ends in mappa4 beside its
// two answers; the run command it starts names the virtual display.
TEST(FrontPage, TryItEndsWithTheSampleInvoiceInMappa4BesideItsAnswers)
{
    REQUIRE_TOOLS("xvfb-run", "Xvfb", "xauth", "flock");
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Script script(tmp.path());
    ASSERT_TRUE(script.start(QStringLiteral("try.sh"), {}));
    // The intake's wait, a send and one status query fifteen seconds later.
    ASSERT_TRUE(script.waitForEnd(200000)) << script.output().toStdString();
    const QString out = script.output();
    ASSERT_EQ(script.exitCode(), 0) << out.toStdString();

    const auto display = virtualDisplayLine().match(out);
    ASSERT_TRUE(display.hasMatch()) << out.toStdString();
    EXPECT_EQ(display.captured(2), display.captured(3));
    EXPECT_FALSE(running(display.captured(2).toLongLong())) << "the program outlived the script";

    const auto rootLine = QRegularExpression(QStringLiteral("try\\.sh: a root folder of its own: (\\S+)")).match(out);
    ASSERT_TRUE(rootLine.hasMatch()) << out.toStdString();
    const QString root = rootLine.captured(1);
    EXPECT_TRUE(root.startsWith(tmp.path())) << "not a separate temporary root: " << root.toStdString();
    EXPECT_EQ(QDir(root + QStringLiteral("/mappa4")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("PV1-2026-0001_AZ_.xml"), kSample, QStringLiteral("PV1-2026-0001_DO_.xml")}));
    EXPECT_EQ(readAll(root + QStringLiteral("/mappa4/") + kSample),
              readAll(sourceFile(QStringLiteral("docs/sample/") + kSample)));
    EXPECT_TRUE(readAll(root + QStringLiteral("/mappa4/PV1-2026-0001_DO_.xml")).contains("DONE"));
    EXPECT_TRUE(QDir(root + QStringLiteral("/mappa1")).isEmpty());
    EXPECT_TRUE(QDir(root + QStringLiteral("/mappa2")).isEmpty());
    EXPECT_TRUE(QDir(root + QStringLiteral("/mappa3")).isEmpty());

    // One whole cycle at the authority, the invoice checked against its schema
    // when the schemas are there.
    EXPECT_TRUE(out.contains(QStringLiteral("authority: "))) << out.toStdString();
    for (const char* step :
         {"tokenExchange: 200 OK", "manageInvoice: 200 OK, 1 invoice(s)", "queryTransactionStatus: 200 OK"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(step))) << step << "\n" << out.toStdString();
    if (navschema::available()) {
        EXPECT_FALSE(out.contains(QStringLiteral("schema not checked")) || out.contains(QStringLiteral("INVALID")))
            << out.toStdString();
    }
    EXPECT_TRUE(out.contains(QStringLiteral("try.sh: the sample invoice was accepted; it is in ") + root +
                             QStringLiteral("/mappa4")))
        << out.toStdString();
}

// What the run command says when the program will refuse to start: the root's
// lock held by another instance, with or without a processing run's marker.
// A marker that no live instance holds is stale: the start goes on, and the
// command names no refusal.
struct RefusalCase {
    const char* name;
    bool lockHeld;
    bool processingMarker;
    const char* box;    // the refusal box's text; null: the start goes on
    const char* window; // the title of the window the program then shows
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(RunRefusal, TheTerminalSaysWhyTheStartWaits)
{
    REQUIRE_TOOLS("xvfb-run", "Xvfb", "xauth", "flock", "xwininfo");
    const RefusalCase& c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/mappa1")));
    if (c.processingMarker) {
        QFile marker(root + QStringLiteral("/mappa1/FIND.txt"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    // Another instance's hold on the root, as the program takes it.
    struct Lock {
        int fd;
        ~Lock() { ::close(fd); }
    } lock{::open(QFile::encodeName(root + QStringLiteral("/pelvor1.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                  0644)};
    ASSERT_GE(lock.fd, 0);
    if (c.lockHeld) {
        ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);
    }

    Script script(tmp.path());
    ASSERT_TRUE(script.start(QStringLiteral("run.sh"), {}, root));
    // The line that names the display comes last.
    const auto display = script.waitForLine(virtualDisplayLine(), 30000);
    ASSERT_TRUE(display.hasMatch()) << script.output().toStdString();
    const qint64 pid = display.captured(2).toLongLong();
    // Never left running on its virtual display, whatever fails below.
    struct Ender {
        qint64 pid;
        ~Ender()
        {
            if (running(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    } ender{pid};

    // The program's window on the virtual display, read with the display's
    // own authority, which the program was given.
    QString xauthority;
    for (const QByteArray& entry : readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0'))
        if (entry.startsWith("XAUTHORITY="))
            xauthority = QString::fromLocal8Bit(entry.mid(11));
    const QString title = QStringLiteral("\"") + QString::fromUtf8(c.window) + QStringLiteral("\"");
    bool shown = false;
    QDeadlineTimer deadline(30000);
    while (!shown && !deadline.hasExpired() && running(pid)) {
        QProcess xwininfo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.captured(1));
        env.insert(QStringLiteral("XAUTHORITY"), xauthority);
        xwininfo.setProcessEnvironment(env);
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        xwininfo.waitForFinished(10000);
        shown = QString::fromUtf8(xwininfo.readAllStandardOutput()).contains(title);
        if (!shown)
            QThread::msleep(200);
    }
    EXPECT_TRUE(shown) << "no window " << title.toStdString() << "\n" << script.output().toStdString();
    EXPECT_TRUE(running(pid)) << "the program did not wait";

    const QString out = script.output();
    if (c.box) {
        EXPECT_TRUE(out.contains(QStringLiteral("run.sh: another Pelvor1 holds this root folder (") + root +
                                 QStringLiteral("/pelvor1.lock): this start is refused. The program shows the box \"") +
                                 QString::fromUtf8(c.box) + QStringLiteral("\" and ends when it is closed with OK")))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Nobody sees that box on ") + display.captured(1) +
                                 QStringLiteral(": end it with kill ") + display.captured(2)))
            << out.toStdString();
    } else {
        EXPECT_FALSE(out.contains(QStringLiteral("refused"))) << out.toStdString();
    }

    // The command the line gives stops it, and the virtual display with it.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    EXPECT_TRUE(script.waitForEnd(15000)) << script.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RunRefusal,
                         testing::Values(RefusalCase{"AnotherInstance", true, false,
                                                     "A program már fut! Egy gépen nem futhat két példány!", "HIBA!"},
                                         RefusalCase{"AProcessingRun", true, true, "A feldolgozás fut!", "HIBA!"},
                                         RefusalCase{"AStaleMarker", false, true, nullptr, "Pelvor1"}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
