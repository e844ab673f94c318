// What a long stored history costs: the processing cycle with leftover failed
// queue rows or years of archive, and the windows that show that history.
//
// The history is made here, in temporary roots: failed queue rows marked
// "TÖRÖL" that wait for the operator, accepted invoices in `szamlak`, and
// their files in `mappa4`. A cycle reports six invoices to the test authority
// through the processing window (offscreen), its waits passing in virtual
// time, so what is timed is the cycle's own work. Each cycle figure is the
// median of the ratios of pairs run in alternating order against the same
// cycle in a root without history. The window figures are medians of single
// screens: the accepted-invoice list's first screen and filter switches, the
// processing window's opening, and a double-click on the list.
//
// What grows with the years is decided by counting: the rows the window's
// data controls read and the statements whose plan goes through the whole
// queue or archive, in a cycle beside 100,000 failed rows and in the idle
// ticks while a file waits in mappa2; the heap held per invoice over many
// cycles (the inbox emptying between batches, and fed so that one tick runs
// them all); the peak heap of a cycle with one 10 MB invoice. Times decide
// only as medians of many alternating pairs.
//
// Prints each figure with its ratio or limit; exits with 1 when one is above
// its limit, with 2 when a run did not do its work.
//
//   bench_history [--benchmark_filter=<regex>]
//   PELVOR1_BENCH_PAIRS   pairs per cycle figure (15), single runs per window figure (PAIRS - 2, at least 3)
//   PELVOR1_BENCH_SCALE   divides every history size, for a quick look (1)

#include "support/queryplans.h"
#include "support/testauthority.h"
#include "support/testenv.h"

#include "heapcount.h"

#include "common/install.h"
#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbconnection.h"
#include "platform/dbgrid.h"
#include "platform/fakeservices.h"
#include "platform/form.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/fo00.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// ---- options ----

