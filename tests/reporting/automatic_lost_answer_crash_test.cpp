// The real program in the automatic mode whose send answer is lost, against
// the test authority in real time, its own waits shortened by the preload
// library: slow storage (with a kill and an immediate restart too), clocks two
// hours apart, files stamped ahead or years back, look-alike transactions of
// its own user and of another, a transaction without its original request, a
// list that never ends and thousands of others in the window. In each, every
// invoice is stored once and filed under its own transaction, or waits with
// its line where nothing else is sound; the requests are counted, and END.txt
// ends the run.

#include "support/automatic.h"
#include "support/qtprinters.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <functional>

namespace {

using processing::AutomaticProgramTest;
using testauthority::ListPaging;
using testauthority::Operation;
using testauthority::Reply;

constexpr int kWaitScale = 20;

class LostReal;

struct RealCase {
    const char* name;
    std::function<void(LostReal&)> setUp;
    Reply send;           // how the authority treats the post
    bool killAndRestart;  // killed with the answer on its way, started again at once
    const char* waitLine; // empty: stored and filed; otherwise the line it waits with
    int secs;             // real seconds until stored or waiting
    int maxLists;         // transaction list requests, over the whole case
    int maxLookups;       // status requests asking for the original request
};

void PrintTo(const RealCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostReal : public AutomaticProgramTest, public ::testing::WithParamInterface<RealCase> {
public:
    // The invoice files stamped at this time instead of a minute ago.
    QDateTime stamp = QDateTime::currentDateTime().addSecs(-60);

    QString seedLike(const QString& login, int secsAgo, const QStringList& statuses)
    {
        testauthority::Transaction t;
        t.login = login;
        t.taxNumber = testauthority::defaultUser().taxNumber;
        for (int i = 0; i < names.size(); ++i)
            t.invoices << testauthority::SubmittedInvoice{
                i + 1, QStringLiteral("CREATE"), {}, body(names[i]), names[i]};
        t.plan.everyInvoice.statuses = statuses;
        t.insDate = QDateTime::currentDateTimeUtc().addSecs(-secsAgo);
        return authority.seedTransaction(t);
    }

    static QByteArray body(const QString& name)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + name.toUtf8() +
               "</invoiceNumber></InvoiceData>\n";
    }

    const QStringList names = {QStringLiteral("A_CR.xml"), QStringLiteral("B_CR.xml")};
    testauthority::TestAuthority& nav() { return authority; }

protected:
    bool startFast()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LD_PRELOAD"), realprogram::preloadWith(QStringLiteral(PELVOR1_FASTWAITS)));
        environment.insert(QStringLiteral("FASTWAITS_SCALE"), QString::number(kWaitScale));
        return m_program.start(env.root(), {"titok", "ceg1"}, environment);
    }

    void dropStamped()
    {
        for (int i = 0; i < names.size(); ++i) {
            QFile f(env.writeFile("mappa1/" + names[i], body(names[i])));
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(stamp.addSecs(i), QFileDevice::FileModificationTime);
        }
    }

    // The transactions of the program's own user holding the invoice.
    QStringList holding(const QString& name) const
    {
        QStringList ids;
        for (const auto& t : authority.transactions())
            if (t.login == testauthority::defaultUser().login)
                for (const auto& invoice : t.invoices)
                    if (invoice.invoiceNumber == name && !t.requestId.isEmpty())
                        ids << t.id;
        return ids;
    }

    int lookups() const
    {
        int n = 0;
        for (const auto& r : authority.requests(Operation::QueryTransactionStatus))
            n += r.returnOriginalRequest == QLatin1String("true") ? 1 : 0;
        return n;
    }

    bool filed() const
    {
        for (const QString& name : names)
            if (!env.exists("mappa4/" + name))
                return false;
        return true;
    }
};

