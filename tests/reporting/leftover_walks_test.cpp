// A cycle beside a long failed queue: the status step's marking and the save's
// two walks read only the rows they can act on, and still mark, archive and
// file what they did, in the queue's order.

#include "support/processing.h"
#include "support/qtprinters.h"
#include "support/queryplans.h"

#include "platform/datacontrol.h"
#include "platform/fileops.h"

namespace {

using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::TransactionPlan;
using testauthority::ValidationMessage;

class LeftoverWalks : public ProcessingTest {
protected:
    // Failed rows of earlier cycles left for the operator, older than any new
    // invoice, under the prefix's own names and transaction.
    void leaveFailedRows(const QString& prefix, int count)
    {
        env.exec(QString::fromUtf8("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                                   "INSERT INTO feldolgozo (szamla_nev, rovid_nev, transactionId, r_index, \"index\", "
                                   "kuld_ido, valasz_azonnal, feldolg_statusz, torol) "
                                   "SELECT ? || x || '_CR.xml', ? || x, ?, 1, 0, datetime(1700000000 + x, "
                                   "'unixepoch'), 'OK', 'ABORTED', 'TÖRÖL' FROM n"),
                 {count, prefix, prefix, QStringLiteral("T") + prefix});
    }

    // Rows of the queue read so far by the window's data controls.
    qint64 rowsRead()
    {
        qint64 read = 0;
        for (const platform::DataControl* control : ui().Data1->parent()->findChildren<platform::DataControl*>())
            if (control->RecordSource().contains("FROM feldolgozo"))
                read += control->rowsRead();
        return read;
    }

    // Three invoices: the second aborted, the third accepted with a warning.
    void planOneAbortedOneWarned()
    {
        InvoicePlan aborted;
        aborted.statuses = {"ABORTED"};
        aborted.technical = {ValidationMessage{"ERROR", "SCHEMA_VIOLATION", "hibás"}};
        InvoicePlan warned;
        warned.business = {ValidationMessage{"WARN", "INCORRECT_COUNTY_CODE_CUSTOMER", "hibás megyekód"}};
        TransactionPlan plan;
        plan.byIndex.insert(2, aborted);
        plan.byIndex.insert(3, warned);
        authority.planNextTransaction(plan);
    }

    // Rows read by one cycle of three invoices, checked for what it did.
    qint64 cycle(const QString& a, const QString& b, const QString& c, int leftovers)
    {
        planOneAbortedOneWarned();
        dropInvoice(a + "_CR.xml");
        dropInvoice(b + "_CR.xml");
        dropInvoice(c + "_CR.xml");
        const qint64 before = rowsRead();
        tick();
        const qint64 read = rowsRead() - before;

        const QStringList archived =
            env.column("SELECT rovid_nev || ':' || \"index\" || ':' || IFNULL(warn, '') FROM szamlak ORDER BY szsz");
        EXPECT_EQ(archived.mid(archived.size() - 2), (QStringList{c + ":3:INCORRECT_COUNTY_CODE_CUSTOMER", a + ":1:"}))
            << "archived newest first, as the queue shows them";
        EXPECT_TRUE(files("mappa4").contains(a + "_CR.xml"));
        EXPECT_TRUE(files("mappa4").contains(c + "_DO_.xml"));
        EXPECT_TRUE(files("mappa3").contains(b + "_CR.xml"));
        EXPECT_TRUE(files("mappa3").contains(b + "_AZH_.xml"));
        EXPECT_TRUE(files("mappa2").isEmpty());
        EXPECT_TRUE(queue("szamla_nev || ':' || torol || ':' || \"index\"")
                        .contains(QString::fromUtf8("%1_CR.xml:TÖRÖL:0").arg(b)));
        EXPECT_EQ(env.column("SELECT COUNT(*) FROM feldolgozo WHERE torol = 'TÖRÖL' AND \"index\" = 0 AND "
                             "feldolg_statusz = 'ABORTED'"),
                  QStringList{QString::number(leftovers)});
        EXPECT_EQ(env.column("SELECT COUNT(*) FROM feldolgozo"), QStringList{QString::number(leftovers)});
        return read;
    }
};

TEST_F(LeftoverWalks, ACycleReadsAsManyRowsBesideThreeThousandLeftoversAsBesideSixThousand)
{
    leaveFailedRows("L", 3000);
    // Every row the cycles write, rows of earlier cycles among them.
    env.exec("CREATE TABLE written (sorsz INTEGER)");
    env.exec("CREATE TRIGGER queue_written AFTER UPDATE ON feldolgozo BEGIN INSERT INTO written VALUES (old.sorsz); "
             "END");
    openAndStart();
    const qint64 first = cycle("A", "B", "C", 3001);
    EXPECT_LT(first, 3000) << "no walk goes through the leftover rows";
    EXPECT_EQ(env.column("SELECT COUNT(*) FROM written WHERE sorsz <= 3000"), QStringList{"0"})
        << "the rows left for the operator are not written again";
    EXPECT_TRUE(sys.boxes.isEmpty());

    leaveFailedRows("M", 3000);
    const qint64 second = cycle("D", "E", "F", 6002);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// Beside a long failed queue, no statement of a cycle goes through the whole
// queue or archive: the intake's clean-up, the walks and the checks of the
// queue are found by index.
TEST_F(LeftoverWalks, ACycleBesideThreeThousandLeftoversGoesThroughNoTableWhole)
{
    leaveFailedRows("L", 3000);
    openAndStart();
    cycle("A", "B", "C", 3001); // the first cycle opens what the window keeps open
    QStringList whole;
    {
        queryplans::StatementLog log;
        cycle("D", "E", "F", 3002);
        whole = queryplans::throughWholeTable(env.path("pelvor1.db"), log);
        EXPECT_GT(log.statements.size(), 10);
    }
    EXPECT_TRUE(whole.isEmpty()) << whole.join('\n').toStdString();
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// What a cut cycle left in the work folder is finished from the rows of its
// files, found by name: the rows left for the operator are not read, at any tick.
TEST_F(LeftoverWalks, TheFinishingReadsOnlyTheRowsOfTheFilesLeft)
{
    leaveFailedRows("L", 3000);
    queueRow("A_CR.xml", 1, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T1");
    env.writeFile("mappa2/A_CR.xml", "<A/>");
    // A file that waits: its copy cannot leave the work folder for now.
    queueRow("W_CR.xml", 2, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T1");
    env.writeFile("mappa2/W_CR.xml", "<W/>");
    platform::setCopyFailureForTests([](const QString&, const QString& to) {
        return to.endsWith("/mappa3/W_CR.xml") ? QStringLiteral("tele") : QString();
    });
    openAndStart();
    const qint64 before = rowsRead();
    tick();
    tick();
    tick();
    platform::setCopyFailureForTests({});
    EXPECT_LT(rowsRead() - before, 1000) << "the grid's screens, never the leftover rows";
    EXPECT_EQ(files("mappa3"), QStringList{"A_CR.xml"});
    EXPECT_EQ(files("mappa2"), QStringList{"W_CR.xml"});
}

// Rows of the same time, earlier failed rows among them: the save archives and
// files in the queue's order, by serial number, and leaves the old rows alone;
// a failed row it files is marked filed, like every failed row.
TEST_F(LeftoverWalks, TheSaveKeepsTheQueuesOrderAmongRowsOfTheSameTime)
{
    queueRow("C_CR.xml", 3, "OK", "DONE", {}, "T1");
    queueRow("L1_CR.xml", 0, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T0");
    queueRow("B_CR.xml", 2, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T1");
    queueRow("A_CR.xml", 1, "OK", "DONE", {}, "T1");
    queueRow("L2_CR.xml", 0, "OK", "DONE", QString::fromUtf8("TÖRÖL"), "T0");
    queueRow("E_CR.xml", 5, "OK", {}, {}, "T1");
    for (const char* name : {"A_CR.xml", "B_CR.xml", "C_CR.xml", "E_CR.xml", "L1_CR.xml"})
        env.writeFile(QStringLiteral("mappa2/") + name, "<x/>");
    open();
    window().SSCommand10_Click();

    EXPECT_EQ(env.column("SELECT rovid_nev || ':' || \"index\" FROM szamlak ORDER BY szsz"),
              (QStringList{"C:3", "A:1", "L2:0"}));
    EXPECT_EQ(files("mappa4"), (QStringList{"A_CR.xml", "C_CR.xml"}));
    EXPECT_EQ(files("mappa3"), (QStringList{"B_CR.xml", "E_CR.xml"}));
    EXPECT_EQ(files("mappa2"), QStringList{"L1_CR.xml"});
    EXPECT_EQ(queue("szamla_nev || ':' || IFNULL(torol, '') || ':' || \"index\""),
              (QStringList{QString::fromUtf8("B_CR.xml:TÖRÖL:0"), QString::fromUtf8("E_CR.xml:TÖRÖL:0"),
                           QString::fromUtf8("L1_CR.xml:TÖRÖL:0")}));
    EXPECT_EQ(logFrom(QString::fromUtf8("Feldolgozások_mentése")),
              (QStringList{QString::fromUtf8("Feldolgozások_mentése"), QString::fromUtf8("Hibátlanok_mentése"),
                           QString::fromUtf8("Hibásak_mentése"), "Mentés OK",
                           "===============menet vége=============", " "}));
}

} // namespace
