// The real program in the automatic mode killed at each durable step of a
// cycle (a rename, a removal; the database commits by removing its rollback
// journal) and started again with the
// same command line, nothing touched by hand: every invoice still reaches the
// authority once, is archived once and filed once with its own answers, and
// every run ends by itself. strace kills the program before its Nth call of
// the kind; the program's waits pass faster through a preload library.

#include "support/automatic.h"
#include "support/qtprinters.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <map>

namespace {

using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::TestAuthority;
using testauthority::TransactionPlan;

// The program's waits pass this many times faster: a cycle's half minute of
// waits takes under two seconds, and the send's 30 s answer time-out 1.5 s.
constexpr int kWaitScale = 20;
// How long one run may take to file the batch (real milliseconds); the
// resumed status step of a cut cycle waits about 80 s of the program's time.
constexpr int kRunMs = 12000;
// After the batch is filed, the rest of the tick's work (the queue rows).
constexpr int kAfterFiledMs = 400;
// END.txt is read at the next tick: two seconds of the program's time.
constexpr int kEndMs = 8000;

// One invoice of the cycle and how the authority answers it.
struct Invoice {
    QString stem;
    bool accepted;
    InvoicePlan plan;
    QString name() const { return stem + QStringLiteral("_CR.xml"); }
    QString folder() const { return accepted ? QStringLiteral("mappa4") : QStringLiteral("mappa3"); }
    QStringList files() const
    {
        return accepted ? QStringList{stem + "_AZ_.xml", name(), stem + "_DO_.xml"}
                        : QStringList{stem + "_AZH_.xml", name(), stem + "_DOH_.xml"};
    }
};

// Accepted, aborted, accepted with a warning.
QList<Invoice> mixedCycle()
{
    InvoicePlan aborted;
    aborted.statuses = {QStringLiteral("ABORTED")};
    aborted.technical = {{QStringLiteral("ERROR"), QStringLiteral("SCHEMA_VIOLATION"), QStringLiteral("Hibás adat")}};
    InvoicePlan warned;
    warned.business = {{QStringLiteral("WARN"), QStringLiteral("INCORRECT_COUNTY_CODE"), QStringLiteral("Figyelem")}};
    return {{QStringLiteral("A"), true, InvoicePlan()},
            {QStringLiteral("B"), false, aborted},
            {QStringLiteral("C"), true, warned}};
}

QByteArray invoiceBody(const QString& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + name.toUtf8() +
           "</invoiceNumber><line>" + QByteArray(2000, 'x') + "</line></InvoiceData>\n";
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString target = to + QLatin1Char('/') + it.fileName();
        if (it.fileInfo().isDir() ? !copyTree(it.filePath(), target) : !QFile::copy(it.filePath(), target))
            return false;
    }
    return true;
}

// The first column of a query on a database file, or the error.
QStringList column(const QString& file, const QString& sql, const QVariantList& binds = {})
{
    static int serial = 0;
    const QString name = QStringLiteral("crash-check-%1").arg(++serial);
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            return {QStringLiteral("<") + db.lastError().text() + QStringLiteral(">")};
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            values << QStringLiteral("<") + q.lastError().text() + QStringLiteral(">");
        while (q.next())
            values << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// Every file under a folder, hidden ones too, relative to it.
QStringList allFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

QStringList filesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Where a run was killed: the call as strace shows it, the root shortened.
struct KillPoint {
    bool killed = false;
    QString call;
};

KillPoint killPointOf(const QString& traceFile, const QString& root)
{
    QFile f(traceFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // "pid call(arguments) = result", or split in two by another thread's call:
    // "pid call(arguments <unfinished ...>" and "pid <... call resumed>) = result".
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+\\(.*?)(\\s*<unfinished \\.\\.\\.>)?$"));
    KillPoint point;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("+++ killed by SIGKILL")))
            point.killed = true;
        else if (const auto m = call.match(line); m.hasMatch())
            point.call = m.captured(1);
    }
    point.call.replace(root, QStringLiteral("<root>"));
    point.call.remove(QRegularExpression(QStringLiteral("\\)?\\s*= \\?$")));
    point.call += QLatin1Char(')');
    return point;
}

// One kind of durable step, killed at every Nth call of it for the N of one
// shard (N = shard, shard + shards, ...).
enum class Lost { No, InTheFirstRun, RestartKilled };

struct Steps {
    const char* name;
    const char* calls; // strace's set of system calls
    int shard;
    int shards;
    Lost lost = Lost::No; // the send's answer
};

