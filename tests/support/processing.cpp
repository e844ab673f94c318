/*
 * Fixture for tests of the processing window. It builds a temporary root whose taxpayer is served
 * by a test authority, and drives the window through its own click and timer handlers. It then
 * reads back the queue and archive tables, the log, folder contents and what the authority
 * received. The helpers write invoices, queue rows and post records directly, so a test can start
 * in the middle of a cycle.
 */
#include "support/processing.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/fileops.h"
#include "platform/form.h"
#include "platform/httprequest.h"
#include "platform/timer.h"
#include "shell/fo00.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace processing {

ProcessingTest::ProcessingTest()
{
    testauthority::serveTaxpayer(authority, env);
    sys.setUser(QStringLiteral("dmorv"));
}

ProcessingTest::~ProcessingTest()
{
    // Resets the process-wide test hooks (copy failures, HTTP time-outs) so that they don't carry
    // over into the next test.
    platform::setCopyFailureForTests({});
    platform::HttpRequest::setDefaultTimeouts(std::nullopt);
    // The windows go before the authority stops and the root is removed.
    platform::destroyAllForms();
}

feldolgozas& ProcessingTest::window()
{
    return Module1::feldolgozas();
}

void ProcessingTest::open()
{
    // The main window is its opener, whether it is loaded yet or not.
    window().setOpener(Module1::fo00());
    window().Show();
}

void ProcessingTest::openAndStart()
{
    open();
    // Sets the combo's text, then calls its click handler as a selection would, before calling the
    // start button's handler.
    ui().DBCombo1->setText(QStringLiteral("ceg1"));
    window().DBCombo1_Click();
    window().SSCommand8_Click();
}

void ProcessingTest::tick()
{
    window().Timer1_Timer();
}

void ProcessingTest::expectGivenUpAndStopped()
{
    feldolgozasUi& u = ui();
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_FALSE(window().CycleHalted);
    EXPECT_TRUE(platform::isShown(u.SSCommand8));
    EXPECT_FALSE(u.SSCommand8->isEnabled());
    EXPECT_FALSE(platform::isShown(u.SSCommand9));
    EXPECT_TRUE(u.SSCommand2->isEnabled());
    EXPECT_FALSE(platform::isShown(u.ProgressBar1));
    EXPECT_EQ(u.ProgressBar1->value(), 0);
    // This tick must carry out the pending stop: the start button becomes usable and the timer is
    // off.
    tick();
    EXPECT_FALSE(env.exists("mappa1/FIND.txt"));
    EXPECT_TRUE(platform::isShown(u.SSCommand8));
    EXPECT_TRUE(u.SSCommand8->isEnabled());
    EXPECT_FALSE(u.Timer1->Enabled());
}

QString ProcessingTest::dropInvoice(const QString& name)
{
    // A minimal invoice whose invoiceNumber is the file name.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + name.toUtf8() +
                            "</invoiceNumber></InvoiceData>\n";
    const QString path = env.writeFile(QStringLiteral("mappa1/") + name, body);
    QFile f(path);
    // Each drop bumps m_dropped, so the first file gets the base time plus 1 s, the second plus 2
    // s. If the open fails, the file keeps its time from being written.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(++m_dropped),
                      QFileDevice::FileModificationTime);
    return path;
}

void ProcessingTest::queueRow(const QString& name, const QVariant& index, const QVariant& answer,
                              const QVariant& status, const QVariant& mark, const QVariant& transactionId)
{
    // Both index columns get the same value, rovid_nev is derived with stemOf, and the send time
    // is fixed.
    env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, \"index\", r_index, valasz_azonnal, feldolg_statusz, "
             "torol, transactionId, kuld_ido) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '2026-11-01 08:00:00')",
             {name, feldolgozas::stemOf(name), index, index, answer, status, mark, transactionId});
}

