// The save step on queues set up by hand.

#include "support/processing.h"
#include "support/qtprinters.h"

#include <QLineEdit>

namespace {

using processing::ProcessingTest;

// Fills the queue table and the work folder directly, so that each test starts the save step from
// a queue it has built itself.
class Save : public ProcessingTest {
protected:
    // The short name comes from feldolgozas::stemOf, the same value goes into both index columns,
    // the send time is fixed, and mark fills the torol column.
    void queueRow(const QString& name, const QVariant& index, const QVariant& answer, const QVariant& status,
                  const QVariant& mark = {}, const QVariant& transactionId = {})
    {
        env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, \"index\", r_index, valasz_azonnal, feldolg_statusz, "
                 "torol, transactionId, kuld_ido) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '2026-12-01 08:00:00')",
                 {name, feldolgozas::stemOf(name), index, index, answer, status, mark, transactionId});
        // The file's contents are its own name, so a file can be recognised after it has been
        // moved.
        env.writeFile("mappa2/" + name, name.toUtf8());
    }
};

TEST_F(Save, FailedInvoicesTakeTheFallbackAnswerWhenTheSendAnswerIsMissing)
{
    open();
    env.writeFile("tcs.xml", "<tcs/>");
    // The last status answer is another transaction's; F's own is kept for it.
    env.writeFile("do.xml", "<other/>");
    env.writeFile("do_T1.xml", "<do/>");
    // F has an immediate OK answer and transaction T1 but no status, so its status answer has to
    // be found in do_T1.xml rather than in do.xml.
    queueRow("F_CR.xml", 3, "OK", QVariant(), QVariant(), "T1");
    queueRow("N_CR.xml", QVariant(), QVariant(), QVariant());
    // In a posted request whose answer was lost: not guessed failed.
    queueRow("L_CR.xml", 2, QVariant(), QVariant(), QString::fromUtf8("TÖRÖL"));
    // Z has index 0 and status ABORTED, and it is marked TÖRÖL.
    queueRow("Z_CR.xml", 0, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"));
    window().SSCommand10_Click();

    // The F invoice is moved to mappa3 together with copies of tcs.xml and do_T1.xml under its
    // stem; the unrelated do.xml is not used.
    EXPECT_EQ(files("mappa3"), (QStringList{"F_AZH_.xml", "F_CR.xml", "F_DOH_.xml"}));
    EXPECT_EQ(env.readFile("mappa3/F_AZH_.xml"), "<tcs/>");
    EXPECT_EQ(env.readFile("mappa3/F_DOH_.xml"), "<do/>");
    // Rows never sent, saved before, or whose sending is not known are left out: their files stay.
    EXPECT_EQ(files("mappa2"), (QStringList{"L_CR.xml", "N_CR.xml", "Z_CR.xml"}));
    // Only F's index changes, from 3 to 0; the other rows keep theirs, and N's stays null.
    EXPECT_EQ(queue("szamla_nev || ',' || IFNULL(\"index\", '')"),
              (QStringList{"F_CR.xml,0", "L_CR.xml,2", "N_CR.xml,", "Z_CR.xml,0"}));
    // The archive stays empty, because the one row that was saved went to mappa3.
    EXPECT_TRUE(archive("rovid_nev").isEmpty());
    // Everything logged from the save step's first line onward, ending with the end-of-pass line
    // and a single space.
    EXPECT_EQ(logFrom(QString::fromUtf8("Feldolgozások_mentése")),
              (QStringList{QString::fromUtf8("Feldolgozások_mentése"), QString::fromUtf8("Hibátlanok_mentése"),
                           QString::fromUtf8("Hibásak_mentése"), QString::fromUtf8("Mentés OK"),
                           QString::fromUtf8("===============menet vége============="), " "}));
    EXPECT_EQ(ui().Text18->text(), "OK");
    EXPECT_TRUE(window().CycleHalted);
    EXPECT_TRUE(window().CycleSucceeded);
}

TEST_F(Save, AnEmptyQueueOnlySignalsTheEnd)
{
    open();
    window().SSCommand10_Click();
    EXPECT_EQ(logFrom(QString::fromUtf8("Feldolgozások_mentése")),
              QStringList{QString::fromUtf8("Feldolgozások_mentése")});
    EXPECT_EQ(ui().Text18->text(), "OK");
    EXPECT_TRUE(window().CycleHalted);
}

TEST_F(Save, OneStartedFromTheGridEndsWithTheStopRequestInsteadOfTheEndSignal)
{
    openAndStart();
    env.writeFile("av_T1.xml", "<av/>");
    env.writeFile("do_T1.xml", "<do/>");
    queueRow("A_CR.xml", 1, "OK", "DONE", QVariant(), "T1");
    window().ManualSave = true;
    window().SSCommand10_Click();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(env.readFile("mappa4/A_AZ_.xml"), "<av/>");
    EXPECT_FALSE(window().ManualSave);
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_EQ(ui().Text18->text(), "");
    EXPECT_EQ(log().last(), QString::fromUtf8("*********feldolgozás leáll********"));
}

} // namespace