std::ostream& operator<<(std::ostream& os, const Steps& s)
{
    return os << s.name << " " << s.shard << "/" << s.shards;
}

// One start-kill-restart of the cycle on a fresh copy of the installed root,
// against an authority of its own.
class Attempt {
public:
    Attempt(const QString& templateRoot, const QList<Invoice>& invoices) : m_invoices(invoices)
    {
        m_ready = m_dir.isValid() && copyTree(templateRoot, root());
        authority.addUser(testauthority::defaultUser());
        TransactionPlan plan;
        for (const Invoice& invoice : invoices)
            plan.byNumber.insert(invoice.name(), invoice.plan);
        authority.planEveryTransaction(plan);
        column(db(), QStringLiteral("UPDATE felhasznalok SET nav_szerv = ?"), {authority.navServer()});
        // Older than the intake's wait for files still being written, a second apart.
        const QDateTime written = QDateTime::currentDateTime().addSecs(-60);
        for (int i = 0; i < invoices.size(); ++i) {
            const QString path = root() + QStringLiteral("/mappa1/") + invoices[i].name();
            QFile f(path);
            m_ready = m_ready && f.open(QIODevice::WriteOnly) && f.write(invoiceBody(invoices[i].name())) > 0;
            f.close();
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(written.addSecs(i), QFileDevice::FileModificationTime);
        }
    }

    bool ready() const { return m_ready; }
    QString root() const { return m_dir.path() + QStringLiteral("/root"); }
    QString db() const { return root() + QStringLiteral("/pelvor1.db"); }

    // The first run, killed by strace before the nth call of `calls` (n 0: not
    // killed); then runs again the same way until one ends by END.txt.
    // Returns what broke.
    QStringList run(const char* calls, int n)
    {
        const QString trace = m_dir.path() + QStringLiteral("/trace.txt");
        const QString inject = QString::fromLatin1(calls) + QStringLiteral(":signal=KILL:when=%1").arg(n);
        QStringList strace{QStringLiteral("strace"),
                           QStringLiteral("-f"),
                           QStringLiteral("-qq"),
                           QStringLiteral("-o"),
                           trace,
                           QStringLiteral("-e"),
                           QStringLiteral("trace=") + QString::fromLatin1(calls)};
        // The preload goes to the program only, not to strace.
        for (const auto& [name, value] : preload())
            strace << QStringLiteral("-E") << name + QLatin1Char('=') + value;
        if (n > 0)
            strace << QStringLiteral("-e") << QStringLiteral("inject=") + inject;
        QStringList broken;
        if (!runOnce(strace, broken))
            return broken;
        point = killPointOf(trace, root());
        return restartAndCheck(broken);
    }

    // The first run killed (by the test) while the send's answer is on its way
    // (the authority has taken it); the restart, which settles the lost answer
    // at the authority and finishes the cycle, killed by strace before the nth
    // call of `calls`; then as run() above.
    QStringList runRestartKilled(const char* calls, int n)
    {
        QStringList broken;
        authority.script(Operation::ManageInvoice, testauthority::Reply::delayed(30000));
        if (!runOnce({}, broken, [&] { return authority.transactions().size() == 1; }))
            return broken;
        if (!m_killedByTest) {
            broken << QStringLiteral("the first run was not killed");
            return broken;
        }
        return run(calls, n);
    }

    // The first run killed (by the test) once `killWhen` holds, or not killed
    // when it never does; then as run() above.
    QStringList runKilledWhen(const std::function<bool()>& killWhen, const QString& what)
    {
        QStringList broken;
        if (!runOnce({}, broken, killWhen))
            return broken;
        point.killed = m_killedByTest;
        point.call = m_killedByTest ? what : QString();
        return restartAndCheck(broken);
    }

    // The tolerance of a lost send answer: the send answer's copy may be missing
    // where the program never had it.
    bool sendAnswerMayBeMissing = false;

