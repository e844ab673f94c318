// The intake under faults of the machine and of what other programs leave in
// the inbox: a full disk, links, undecodable names, files held open, twins.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

using platform::CopyStage;
using processing::ProcessingTest;
using testauthority::Operation;

class IntakeMachineFaults : public ProcessingTest {
protected:
    IntakeMachineFaults()
    {
        // A tick whose intake repeats without end would never return: stop it.
        sys.onSleep = [this](int) {
            if (sys.sleeps.size() > 2000)
                throw std::runtime_error("the tick does not end");
        };
    }
    ~IntakeMachineFaults() override { platform::setCopyStageFailureForTests({}); }

    static QByteArray invoice(const QString& number)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + number.toUtf8() +
               "</invoiceNumber><line>" + QByteArray(3000, 'x') + "</line></InvoiceData>\n";
    }
    void drop(const QString& number) const
    {
        env.writeFile(QStringLiteral("mappa1/%1_CR.xml").arg(number), invoice(number));
    }

    // The invoice numbers of each manageInvoice request, in order.
    QList<QStringList> sent() const
    {
        QList<QStringList> batches;
        for (const auto& r : authority.requests(Operation::ManageInvoice)) {
            QStringList numbers;
            for (const auto& i : r.invoices)
                numbers << i.invoiceNumber;
            batches << numbers;
        }
        return batches;
    }
    // Every file under a folder, hidden ones included.
    QStringList allFiles(const QString& folder) const
    {
        return QDir(env.path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString logText() const { return log().join('\n'); }
};

// ---- A full disk

std::string stageName(const ::testing::TestParamInfo<CopyStage>& info)
{
    static const char* const names[] = {"Write", "Sync", "Close", "Compare", "Rename"};
    return names[static_cast<int>(info.param)];
}

class CopyIntoTheWorkFolderFails : public IntakeMachineFaults, public ::testing::WithParamInterface<CopyStage> {};

// The invoice whose copy fails stays whole in the inbox, no part of it reaches
// the work folder, and it goes whole once the disk has room again.
TEST_P(CopyIntoTheWorkFolderFails, TheInvoiceStaysWholeInTheInboxAndGoesLater)
{
    drop("A");
    drop("B");
    const QString target = env.path("mappa2/B_CR.xml");
    platform::setCopyStageFailureForTests([&](CopyStage stage, const QString& to) {
        return stage == GetParam() && to == target ? QStringLiteral("No space left on device") : QString();
    });
    openAndStart();
    tick();

    EXPECT_TRUE(log().contains(QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") +
                               env.path("mappa1/B_CR.xml") + " -> " + target + " (No space left on device)"))
        << logText().toStdString();
    EXPECT_EQ(sent(), QList<QStringList>{{"A"}});
    EXPECT_EQ(env.readFile("mappa1/B_CR.xml"), invoice("B"));
    EXPECT_TRUE(allFiles("mappa2").isEmpty()) << allFiles("mappa2").join(' ').toStdString();
    EXPECT_TRUE(queue("sorsz").isEmpty());

    platform::setCopyStageFailureForTests({});
    tick();
    EXPECT_EQ(sent(), (QList<QStringList>{{"A"}, {"B"}}));
    EXPECT_EQ(env.readFile("mappa4/B_CR.xml"), invoice("B"));
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_EQ(allFiles("mappa2"), QStringList{});
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Intake, CopyIntoTheWorkFolderFails,
                         ::testing::Values(CopyStage::Write, CopyStage::Sync, CopyStage::Close, CopyStage::Compare,
                                           CopyStage::Rename),
                         stageName);

// A database that refuses the queue row once the inbox file is gone (its disk
// full): the invoice goes back to the inbox instead of waiting row-less in the
// work folder, and the rest of the inbox waits with it.
TEST_F(IntakeMachineFaults, ARefusedQueueRowPutsTheInvoiceBackIntoTheInbox)
{
    drop("A");
    drop("B");
    env.exec("CREATE TRIGGER refuse_b BEFORE INSERT ON feldolgozo WHEN NEW.szamla_nev = 'B_CR.xml' "
             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    openAndStart();
    tick();

    const QStringList lines =
        log().filter(QString::fromUtf8("Sorba írás hiba, a fájl visszakerült a mappa1-be: B_CR.xml ("));
    ASSERT_EQ(lines.size(), 1) << logText().toStdString();
    EXPECT_TRUE(lines.first().contains("database or disk is full")) << lines.first().toStdString();
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(env.readFile("mappa1/B_CR.xml"), invoice("B"));
    EXPECT_EQ(env.readFile("mappa1/A_CR.xml"), invoice("A"));
    EXPECT_TRUE(allFiles("mappa2").isEmpty());
    EXPECT_TRUE(queue("sorsz").isEmpty());
    EXPECT_EQ(window().StopRequest, 0);

    env.exec("DROP TRIGGER refuse_b");
    tick();
    EXPECT_EQ(sent(), (QList<QStringList>{{"A", "B"}}));
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
}

} // namespace
