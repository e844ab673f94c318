// What a step writes stays on its own rows, and what belongs together is
// written together.

#include "support/processing.h"

#include "common/module1.h"

#include <QLineEdit>

namespace {

using processing::ProcessingTest;
using testauthority::Operation;
using testauthority::Reply;

class OwnRows : public ProcessingTest {};

// The status step that gives up marks only its own transaction's rows without
// a status: another transaction's invoice still in processing and a lost
// post's invoice keep theirs unmarked.
TEST_F(OwnRows, TheStatusGiveUpMarksOnlyItsOwnTransaction)
{
    openAndStart();
    window().ChainEnabled = "NEM";
    queueRow("A_CR.xml", 1, "OK", {}, {}, "T1");
    queueRow("B_CR.xml", 2, "OK", {}, {}, "T1");
    queueRow("O_CR.xml", 1, "OK", {}, {}, "T0");
    queueRow("L_CR.xml", 3, {}, {}, {});
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryTransactionStatus, Reply::status(500));
    ui().Text16->setText("T1");
    window().SSCommand7_Click();
    ASSERT_TRUE(log().contains("+++++http error+++feldolgozás+lekérdezése+++"));
    const QString mark = QString::fromUtf8("TÖRÖL");
    EXPECT_EQ(queue("szamla_nev || ':' || IFNULL(torol, '-')"),
              (QStringList{"A_CR.xml:" + mark, "B_CR.xml:" + mark, "L_CR.xml:-", "O_CR.xml:-"}));
}

// The archive row and the removal of the queue row are one transaction: when
// the removal fails, no archive row is left behind, and the invoice waits in
// the work folder with its row for a later try, archived once then.
TEST_F(OwnRows, TheArchiveRowAndTheQueueRowsRemovalGoTogether)
{
    env.exec("CREATE TRIGGER keep_row BEFORE DELETE ON feldolgozo WHEN OLD.feldolg_statusz = 'DONE' "
             "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    dropInvoice("A_CR.xml");
    openAndStart();
    tick();
    EXPECT_TRUE(archive("rovid_nev").isEmpty());
    EXPECT_EQ(queue("rovid_nev"), QStringList{"A"});
    EXPECT_EQ(files("mappa2"), QStringList{"A_CR.xml"});
    EXPECT_FALSE(env.exists("mappa4/A_CR.xml"));

    env.exec("DROP TRIGGER keep_row");
    sys.setNow(sys.now().addSecs(2));
    tick();
    EXPECT_EQ(archive("rovid_nev"), QStringList{"A"});
    EXPECT_TRUE(queue("rovid_nev").isEmpty());
    EXPECT_TRUE(env.exists("mappa4/A_CR.xml"));
    EXPECT_EQ(authority.requestCount(Operation::ManageInvoice), 1);
}

} // namespace