TEST_P(LostReal, EveryInvoiceIsStoredOnceOrWaitsWithItsLine)
{
    REQUIRE_REAL_PROGRAM();
    const RealCase& c = GetParam();
    c.setUp(*this);
    dropStamped();
    authority.script(Operation::ManageInvoice, c.send);
    ASSERT_TRUE(startFast()) << m_program.error();
    if (c.killAndRestart) {
        ASSERT_TRUE(m_program.waitFor([&] { return authority.requestCount(Operation::ManageInvoice) == 1; }, 15000))
            << report();
        m_program.kill();
        ASSERT_TRUE(startFast()) << m_program.error();
    }
    const QString line = QString::fromUtf8(c.waitLine);
    const bool waits = !line.isEmpty();
    const auto done = [&] {
        if (!waits)
            return filed();
        for (const QString& logged : realLog())
            if (logged.startsWith(line))
                return true;
        return false;
    };
    ASSERT_TRUE(m_program.waitFor(done, c.secs * 1000, 100)) << report();
    if (waits)
        m_program.waitFor([] { return false; }, 3000, 100); // nothing more comes of it
    else
        m_program.waitFor([&] { return queue("sorsz").isEmpty(); }, 3000, 100);

    // END.txt ends the run, whatever it is doing.
    env.writeFile("mappa1/END.txt", "");
    ASSERT_TRUE(m_program.waitFor([&] { return m_program.process().state() == QProcess::NotRunning; }, 10000))
        << report();
    EXPECT_EQ(m_program.process().exitCode(), 0);

    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QStringList ids = holding(name);
        if (waits) {
            EXPECT_LE(ids.size(), 1);
            EXPECT_TRUE(env.exists("mappa2/" + name));
            continue;
        }
        ASSERT_EQ(ids.size(), 1);
        EXPECT_EQ(env.column("SELECT transactionId FROM szamlak WHERE rovid_nev = '" + name.left(1) + "'"),
                  QStringList{ids[0]});
    }
    EXPECT_LE(authority.requestCount(Operation::QueryTransactionList), c.maxLists);
    EXPECT_LE(lookups(), c.maxLookups);
    EXPECT_TRUE(realLog().filter(QString::fromUtf8("mappa2 -> mappa1")).isEmpty()) << report();
}

const QString other = QStringLiteral("MASIKFELHASZ");
const char* notComparable = "Elveszett válasz, a NAV tranzakciója nem hasonlítható össze";
const char* cannotFollow = "Elveszett válasz, a NAV listája nem követhető";

INSTANTIATE_TEST_SUITE_P(
    Lost, LostReal,
    ::testing::Values(
        // Stored after the client's time-out: not there at the first lookup, found a minute later.
        RealCase{"SlowStorage", [](LostReal&) {}, Reply::answerLost().storedAfter(15), false, "", 90, 2, 2},
        RealCase{"SlowStorageKilledRestarted", [](LostReal&) {}, Reply::delayed(30000).storedAfter(15), true, "", 90, 3,
                 2},
        RealCase{"AuthorityTwoHoursAhead",
                 [](LostReal& t) { t.nav().setClock([] { return QDateTime::currentDateTimeUtc().addSecs(7200); }); },
                 Reply::delayed(30000), true, "", 20, 1, 1},
        RealCase{"AuthorityTwoHoursBehind",
                 [](LostReal& t) { t.nav().setClock([] { return QDateTime::currentDateTimeUtc().addSecs(-7200); }); },
                 Reply::delayed(30000), true, "", 20, 1, 1},
        RealCase{"FilesStampedTwoHoursAhead", [](LostReal& t) { t.stamp = QDateTime::currentDateTime().addSecs(7200); },
                 Reply::delayed(30000), true, "", 20, 1, 1},
        RealCase{"FilesStampedIn2009", [](LostReal& t) { t.stamp = QDateTime(QDate(2009, 6, 1), QTime(12, 0)); },
                 Reply::delayed(30000), true, "", 20, 1, 1},
        // The same bytes rejected earlier under this user, and stored under
        // another user beside the post: neither is the post's.
        RealCase{"EarlierAbortedSameBytes",
                 [](LostReal& t) { t.seedLike(testauthority::defaultUser().login, 120, {"ABORTED"}); },
                 Reply::answerLost(), false, "", 20, 1, 1},
        RealCase{"AnotherUsersDoneSameBytes", [](LostReal& t) { t.seedLike(other, 0, {"DONE"}); }, Reply::answerLost(),
                 false, "", 20, 1, 1},
        RealCase{"NoOriginalRequest", [](LostReal& t) { t.nav().setOmitOriginalRequest(true); }, Reply::answerLost(),
                 false, notComparable, 20, 1, 1},
        RealCase{"EndlessPages", [](LostReal& t) { t.nav().setListPaging(ListPaging::Endless); }, Reply::answerLost(),
                 false, cannotFollow, 20, 1, 0},
        RealCase{"TwoThousandOthersInTheWindow",
                 [](LostReal& t) {
                     for (int i = 0; i < 2000; ++i)
                         t.seedLike(other, 0, {"DONE"});
                 },
                 Reply::answerLost(), false, "", 30, 201, 1}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

} // namespace