void ProcessingTest::recordPost(const QStringList& names, int secsAgo)
{
    PostRecord post;
    post.requestId = testauthority::newRequestId();
    // The token time is the virtual clock in UTC minus secsAgo, the post one second later,
    // validity 300 s. With secsAgo 400, the token had expired 100 s before now.
    post.tokenAt = Module1::LocalToUtc(sys.now()).addSecs(-secsAgo);
    post.postedAt = post.tokenAt.addSecs(1);
    post.tokenFrom = post.tokenAt;
    post.tokenTo = post.tokenFrom.addSecs(300);
    // Collects sorsz of every queue row with each name; a name with no row adds nothing.
    for (const QString& name : names)
        for (const QString& sorsz :
             env.column(QStringLiteral("SELECT sorsz FROM feldolgozo WHERE szamla_nev = '") + name + QLatin1Char('\'')))
            post.rows << sorsz.toInt();
    env.writeFile(post.fileName(), post.toText());
}

QStringList ProcessingTest::queue(const QString& field) const
{
    // field is spliced into the SQL as it stands, so it can be any column expression.
    return env.column(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM feldolgozo ORDER BY szamla_nev"));
}

QList<QStringList> ProcessingTest::sent() const
{
    QList<QStringList> batches;
    // Only manageInvoice requests, in the order the authority got them; each batch keeps its
    // invoices' order.
    for (const auto& r : authority.requests(testauthority::Operation::ManageInvoice)) {
        QStringList numbers;
        for (const auto& i : r.invoices)
            numbers << i.invoiceNumber;
        batches << numbers;
    }
    return batches;
}

QByteArray ProcessingTest::sentData(const QString& number) const
{
    QByteArray data;
    // A later match overwrites an earlier one, so the last copy sent wins; a number never sent
    // gives an empty array.
    for (const auto& r : authority.requests(testauthority::Operation::ManageInvoice))
        for (const auto& i : r.invoices)
            if (i.invoiceNumber == number)
                data = i.data;
    return data;
}

QStringList ProcessingTest::archive(const QString& field) const
{
    return env.column(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM szamlak ORDER BY rovid_nev"));
}

QStringList logTexts(const QStringList& lines)
{
    QStringList texts;
    for (const QString& line : lines) {
        const qsizetype sep = line.indexOf(QStringLiteral("--"));
        // Only lines that start with three spaces and contain "--" are cut; for example, "   12:00
        // --start" becomes "start". Other lines pass unchanged.
        texts << (line.startsWith(QStringLiteral("   ")) && sep >= 0 ? line.mid(sep + 2) : line);
    }
    return texts;
}

QStringList ProcessingTest::log() const
{
    return logTexts(env.logLines());
}

QStringList ProcessingTest::logFrom(const QString& from) const
{
    const QStringList all = log();
    const qsizetype at = all.indexOf(from);
    // Matches whole lines and uses the first one; with no match, the result is empty rather than
    // the whole log.
    return at < 0 ? QStringList() : all.mid(at);
}

QStringList ProcessingTest::files(const QString& folder) const
{
    // Only files, not folders, sorted by name.
    QStringList names = QDir(env.path(folder)).entryList(QDir::Files, QDir::Name);
    return names;
}

QStringList giveUpLines(int variant)
{
    // The variant number appears in the first line; only variant 3 uses a third line with
    // different spacing.
    return {
        QString::fromUtf8("http kérés leáll (%1)").arg(variant),
        QString::fromUtf8("Http hívás hiba, amit több minden okozhat! Olyan hiba ami után értelmetlen a folytatás!"),
        variant == 3 ? QString::fromUtf8("Vagy nincs internet. Vagy szerver nem elérhető. Hálózat nem engedi ki.")
                     : QString::fromUtf8("Vagy nincs internet. Vagy szerver nem elérhető.  Hálózat nem engedi ki."),
        QString::fromUtf8("Beállításokban hibás adat (ez a gyakori). Részletek a log fájlban."),
        QString::fromUtf8("Ha újra akarja, javítás után a számlákat átadni mappa2 -> mappa1-be számlák, és XML "
                          "feldolg.-ból törölni.")};
}

} // namespace processing