    // The first run's traced calls as strace wrote them, the root shortened.
    QStringList trace() const
    {
        QFile f(m_dir.path() + QStringLiteral("/trace.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).replace(root(), QStringLiteral("<root>")).split(QLatin1Char('\n'));
    }

    // The first run's traced calls by name, e.g. "unlink 31".
    QStringList tracedCalls() const
    {
        std::map<QString, int> counts;
        static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+)\\("));
        for (const QString& line : trace())
            if (const auto m = call.match(line); m.hasMatch())
                ++counts[m.captured(1)];
        QStringList texts;
        for (const auto& [name, count] : counts)
            texts << name + QLatin1Char(' ') + QString::number(count);
        return texts;
    }

    TestAuthority authority;
    KillPoint point;
    // How many manageInvoice requests the authority took, over all runs.
    int sends() const { return static_cast<int>(authority.transactions().size()); }

private:
    QString boxes() const { return m_dir.path() + QStringLiteral("/boxes.txt"); }
    // The preload library and its settings, as environment variables.
    QList<QPair<QString, QString>> preload() const
    {
        return {{QStringLiteral("LD_PRELOAD"), realprogram::preloadWith(QStringLiteral(PELVOR1_FASTWAITS))},
                {QStringLiteral("FASTWAITS_SCALE"), QString::number(kWaitScale)},
                {QStringLiteral("FASTWAITS_BOXES"), boxes()}};
    }
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    // Every invoice filed with both answers and the work folder empty.
    bool filed() const
    {
        if (sendAnswerLost())
            return filesOf(path(QStringLiteral("mappa2"))).isEmpty() &&
                   std::all_of(m_invoices.begin(), m_invoices.end(), [&](const Invoice& invoice) {
                       return QFile::exists(path(invoice.folder() + QLatin1Char('/') + invoice.name()));
                   });
        if (!filesOf(path(QStringLiteral("mappa2"))).isEmpty())
            return false;
        for (const Invoice& invoice : m_invoices)
            for (const QString& name : invoice.files())
                if (!QFile::exists(path(invoice.folder() + QLatin1Char('/') + name)))
                    return false;
        return true;
    }

    QStringList shownBoxes() const
    {
        QFile f(boxes());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList logTail(int count) const
    {
        QStringList lines;
        QDirIterator it(path(QStringLiteral("log")), {QStringLiteral("*.log")}, QDir::Files);
        QStringList logs;
        while (it.hasNext())
            logs << it.next();
        logs.sort();
        for (const QString& log : logs) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines.mid(std::max<qsizetype>(0, lines.size() - count));
    }

    // The send's answer was lost (a kill before it was written, or it never
    // came) and its transaction found at the authority: there is no answer to copy.
    bool sendAnswerLost() const
    {
        return sendAnswerMayBeMissing ||
               !logTail(1000000).filter(QString::fromUtf8("Elveszett válasz, a NAV-nál megvan")).isEmpty();
    }

    int operatorLines() const
    {
        return static_cast<int>(logTail(1000000).filter(QString::fromUtf8("kezelőre vár")).size());
    }

    QString hangReport(const QString& what) const
    {
        QString text = what;
        const QStringList shown = shownBoxes();
        if (!shown.isEmpty())
            text += QStringLiteral(" (a box waits: \"") + shown.join(QStringLiteral("\", \"")) + QStringLiteral("\")");
        return text + QStringLiteral("; the log ends:\n      ") + logTail(12).join(QStringLiteral("\n      "));
    }

    // Started again as the invoicing program starts it after a kill, until a
    // run ends by END.txt; then the end state.
    QStringList restartAndCheck(QStringList& broken)
    {
        for (int restart = 0; point.killed && restart < 2 && m_ended == 0; ++restart)
            if (!runOnce({}, broken))
                return broken;
        if (m_ended == 0)
            broken << QStringLiteral("no run ended by END.txt");
        checkEndState(broken);
        return broken;
    }

    // One run of the program; false when it hung (a box or no end).
    bool runOnce(const QStringList& wrapper, QStringList& broken, const std::function<bool()>& killWhen = {})
    {
        ++m_runs;
        realprogram::RealProgram program;
        QProcessEnvironment environment;
        if (wrapper.isEmpty())
            for (const auto& [name, value] : preload())
                environment.insert(name, value);
        if (!program.startUnder(wrapper, root(), {QStringLiteral("titok"), QStringLiteral("ceg1")}, environment)) {
            broken << QStringLiteral("the program did not start: ") + QString::fromStdString(program.error());
            return false;
        }
        const QString run = QStringLiteral("run %1").arg(m_runs);
        auto boxShown = [&] { return !shownBoxes().isEmpty(); };
        // A batch the program leaves for the operator is not filed later on.
        const int leftBefore = operatorLines();
        auto leftForOperator = [&] { return operatorLines() > leftBefore; };
        bool killed = false;
        program.waitFor([&] { return boxShown() || filed() || leftForOperator() || (killed = killWhen && killWhen()); },
                        kRunMs, 20);
        if (killed) {
            m_killedByTest = true;
            program.kill();
        }
        if (program.process().state() == QProcess::NotRunning)
            return ended(program, broken); // killed where strace was told to, or ended by an END.txt left before
        if (boxShown()) {
            program.kill();
            broken << hangReport(run + QStringLiteral(" hangs"));
            return false;
        }
        if (!filed() && !leftForOperator())
            broken << hangReport(run + QStringLiteral(": the batch is not filed after %1 s").arg(kRunMs / 1000));
        program.waitFor([] { return false; }, kAfterFiledMs, 20);
        QFile end(path(QStringLiteral("mappa1/END.txt")));
        if (program.process().state() == QProcess::Running && end.open(QIODevice::WriteOnly))
            end.close();
        if (!program.waitFor([&] { return program.process().state() == QProcess::NotRunning || boxShown(); }, kEndMs,
                             20) ||
            boxShown()) {
            program.kill();
            broken << hangReport(run + QStringLiteral(" does not end by END.txt"));
            return false;
        }
        return ended(program, broken);
    }

    bool ended(realprogram::RealProgram& program, QStringList& broken)
    {
        // A killed program takes strace with it: not a normal exit.
        if (program.process().exitStatus() != QProcess::NormalExit)
            return true;
        if (program.process().exitCode() != 0) {
            broken << QStringLiteral("run %1 ended with %2: ").arg(m_runs).arg(program.process().exitCode()) +
                          QString::fromStdString(program.output()).right(500);
            return false;
        }
        ++m_ended;
        return true;
    }

    void checkEndState(QStringList& broken) const
    {
        const QList<testauthority::Transaction> transactions = authority.transactions();
        const bool lostAnswer = sendAnswerLost();
        for (const Invoice& invoice : m_invoices) {
            const QString name = invoice.name();
            QStringList ids;
            for (const auto& t : transactions)
                for (const auto& sent : t.invoices)
                    if (sent.invoiceNumber == name)
                        ids << t.id;
            if (ids.size() != 1)
                broken << name + QStringLiteral(" taken by the authority %1 times").arg(ids.size());
            const QString id = ids.value(0);

            const QStringList archived =
                column(db(), QStringLiteral("SELECT transactionId FROM szamlak WHERE rovid_nev = ?"), {invoice.stem});
            if (invoice.accepted && archived != QStringList{id})
                broken << name + QStringLiteral(" archived %1 times (szamlak: %2)")
                                     .arg(archived.size())
                                     .arg(archived.join(QStringLiteral(", ")));
            if (!invoice.accepted && !archived.isEmpty())
                broken << name + QStringLiteral(" (aborted) archived (szamlak: %1)").arg(archived.join(", "));

            for (const char* folder : {"mappa1", "mappa2", "mappa3", "mappa4"}) {
                const bool own = invoice.folder() == QLatin1String(folder);
                for (const QString& file : filesOf(path(QString::fromLatin1(folder)))) {
                    if (!file.startsWith(invoice.stem + QLatin1Char('_')))
                        continue;
                    if (!own || !invoice.files().contains(file))
                        broken << name + QStringLiteral(" leaves %1/%2").arg(QLatin1String(folder), file);
                }
            }
            for (const QString& file : invoice.files()) {
                QFile f(path(invoice.folder() + QLatin1Char('/') + file));
                if (lostAnswer && file.contains(QStringLiteral("_AZ")) && !f.exists())
                    continue;
                if (!f.open(QIODevice::ReadOnly)) {
                    broken << name + QStringLiteral(" is filed without %1/%2").arg(invoice.folder(), file);
                    continue;
                }
                const QByteArray bytes = f.readAll();
                if (file == name && bytes != invoiceBody(name))
                    broken << name + QStringLiteral(" is filed with other bytes in ") + invoice.folder();
                // The send answer names the transaction; the status answer echoes the
                // identifier of a status request for it.
                if (file.contains(QStringLiteral("_AZ")) && !id.isEmpty() && !bytes.contains(id.toLatin1()))
                    broken << file + QStringLiteral(" is not the answer of the invoice's transaction ") + id;
                if (file.contains(QStringLiteral("_DO")) && !statusAnswerOf(id, bytes))
                    broken << file + QStringLiteral(" is not a status answer of the invoice's transaction ") + id;
            }
        }
        for (const char* folder : {"mappa1", "mappa2"})
            if (const QStringList left = filesOf(path(QString::fromLatin1(folder))); !left.isEmpty())
                broken << QStringLiteral("%1 holds %2").arg(QLatin1String(folder), left.join(QStringLiteral(", ")));
        for (const QString& file : allFiles(root()))
            if (QFileInfo(file).fileName().startsWith(QStringLiteral(".pelvor1-copy-")))
                broken << QStringLiteral("scratch file left: ") + file;
        // A failed invoice keeps its row, marked, with the authority's status.
        QStringList failed;
        for (const Invoice& invoice : m_invoices)
            if (!invoice.accepted)
                failed << invoice.name() + QLatin1Char(' ') + invoice.plan.statuses.last() +
                              QString::fromUtf8(" TÖRÖL");
        const QStringList rows = column(db(), QStringLiteral("SELECT szamla_nev || ' ' || IFNULL(feldolg_statusz, '') "
                                                             "|| ' ' || IFNULL(torol, '') FROM feldolgozo "
                                                             "ORDER BY szamla_nev"));
        if (rows != failed)
            broken << QStringLiteral("queue rows: ") + rows.join(QStringLiteral(", ")) + QStringLiteral(" (not ") +
                          failed.join(QStringLiteral(", ")) + QLatin1Char(')');
        for (const QString& line : logTail(100000))
            if (line.contains(QString::fromUtf8("kezelőre vár")))
                broken << QStringLiteral("left for the operator: ") + line.section(QStringLiteral("--"), 1);
    }

    bool statusAnswerOf(const QString& id, const QByteArray& bytes) const
    {
        for (const auto& request : authority.requests(Operation::QueryTransactionStatus))
            if (request.transactionId == id && bytes.contains(request.requestId.toLatin1()))
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    QList<Invoice> m_invoices;
    bool m_ready = false;
    int m_runs = 0;
    int m_ended = 0;
    bool m_killedByTest = false;
};

class AutomaticCrash : public processing::AutomaticProgramTest {
protected:
    static bool straceAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty(); }
};

// The harness itself: one run without a kill files the mixed batch as the
// authority answered it and ends by END.txt, its waits in a few seconds.
TEST_F(AutomaticCrash, AnUncutCycleIsFiledAndEndsByItself)
{
    REQUIRE_REAL_PROGRAM();
    if (!straceAvailable())
        GTEST_SKIP() << "strace is not installed";
    Attempt attempt(env.root(), mixedCycle());
    ASSERT_TRUE(attempt.ready());
    QElapsedTimer took;
    took.start();
    const QStringList broken = attempt.run("rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync", 0);
    EXPECT_FALSE(attempt.point.killed) << attempt.point.call.toStdString();
    EXPECT_EQ(broken, QStringList{});
    EXPECT_EQ(attempt.sends(), 1);
    EXPECT_LT(took.elapsed(), kRunMs);
    // The kill series take the database's commit to be the removal of its
    // rollback journal; another journal mode needs its own kind of step there.
    EXPECT_FALSE(attempt.trace().filter(QStringLiteral("unlink(\"<root>/pelvor1.db-journal\")")).isEmpty());
    // The kill series below stop the program at its renames and unlinks; a
    // durable step made another way would go unkilled.
    for (const QString& kind : attempt.tracedCalls()) {
        const QString name = kind.section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(QStringList({"rename", "unlink", "fsync", "fdatasync"}).contains(name))
            << "no kill series stops the program at its " << name.toStdString() << " calls";
    }
    std::cout << "[ info ] one cycle: " << attempt.tracedCalls().join(QStringLiteral(", ")).toStdString() << " in "
              << took.elapsed() << " ms\n";
}

class AutomaticCrashSteps : public AutomaticCrash, public ::testing::WithParamInterface<Steps> {};

// Killed before the Nth call of one kind, for every N until a run is no longer
// killed; each N on a fresh root. Every kill point that breaks an invariant is
// one failure naming the call and what broke. Where a send's answer is lost,
// the kills fall in the lookup at the authority; where the first run is killed
// with the answer on its way, they fall in the restart that settles it.
TEST_P(AutomaticCrashSteps, EveryInvoiceIsFiledOnceAfterAKillAndARestart)
{
    REQUIRE_REAL_PROGRAM();
    if (!straceAvailable())
        GTEST_SKIP() << "strace is not installed";
    const Steps steps = GetParam();
    int n = steps.shard;
    for (;; n += steps.shards) {
        ASSERT_LT(n, 400) << "no end of the calls";
        Attempt attempt(env.root(), mixedCycle());
        ASSERT_TRUE(attempt.ready());
        attempt.sendAnswerMayBeMissing = steps.lost != Lost::No;
        if (steps.lost == Lost::InTheFirstRun)
            attempt.authority.script(Operation::ManageInvoice, testauthority::Reply::answerLost());
        const QStringList broken =
            steps.lost == Lost::RestartKilled ? attempt.runRestartKilled(steps.calls, n) : attempt.run(steps.calls, n);
        if (!broken.isEmpty())
            ADD_FAILURE() << "killed before " << steps.name << " #" << n << ": "
                          << (attempt.point.killed ? attempt.point.call.toStdString() : "(not killed)") << "\n    "
                          << broken.join(QStringLiteral("\n    ")).toStdString();
        if (!attempt.point.killed)
            break;
    }
    const int points = (n - steps.shard) / steps.shards;
    // A series that never kills is an uncut run under another name.
    EXPECT_GT(points, 0) << "the program makes no " << steps.name << " call for this series to kill at";
    std::cout << "[ info ] " << steps.name << ": " << points << " kill points\n";
}

INSTANTIATE_TEST_SUITE_P(EachStep, AutomaticCrashSteps,
                         ::testing::Values(Steps{"rename", "rename", 1, 3}, Steps{"rename", "rename", 2, 3},
                                           Steps{"rename", "rename", 3, 3}, Steps{"unlink", "unlink", 1, 6},
                                           Steps{"unlink", "unlink", 2, 6}, Steps{"unlink", "unlink", 3, 6},
                                           Steps{"unlink", "unlink", 4, 6}, Steps{"unlink", "unlink", 5, 6},
                                           Steps{"unlink", "unlink", 6, 6},
                                           Steps{"lookup_rename", "rename", 1, 1, Lost::InTheFirstRun},
                                           Steps{"lookup_unlink", "unlink", 1, 2, Lost::InTheFirstRun},
                                           Steps{"lookup_unlink", "unlink", 2, 2, Lost::InTheFirstRun},
                                           Steps{"restart_rename", "rename", 1, 1, Lost::RestartKilled},
                                           Steps{"restart_unlink", "unlink", 1, 2, Lost::RestartKilled},
                                           Steps{"restart_unlink", "unlink", 2, 2, Lost::RestartKilled}),
                         [](const ::testing::TestParamInfo<Steps>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.shard) + "of" +
                                    std::to_string(info.param.shards);
                         });

// How the answer of an accepted send is lost.
struct LostAnswer {
    const char* name;
    bool killed; // the program is killed while it waits
    bool closed; // the connection is closed on it; otherwise the answer comes too late
};

std::ostream& operator<<(std::ostream& os, const LostAnswer& l)
{
    return os << l.name;
}

// The authority takes the next manageInvoice (its invoices are in a
// transaction) and its answer never reaches the program: it would come far
// later than the program waits, or the connection is closed on it.
void takeNextSendAndLoseItsAnswer(TestAuthority& authority, bool closed)
{
    authority.script(Operation::ManageInvoice,
                     closed ? testauthority::Reply::answerLost() : testauthority::Reply::delayed(30000));
}

class AutomaticCrashLostAnswer : public AutomaticCrash, public ::testing::WithParamInterface<LostAnswer> {};

// The invoices the authority took are found there and go on as a normal
// status step and save: none is sent twice, none waits for the operator, and
// the run ends by itself.
TEST_P(AutomaticCrashLostAnswer, TheTakenInvoicesAreFoundAtTheAuthorityAndNotSentTwice)
{
    REQUIRE_REAL_PROGRAM();
    const LostAnswer lost = GetParam();
    Attempt attempt(env.root(), mixedCycle());
    ASSERT_TRUE(attempt.ready());
    attempt.sendAnswerMayBeMissing = true;
    takeNextSendAndLoseItsAnswer(attempt.authority, lost.closed);
    TestAuthority& authority = attempt.authority;
    const QStringList broken =
        attempt.runKilledWhen([&] { return lost.killed && authority.transactions().size() == 1; },
                              QStringLiteral("while the send's answer is on its way"));
    EXPECT_EQ(attempt.point.killed, lost.killed);
    EXPECT_EQ(broken, QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Lost, AutomaticCrashLostAnswer,
                         ::testing::Values(LostAnswer{"TooLate", false, false}, LostAnswer{"Closed", false, true},
                                           LostAnswer{"Killed", true, false}),
                         [](const ::testing::TestParamInfo<LostAnswer>& info) { return info.param.name; });

} // namespace