int envNumber(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

const int g_pairs = envNumber("PELVOR1_BENCH_PAIRS", 15);
const int g_runs = std::max(3, std::min(g_pairs - 2, 7));
const int g_scale = envNumber("PELVOR1_BENCH_SCALE", 1);

int scaled(int rows)
{
    return std::max(1, rows / g_scale);
}

// ---- measuring ----

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of this thread: the program's own work, without the
// test authority's threads and without the waits of a loaded machine.
double threadCpuMs()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processor time of the child processes waited for so far.
double childrenCpuMs()
{
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    const auto ms = [](const struct timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The heap the process holds (every arena, and the blocks mapped on their own).
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double rssMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the windows queued (layout, painting) is done too: the screen is there.
void settle()
{
    QApplication::processEvents();
}

// ---- results ----

struct Figure {
    std::string name;
    std::string value; // the measured figure as printed
    std::string limit;
    bool ok = true;
};

std::vector<Figure> g_figures;
bool g_faulty = false;

void fault(const QString& what)
{
    std::fprintf(stderr, "bench_history: %s\n", qPrintable(what));
    g_faulty = true;
}

std::string num(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toStdString();
}

std::string msText(double value)
{
    return num(value, 1) + " ms";
}

std::string mbText(double value)
{
    return num(value, 1) + " MB";
}

// ---- the history ----

// A root folder of its own, set up as the install step leaves it, with the
// software record and the taxpayer "ceg1" of the base root.
struct Root {
    QString dir;
    QString db() const { return dir + QStringLiteral("/pelvor1.db"); }
};

template <class F> void withDb(const QString& file, F&& f)
{
    static int serial = 0;
    const QString name = QStringLiteral("bench-history-%1").arg(++serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            fault(QStringLiteral("cannot open ") + file);
        else
            f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Rows by one prepared statement in one transaction; bind(i, query) binds row i.
void insertRows(const QString& file, const QString& sql, int rows, const std::function<void(int, QSqlQuery&)>& bind)
{
    withDb(file, [&](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery q(db);
        if (!q.prepare(sql)) {
            fault(sql + QStringLiteral(": ") + q.lastError().text());
            return;
        }
        for (int i = 1; i <= rows; ++i) {
            bind(i, q);
            if (!q.exec()) {
                fault(sql + QStringLiteral(": ") + q.lastError().text());
                break;
            }
        }
        db.commit();
    });
}

QString sentAt(const QDateTime& from, qint64 seconds)
{
    return from.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Failed invoices of earlier cycles, left in the queue for the operator.
void fillLeftovers(const Root& root, int rows)
{
    const QDateTime from(QDate(2025, 1, 2), QTime(8, 0));
    insertRows(root.db(),
               QString::fromUtf8("INSERT INTO feldolgozo (szamla_nev, rovid_nev, transactionId, r_index, \"index\", "
                                 "kuld_ido, valasz_azonnal, feldolg_statusz, torol) "
                                 "VALUES (?, ?, ?, ?, 0, ?, 'OK', 'ABORTED', 'TÖRÖL')"),
               rows, [&](int i, QSqlQuery& q) {
                   const QString stem = QStringLiteral("HIBAS%1").arg(i, 7, 10, QLatin1Char('0'));
                   q.bindValue(0, stem + QStringLiteral("_CR.xml"));
                   q.bindValue(1, stem);
                   q.bindValue(2, QStringLiteral("4E5LXBWB%1").arg(i / 6, 8, 36, QLatin1Char('0')).toUpper());
                   q.bindValue(3, (i - 1) % 6 + 1);
                   q.bindValue(4, sentAt(from, qint64(i) * 600));
               });
}

QString archivedStem(int i)
{
    return QStringLiteral("SZ%1").arg(i, 7, 10, QLatin1Char('0'));
}

// Accepted invoices of the years before, one sent every one and a half
// minutes, every twentieth with a warning of the authority.
void fillArchive(const Root& root, int rows)
{
    const QDateTime from(QDate(2023, 1, 2), QTime(8, 0));
    insertRows(root.db(),
               QStringLiteral("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, "
                              "\"index\", kuld_ido, warn) VALUES (?, ?, 'OK', 'DONE', ?, ?, ?)"),
               rows, [&](int i, QSqlQuery& q) {
                   q.bindValue(0, archivedStem(i));
                   q.bindValue(1, QStringLiteral("3TQ0RX5D%1").arg(i / 6, 8, 36, QLatin1Char('0')).toUpper());
                   q.bindValue(2, (i - 1) % 6 + 1);
                   q.bindValue(3, sentAt(from, qint64(i) * 90));
                   q.bindValue(4, i % 20 == 0 ? QVariant(QStringLiteral("INCORRECT_COUNTY_CODE_CUSTOMER"))
                                              : QVariant(QMetaType(QMetaType::QString)));
               });
}

bool writeSmallFile(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The newest `invoices` archived invoices filed in mappa4 with their two answers: three files each.
void fillAccepted(const Root& root, int archived, int invoices)
{
    const QByteArray folder = QFile::encodeName(root.dir + QStringLiteral("/mappa4/"));
    for (int i = archived; i > archived - invoices && i > 0; --i) {
        const QByteArray stem = archivedStem(i).toLatin1();
        const QByteArray invoice = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<InvoiceData><invoiceNumber>" + stem +
                                   "</invoiceNumber></InvoiceData>\r\n";
        if (!writeSmallFile(folder + stem + "_CR.xml", invoice) ||
            !writeSmallFile(folder + stem + "_AZ_.xml", "<ManageInvoiceResponse/>\r\n") ||
            !writeSmallFile(folder + stem + "_DO_.xml", "<QueryTransactionStatusResponse/>\r\n")) {
            fault(QStringLiteral("cannot write the files of ") + QString::fromLatin1(stem));
            return;
        }
    }
}

// An invoice that was in a request whose answer never came: it waits in
// mappa2 while the authority cannot account for the send (its transaction
// list does not answer), and every tick looks at the work folder again.
void leaveWaiting(const Root& root)
{
    if (!writeSmallFile(QFile::encodeName(root.dir + QStringLiteral("/mappa2/VAR0000001_CR.xml")),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>VAR0000001"
                        "</invoiceNumber></InvoiceData>\n"))
        fault(QStringLiteral("cannot write the waiting file"));
    insertRows(root.db(),
               QStringLiteral("INSERT INTO feldolgozo (szamla_nev, rovid_nev, \"index\", r_index, kuld_ido) "
                              "VALUES ('VAR0000001_CR.xml', 'VAR0000001', 1, 1, '2026-12-01 08:00:00')"),
               1, [](int, QSqlQuery&) {});
}

using queryplans::StatementLog;

QStringList scanning(const Root& root, const StatementLog& log)
{
    return queryplans::throughWholeTable(root.db(), log);
}

// What the processing window's data controls read and ran since they were made.
struct ControlCounts {
    qint64 rows = 0;
    qint64 statements = 0;
};

ControlCounts controlCounts()
{
    ControlCounts counts;
    const QObject* window = Module1::feldolgozas().ui().Data1->parent();
    for (const platform::DataControl* control : window->findChildren<platform::DataControl*>()) {
        counts.rows += control->rowsRead();
        counts.statements += control->statementsRun();
    }
    return counts;
}

QByteArray invoiceBytes(const QString& stem, qsizetype size = 0)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + stem.toLatin1() +
                      "</invoiceNumber>";
    // A large invoice's bulk as a comment, which leaves its data as it is.
    if (size > body.size() + 64) {
        body += "<!--";
        body += QByteArray(size - body.size() - 40, 'x');
        body += "-->";
    }
    return body + "</InvoiceData>\n";
}

// The kinds of history, each made once, when a figure first needs it.
enum class History { None, Leftovers1k, Leftovers10k, Queue100k, Archive1k, Archive1M, WaitingNone, Waiting100k };

struct HistorySize {
    const char* label;
    int leftovers = 0;
    int archived = 0;
    int acceptedFiles = 0; // invoices with their files in mappa4
    bool waiting = false;  // a file in mappa2 that waits for the operator
};

HistorySize historySize(History h)
{
    switch (h) {
    case History::None:
        return {"no history"};
    case History::Leftovers1k:
        return {"1,000 leftover rows", scaled(1000)};
    case History::Leftovers10k:
        return {"10,000 leftover rows", scaled(10000)};
    case History::Queue100k:
        return {"100,000 queue rows", scaled(100000)};
    case History::Archive1k:
        return {"1,000 archived rows", 0, scaled(1000), scaled(1000)};
    case History::Archive1M:
        return {"1,000,000 archived rows", 0, scaled(1000000), scaled(100000)};
    case History::WaitingNone:
        return {"a file waiting in mappa2", 0, 0, 0, true};
    case History::Waiting100k:
        return {"a file waiting in mappa2 beside 100,000 failed rows", scaled(100000), 0, 0, true};
    }
    return {};
}

// The bench's world: one set of fake services and one test authority for
// every root; a figure switches between roots as a program started in each would.
class World {
public:
    World()
    {
        sys.setUser(QStringLiteral("dmorv"));
        testauthority::serveTaxpayer(authority, env);
        m_template = m_dir.path() + QStringLiteral("/template.db");
        QFile::copy(env.path(QStringLiteral("pelvor1.db")), m_template);
    }

    ~World()
    {
        use(env.root());
        platform::destroyAllForms();
    }

    const Root& root(History h)
    {
        auto found = m_roots.find(h);
        if (found != m_roots.end())
            return found->second;
        const HistorySize size = historySize(h);
        Root root{m_dir.path() + QStringLiteral("/root%1").arg(static_cast<int>(h))};
        QStringList report;
        if (!Install::createRoot(root.dir, report))
            fault(QStringLiteral("install failed: ") + report.join(QLatin1Char(' ')));
        QFile::remove(root.db());
        QFile::copy(m_template, root.db());
        const auto start = Clock::now();
        if (size.leftovers > 0)
            fillLeftovers(root, size.leftovers);
        if (size.archived > 0)
            fillArchive(root, size.archived);
        if (size.acceptedFiles > 0)
            fillAccepted(root, size.archived, size.acceptedFiles);
        if (size.waiting)
            leaveWaiting(root);
        std::printf("history \"%s\" made in %.1f s\n", size.label, msSince(start) / 1000.0);
        std::fflush(stdout);
        return m_roots.emplace(h, root).first->second;
    }

    // As a program started on that root: no window, the shared state anew.
    void use(const QString& dir)
    {
        platform::destroyAllForms();
        Module1::ResetState();
        qputenv("PELVOR1_ROOT", dir.toLocal8Bit());
        Module1::DbPath = dir + QStringLiteral("/pelvor1.db");
    }
    void use(const Root& root) { use(root.dir); }

    // New invoices in the inbox; their stems.
    QStringList drop(const Root& root, int count, qsizetype size = 0)
    {
        QStringList stems;
        for (int k = 0; k < count; ++k) {
            const QString stem = QStringLiteral("UJ%1").arg(++m_invoices, 6, 10, QLatin1Char('0'));
            stems << stem;
            writeSmallFile(QFile::encodeName(root.dir + QStringLiteral("/mappa1/") + stem + QStringLiteral("_CR.xml")),
                           invoiceBytes(stem, size));
        }
        return stems;
    }

    // The processing window open and its run started, as the operator starts it.
    feldolgozas& start()
    {
        feldolgozas& window = Module1::feldolgozas();
        window.Show();
        window.ui().DBCombo1->setText(QStringLiteral("ceg1"));
        window.DBCombo1_Click();
        window.SSCommand8_Click();
        return window;
    }

    // The run stopped as the operator stops it, and the window closed.
    static void stop(feldolgozas& window)
    {
        window.SSCommand9_Click();
        window.Timer1_Timer();
        platform::destroyAllForms();
    }

    struct Counted {
        ControlCounts controls;
        QStringList scans;
        qint64 statements = 0;
        long long peak = 0; // heap bytes above what was held when the tick began
        double cpuMs = 0;   // the tick's processor time on this thread
    };

    // One cycle of new invoices (six small ones, or one of `size` bytes)
    // through the processing window; returns the milliseconds of the tick that
    // runs it. What it read, ran and held goes to `counted` when given.
    double cycle(const Root& root, Counted* counted = nullptr, qsizetype size = 0)
    {
        use(root);
        const QStringList stems = drop(root, size > 0 ? 1 : 6, size);
        feldolgozas& window = start();
        const qsizetype boxes = sys.boxes.size();

        std::optional<StatementLog> log;
        ControlCounts before;
        if (counted) {
            log.emplace();
            before = controlCounts();
        }
        const long long held = heap::startPeak();
        const double cpu = threadCpuMs();
        const auto start = Clock::now();
        window.Timer1_Timer();
        const double ms = msSince(start);
        if (counted) {
            counted->cpuMs = threadCpuMs() - cpu;
            counted->peak = heap::peak.load() - held;
            const ControlCounts after = controlCounts();
            counted->controls = {after.rows - before.rows, after.statements - before.statements};
            counted->statements = log->count;
            counted->scans = scanning(root, *log);
        }

        for (const QString& stem : stems) {
            if (!QFile::exists(root.dir + QStringLiteral("/mappa4/") + stem + QStringLiteral("_CR.xml"))) {
                fault(QStringLiteral("the cycle did not file ") + stem + QStringLiteral(" as accepted"));
                break;
            }
        }
        if (sys.boxes.size() != boxes)
            fault(QStringLiteral("the cycle showed a message: ") + sys.boxes.last().text);
        stop(window);
        return ms;
    }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
    testauthority::TestAuthority authority;

private:
    QTemporaryDir m_dir;
    QString m_template;
    std::map<History, Root> m_roots;
    int m_invoices = 0;
};

World* g_world = nullptr;

// ---- the cycle ----

std::string countText(qint64 value)
{
    return QLocale(QLocale::English).toString(value).toStdString();
}

// One pair per iteration, the root without history first in even pairs.
// With `counted`, what the window reads and which statements go through a
// whole table in the first cycle of each root decide instead of the time,
// which a loaded machine moves more than the history does (shown all the same).
void cycleAgainstNone(benchmark::State& state, History history, double limit, bool counted)
{
    World& w = *g_world;
    const Root& none = w.root(History::None);
    const Root& with = w.root(history);
    World::Counted first; // the first cycle of each root also fills caches
    World::Counted counts;
    w.cycle(none, &first);
    w.cycle(with, &counts);
    std::vector<double> base;
    std::vector<double> heavy;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (ratios.size() % 2 == 0) {
            a = w.cycle(none);
            b = w.cycle(with);
        } else {
            b = w.cycle(with);
            a = w.cycle(none);
        }
        base.push_back(a);
        heavy.push_back(b);
        ratios.push_back(b / a);
        state.SetIterationTime(b / 1000.0);
    }
    const double ratio = median(ratios);
    state.counters["none_ms"] = median(base);
    state.counters["ratio"] = ratio;
    g_figures.push_back({std::string("cycle, ") + historySize(history).label,
                         msText(median(heavy)) + " vs " + msText(median(base)) + ": " + num(ratio, 2) + "x",
                         num(limit, 2) + "x" + (counted ? " (shown; the counts decide)" : ""),
                         counted || ratio <= limit});
    if (!counted)
        return;
    for (const QString& scan : counts.scans)
        std::printf("  scans: %s\n", qPrintable(scan));
    const std::string label = std::string("cycle, ") + historySize(history).label;
    g_figures.push_back({label + ", rows the window reads",
                         countText(counts.controls.rows) + " (" + countText(first.controls.rows) + " without)",
                         "2,000 (a screen a refresh)", counts.controls.rows <= 2000});
    g_figures.push_back({label + ", statements through a whole table",
                         countText(counts.scans.size()) + " of " + countText(counts.statements) + " run", "0",
                         counts.scans.isEmpty()});
}

// ---- what grows with the queue ----

// Ticks while a file waits in mappa2 for the operator, beside no queue and
// beside 100,000 failed rows: what each tick reads must not depend on it.
void BM_IdleTicks(benchmark::State& state)
{
    World& w = *g_world;
    struct Idle {
        ControlCounts perTick;
        QStringList scans;
        double ms = 0;
    };
    const auto idle = [&w](const Root& root, int ticks) {
        // The lost send stays unaccounted for: each lookup finds the list failing.
        const auto tick = [&w](feldolgozas& window) {
            if (w.authority.pendingScripts(testauthority::Operation::QueryTransactionList) == 0)
                w.authority.script(testauthority::Operation::QueryTransactionList, testauthority::Reply::html(500));
            window.Timer1_Timer();
        };
        w.use(root);
        feldolgozas& window = w.start();
        tick(window); // the first tick finishes what it can
        Idle result;
        StatementLog log;
        const ControlCounts before = controlCounts();
        const auto start = Clock::now();
        for (int i = 0; i < ticks; ++i)
            tick(window);
        result.ms = msSince(start) / ticks;
        const ControlCounts after = controlCounts();
        result.perTick = {(after.rows - before.rows) / ticks, (after.statements - before.statements) / ticks};
        result.scans = scanning(root, log);
        if (!QFile::exists(root.dir + QStringLiteral("/mappa2/VAR0000001_CR.xml")))
            fault(QStringLiteral("the waiting file left mappa2"));
        World::stop(window);
        return result;
    };
    Idle small;
    Idle large;
    for (auto _ : state) {
        small = idle(w.root(History::WaitingNone), 5);
        large = idle(w.root(History::Waiting100k), 5);
        state.SetIterationTime(large.ms / 1000.0);
    }
    w.use(w.env.root());
    for (const QString& scan : large.scans)
        std::printf("  scans: %s\n", qPrintable(scan));
    g_figures.push_back({"idle tick, a file in mappa2 beside 100,000 failed rows, rows read",
                         countText(large.perTick.rows) + " a tick (" + countText(small.perTick.rows) +
                             " beside none); " + msText(large.ms) + " against " + msText(small.ms),
                         "100 a tick", large.perTick.rows <= 100});
    g_figures.push_back({"idle tick, a file in mappa2 beside 100,000 failed rows, statements through a whole table",
                         countText(large.scans.size()), "0", large.scans.isEmpty()});
}

// The heap the program holds apart from SQLite's page caches, which grow with
// the database up to their size and are SQLite's to keep, and apart from the
// test clock's record of every sleep, which is the bench's own.
long long programHeld()
{
    const auto& sleeps = g_world->sys.sleeps;
    return heap::held.load() - sqlite3_memory_used() -
           static_cast<long long>(sleeps.capacity() * sizeof(sleeps.front()));
}

// The heap held after many cycles, above what it held after the first few,
// per invoice: with the inbox emptying between batches (a tick a batch), and
// with an inbox that never empties (one tick runs every batch).
void BM_MemoryOverCycles(benchmark::State& state)
{
    World& w = *g_world;
    constexpr int warm = 20;
    const int batches = warm + std::max(20, 100 / g_scale);
    const Root& root = w.root(History::None);
    double emptying = 0;
    double fed = 0;
    for (auto _ : state) {
        w.use(root);
        feldolgozas& window = w.start();
        long long first = 0;
        for (int i = 1; i <= batches; ++i) {
            w.drop(root, 6);
            window.Timer1_Timer();
            if (i == warm)
                first = programHeld();
        }
        emptying = static_cast<double>(programHeld() - first) / (6.0 * (batches - warm));
        if (!QDir(root.dir + QStringLiteral("/mappa1")).entryList({QStringLiteral("*.xml")}).isEmpty())
            fault(QStringLiteral("the inbox did not empty"));
        World::stop(window);

        w.use(root);
        feldolgozas& fedWindow = w.start();
        int dropped = 1;
        long long fedFirst = 0;
        long long fedLast = 0;
        w.drop(root, 6);
        w.sys.onSleep = [&](int ms) {
            if (ms != 500)
                return;
            if (dropped == warm)
                fedFirst = programHeld();
            if (dropped == batches)
                fedLast = programHeld();
            if (dropped < batches) {
                w.drop(root, 6);
                ++dropped;
            }
        };
        fedWindow.Timer1_Timer();
        w.sys.onSleep = {};
        fed = static_cast<double>(fedLast - fedFirst) / (6.0 * (batches - warm));
        World::stop(fedWindow);
        state.SetIterationTime(1);
    }
    w.use(w.env.root());
    const std::string over = " over " + countText(6 * (batches - warm)) + " invoices";
    g_figures.push_back({"heap held per invoice (SQLite's caches apart), the inbox emptying between batches",
                         num(emptying, 0) + " bytes" + over, "64 bytes", emptying <= 64});
    g_figures.push_back({"heap held per invoice (SQLite's caches apart), one tick fed batch after batch",
                         num(fed, 0) + " bytes" + over, "64 bytes", fed <= 64});
}

// The processor time the system's own tools take for the copies, the
// compares, the base64 text and its digest of one invoice: the floor of a
// cycle's work on it.
double toolsCpuMs(const QString& file)
{
    const QString dir = QFileInfo(file).absolutePath();
    const QString script =
        QStringLiteral("cp '%1' '%2/a' && cmp '%1' '%2/a' && openssl base64 -A -in '%1' -out '%2/b' && "
                       "openssl dgst -sha3-512 '%2/b' >/dev/null && cp '%2/a' '%2/c' && "
                       "cmp '%2/a' '%2/c' && rm -f '%2/a' '%2/b' '%2/c'")
            .arg(file, dir);
    const double start = childrenCpuMs();
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}) != 0)
        fault(QStringLiteral("the tools' run failed"));
    return childrenCpuMs() - start;
}

// One 10 MB invoice against one small one: the heap above what the tick
// began with, and the processor time per MB against the tools doing the same
// work (the test authority's own work on the request is not the program's).
void BM_LargeInvoice(benchmark::State& state)
{
    World& w = *g_world;
    constexpr qsizetype size = 10 * 1024 * 1024;
    const Root& root = w.root(History::None);
    QTemporaryDir tools;
    const QString bigFile = tools.filePath(QStringLiteral("big/A_CR.xml"));
    const QString smallFile = tools.filePath(QStringLiteral("small/A_CR.xml"));
    QDir().mkpath(QFileInfo(bigFile).absolutePath());
    QDir().mkpath(QFileInfo(smallFile).absolutePath());
    writeSmallFile(QFile::encodeName(bigFile), invoiceBytes(QStringLiteral("NAGY"), size));
    writeSmallFile(QFile::encodeName(smallFile), invoiceBytes(QStringLiteral("KICSI")));
    World::Counted big;
    World::Counted small;
    w.cycle(root, &big, size);
    w.cycle(root, &small, 1);
    std::vector<double> ratios;
    std::vector<double> perMb;
    std::vector<double> floorPerMb;
    long long peakMore = 0;
    for (auto _ : state) {
        World::Counted b;
        World::Counted s;
        double cycleBig = 0;
        double cycleSmall = 0;
        double toolsBig = 0;
        double toolsSmall = 0;
        if (ratios.size() % 2 == 0) {
            w.cycle(root, &b, size);
            w.cycle(root, &s, 1);
            toolsBig = toolsCpuMs(bigFile);
            toolsSmall = toolsCpuMs(smallFile);
        } else {
            toolsSmall = toolsCpuMs(smallFile);
            toolsBig = toolsCpuMs(bigFile);
            w.cycle(root, &s, 1);
            w.cycle(root, &b, size);
        }
        cycleBig = b.cpuMs;
        cycleSmall = s.cpuMs;
        peakMore = std::max(peakMore, b.peak - s.peak);
        perMb.push_back((cycleBig - cycleSmall) / 10.0);
        floorPerMb.push_back((toolsBig - toolsSmall) / 10.0);
        ratios.push_back((cycleBig - cycleSmall) / std::max(0.1, toolsBig - toolsSmall));
        state.SetIterationTime(cycleBig / 1000.0);
    }
    w.use(w.env.root());
    const double times = static_cast<double>(peakMore) / static_cast<double>(size);
    const double ratio = median(ratios);
    g_figures.push_back({"10 MB invoice, peak heap above a small one's",
                         mbText(peakMore / (1024.0 * 1024.0)) + " (" + num(times, 2) + "x its size)", "2x its size",
                         times <= 2.0});
    g_figures.push_back({"10 MB invoice, processor time per MB against cp, cmp and openssl",
                         msText(median(perMb)) + " vs " + msText(median(floorPerMb)) + ": " + num(ratio, 2) + "x", "2x",
                         ratio <= 2.0});
}

// ---- the windows ----

listaUi& listUi()
{
    return Module1::lista().ui();
}

struct ListOpening {
    double ms = 0;
    double heapGrowth = 0;
    double rssGrowth = 0;
};

// The main window of a program started on that root, as the operator sees it before a menu item.
void showMain(World& w, const Root& root)
{
    w.use(root);
    Module1::fo00().Show();
    settle();
}

// The list from the main window's menu.
ListOpening openList(World& w, const Root& root)
{
    showMain(w, root);
    ListOpening o;
    const double heap = heapMb();
    const double rss = rssMb();
    const auto start = Clock::now();
    Module1::fo00().c11_Click();
    settle();
    o.ms = msSince(start);
    o.heapGrowth = heapMb() - heap;
    o.rssGrowth = rssMb() - rss;
    if (!listUi().Option1->isChecked() || listUi().DBGrid1->model()->rowCount() == 0)
        fault(QStringLiteral("the list shows no rows"));
    return o;
}

// Each iteration opens the list on the small archive and on the large one, in alternating order.
void BM_ListFirstScreen(benchmark::State& state)
{
    World& w = *g_world;
    const Root& small = w.root(History::Archive1k);
    const Root& large = w.root(History::Archive1M);
    openList(w, small); // the first window of the process
    std::vector<double> ms;
    std::vector<double> heapSmall;
    std::vector<double> heapLarge;
    std::vector<double> rssLarge;
    for (auto _ : state) {
        ListOpening a;
        ListOpening b;
        if (ms.size() % 2 == 0) {
            a = openList(w, small);
            b = openList(w, large);
        } else {
            b = openList(w, large);
            a = openList(w, small);
        }
        ms.push_back(b.ms);
        heapSmall.push_back(a.heapGrowth);
        heapLarge.push_back(b.heapGrowth);
        rssLarge.push_back(b.rssGrowth);
        state.SetIterationTime(b.ms / 1000.0);
    }
    w.use(w.env.root());
    const double heapMore = median(heapLarge) - median(heapSmall);
    g_figures.push_back(
        {"list, first screen at 1,000,000 archived rows", msText(median(ms)), "100 ms", median(ms) <= 100});
    g_figures.push_back({"list, memory at 1,000,000 more than at 1,000",
                         "heap " + mbText(heapMore) + " (" + mbText(median(heapLarge)) + " vs " +
                             mbText(median(heapSmall)) + "), resident up to " +
                             mbText(*std::max_element(rssLarge.begin(), rssLarge.end())) + " more",
                         "50 MB", heapMore <= 50});
}

void BM_ListFilterSwitch(benchmark::State& state)
{
    World& w = *g_world;
    openList(w, w.root(History::Archive1M));
    std::vector<double> warned;
    std::vector<double> all;
    for (auto _ : state) {
        auto start = Clock::now();
        listUi().Option2->click();
        settle();
        warned.push_back(msSince(start));
        start = Clock::now();
        listUi().Option1->click();
        settle();
        all.push_back(msSince(start));
        state.SetIterationTime((warned.back() + all.back()) / 1000.0);
    }
    if (!listUi().Option1->isChecked())
        fault(QStringLiteral("the list did not go back to all rows"));
    w.use(w.env.root());
    g_figures.push_back(
        {"list, filter to \"Hibaüzenetes\" at 1,000,000", msText(median(warned)), "100 ms", median(warned) <= 100});
    g_figures.push_back(
        {"list, filter back to \"Összes\" at 1,000,000", msText(median(all)), "100 ms", median(all) <= 100});
}

void BM_ListDoubleClick(benchmark::State& state)
{
    World& w = *g_world;
    // The details window's first opening is the process's, not the folder's.
    openList(w, w.root(History::Archive1k));
    listUi().DBGrid1->setCurrentIndex(listUi().DBGrid1->model()->index(0, 1));
    Module1::lista().DBGrid1_DblClick();
    settle();

    openList(w, w.root(History::Archive1M));
    platform::DBGrid* grid = listUi().DBGrid1;
    std::vector<double> ms;
    int row = 0;
    for (auto _ : state) {
        grid->setCurrentIndex(grid->model()->index(row++, 1));
        const QString stem = grid->columnText(1);
        const auto start = Clock::now();
        Module1::lista().DBGrid1_DblClick();
        settle();
        ms.push_back(msSince(start));
        state.SetIterationTime(ms.back() / 1000.0);
        if (Module1::reszletek().ui().Text1->text() != stem || Module1::reszletek().ui().List1->count() == 0)
            fault(QStringLiteral("the double-click did not show the file of ") + stem);
    }
    w.use(w.env.root());
    g_figures.push_back(
        {"list, double-click with 300,000 files in mappa4", msText(median(ms)), "20 ms", median(ms) <= 20});
}

void BM_ProcessingWindowOpens(benchmark::State& state)
{
    World& w = *g_world;
    const Root& queue = w.root(History::Queue100k);
    showMain(w, w.root(History::None));
    Module1::fo00().a11_Click(); // the first window of its kind
    settle();
    std::vector<double> ms;
    for (auto _ : state) {
        showMain(w, queue);
        const auto start = Clock::now();
        Module1::fo00().a11_Click();
        settle();
        ms.push_back(msSince(start));
        state.SetIterationTime(ms.back() / 1000.0);
        if (Module1::feldolgozas().ui().DBGrid1->model()->rowCount() == 0)
            fault(QStringLiteral("the processing window shows no queue"));
    }
    w.use(w.env.root());
    g_figures.push_back(
        {"processing window opens with 100,000 queue rows", msText(median(ms)), "200 ms", median(ms) <= 200});
}

// The offscreen platform tells of every window feature it lacks; the figures are what matters here.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void registerAll()
{
    struct CycleFigure {
        const char* name;
        History history;
        double limit;
        bool counted;
    };
    for (const CycleFigure& c : {CycleFigure{"BM_Cycle/leftovers_1000", History::Leftovers1k, 1.25, false},
                                 CycleFigure{"BM_Cycle/leftovers_10000", History::Leftovers10k, 1.5, false},
                                 CycleFigure{"BM_Cycle/failed_100000", History::Queue100k, 1.25, true},
                                 CycleFigure{"BM_Cycle/archived_1000000", History::Archive1M, 1.25, true}}) {
        benchmark::RegisterBenchmark(
            c.name, [c](benchmark::State& state) { cycleAgainstNone(state, c.history, c.limit, c.counted); })
            ->Iterations(g_pairs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_IdleTicks", BM_IdleTicks)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MemoryOverCycles", BM_MemoryOverCycles)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LargeInvoice", BM_LargeInvoice)
        ->Iterations(std::max(5, g_pairs / 2))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    struct WindowFigure {
        const char* name;
        void (*run)(benchmark::State&);
    };
    for (const WindowFigure& f : {WindowFigure{"BM_ListFirstScreen", BM_ListFirstScreen},
                                  WindowFigure{"BM_ListFilterSwitch", BM_ListFilterSwitch},
                                  WindowFigure{"BM_ListDoubleClick", BM_ListDoubleClick},
                                  WindowFigure{"BM_ProcessingWindowOpens", BM_ProcessingWindowOpens}})
        benchmark::RegisterBenchmark(f.name, f.run)->Iterations(g_runs)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
    // The windows are driven from here, not by the window system's activations.
    platform::Form::setFollowWindowSystemActivation(false);
    benchmark::Initialize(&argc, argv);
    registerAll();
    int exitCode = 0;
    {
        World world;
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_world = nullptr;
    }
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        fault(QStringLiteral("the test support reported a failure"));

    std::printf("\n| figure | measured | limit | |\n|---|---|---|---|\n");
    for (const Figure& f : g_figures) {
        std::printf("| %s | %s | %s | %s |\n", f.name.c_str(), f.value.c_str(), f.limit.c_str(),
                    f.ok ? "ok" : "ABOVE THE LIMIT");
        if (!f.ok)
            exitCode = 1;
    }
    if (g_scale > 1)
        std::printf("(every history size divided by %d)\n", g_scale);
    if (g_faulty) {
        std::printf("A RUN DID NOT DO ITS WORK\n");
        return 2;
    }
    std::printf("%s\n", exitCode == 0 ? "OK" : "ABOVE A LIMIT");
    return exitCode;
}
