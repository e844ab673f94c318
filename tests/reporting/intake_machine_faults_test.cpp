// The intake under faults of the machine and of what other programs leave in
// the inbox: a full disk, links, undecodable names, files held open, twins.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ~IntakeMachineFaults() override
    {
        platform::setCopyStageFailureForTests({});
        platform::setOpenForWritingForTests({});
    }

    static QByteArray invoice(const QString& number)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + number.toUtf8() +
               "</invoiceNumber><line>" + QByteArray(3000, 'x') + "</line></InvoiceData>\n";
    }
    void drop(const QString& number) const
    {
        env.writeFile(QStringLiteral("mappa1/%1_CR.xml").arg(number), invoice(number));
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

// ---- What is not a regular file

struct NotRegularCase {
    const char* name;
    // Puts L_CR.xml into the inbox, given the inbox and a folder outside it.
    bool (*make)(const QString& inbox, const QString& outside);
};
void PrintTo(const NotRegularCase& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray kOutside = "titkos sor, a mappa1-en kívülről\n";

class NotRegular : public IntakeMachineFaults, public ::testing::WithParamInterface<NotRegularCase> {};

// It stays where it is and nothing of what it leads to is sent; it is named
// once in the log however many ticks find it.
TEST_P(NotRegular, StaysInTheInboxUnsentAndIsLoggedOnce)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile secret(outside.filePath("szoveg.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write(kOutside) == kOutside.size());
    secret.close();
    drop("A");
    ASSERT_TRUE(GetParam().make(env.path("mappa1"), outside.path()));
    openAndStart();
    tick();
    tick();

    EXPECT_EQ(sent(), QList<QStringList>{{"A"}});
    for (const auto& r : authority.requests(Operation::ManageInvoice))
        for (const auto& i : r.invoices)
            EXPECT_FALSE(i.data.contains("titkos sor")) << i.invoiceNumber.toStdString();
    EXPECT_EQ(log().count(QString::fromUtf8("Nem szabályos fájl, nem kerül feladásra: L_CR.xml")), 1)
        << logText().toStdString();
    EXPECT_TRUE(QFileInfo(env.path("mappa1/L_CR.xml")).exists() || QFileInfo(env.path("mappa1/L_CR.xml")).isSymLink());
    EXPECT_EQ(env.readFile("mappa4/A_CR.xml"), invoice("A"));
    EXPECT_FALSE(log().join('\n').contains(QString::fromUtf8("Fájl másolás hiba")));
    EXPECT_EQ(allFiles("mappa2"), QStringList{});
    EXPECT_FALSE(files("mappa3").contains("L_CR.xml"));
    EXPECT_FALSE(files("mappa4").contains("L_CR.xml"));
    EXPECT_EQ(secret.size(), kOutside.size());
    EXPECT_EQ(window().StopRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Intake, NotRegular,
    ::testing::Values(NotRegularCase{"LinkToATextFileOutside",
                                     [](const QString& inbox, const QString& outside) {
                                         return QFile::link(outside + "/szoveg.txt", inbox + "/L_CR.xml");
                                     }},
                      // The invoice itself goes once, under its own name.
                      NotRegularCase{"LinkToAnInvoiceInTheInbox",
                                     [](const QString& inbox, const QString&) {
                                         return QFile::link(inbox + "/A_CR.xml", inbox + "/L_CR.xml");
                                     }},
                      NotRegularCase{"DanglingLink",
                                     [](const QString& inbox, const QString& outside) {
                                         return QFile::link(outside + "/nincs.txt", inbox + "/L_CR.xml");
                                     }},
                      // Reading it would wait for a writer for ever.
                      NotRegularCase{"NamedPipe",
                                     [](const QString& inbox, const QString&) {
                                         return ::mkfifo(QFile::encodeName(inbox + "/L_CR.xml").constData(), 0600) == 0;
                                     }},
                      NotRegularCase{"Folder", [](const QString& inbox,
                                                  const QString&) { return QDir(inbox).mkdir("L_CR.xml"); }}),
    [](const ::testing::TestParamInfo<NotRegularCase>& info) { return std::string(info.param.name); });

// A file the list showed as regular and that became a link before its turn:
// the link leads to a file that looks exactly like the listed one (size and
// time), so only the take itself can tell them apart.
TEST_F(IntakeMachineFaults, AFileTurnedIntoALinkAfterTheListingIsNotTaken)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    drop("A");
    drop("B");
    const QString listed = env.path("mappa1/A_CR.xml");
    QByteArray secret = invoice("A");
    secret.replace("xxxx", "TITK");
    const QString secretPath = outside.filePath("A_CR.xml");
    {
        QFile file(secretPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(secret) == secret.size());
    }
    bool swapped = false;
    // B goes first (the list is taken from its end); at its turn A is swapped.
    platform::setOpenForWritingForTests([&](const QString& path) {
        if (!swapped && path.endsWith("/B_CR.xml")) {
            QFile(secretPath).setFileTime(QFileInfo(listed).lastModified(), QFileDevice::FileModificationTime);
            swapped = QFile::remove(listed) && QFile::link(secretPath, listed);
        }
        return false;
    });
    openAndStart();
    tick();

    ASSERT_TRUE(swapped);
    EXPECT_EQ(sent(), QList<QStringList>{{"B"}});
    for (const auto& r : authority.requests(Operation::ManageInvoice))
        for (const auto& i : r.invoices)
            EXPECT_FALSE(i.data.contains("TITK")) << i.invoiceNumber.toStdString();
    EXPECT_TRUE(QFileInfo(listed).isSymLink());
    EXPECT_EQ(allFiles("mappa2"), QStringList{});
    EXPECT_FALSE(files("mappa4").contains("A_CR.xml"));
    EXPECT_EQ(queue("szamla_nev"), QStringList{});
}

// ---- A name that is not valid UTF-8

TEST_F(IntakeMachineFaults, ANameThatIsNotUtf8IsLoggedOnceWithQuestionMarks)
{
    drop("A");
    const QByteArray raw = QFile::encodeName(env.path("mappa1/")) + "N\xff\xe9v_CR.xml";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<x/>", 4), 4);
    ::close(fd);
    openAndStart();
    tick();
    tick();

    EXPECT_EQ(log().count(QString::fromUtf8("Érvénytelen karakter a fájlnévben, nem kerül feladásra: N??v_CR.xml")), 1)
        << logText().toStdString();
    EXPECT_EQ(sent(), QList<QStringList>{{"A"}});
    EXPECT_EQ(::access(raw.constData(), F_OK), 0);
    EXPECT_FALSE(log().join('\n').contains(QString::fromUtf8("Fájl másolás hiba")));
    EXPECT_EQ(allFiles("mappa2"), QStringList{});
}

// ---- A file another program holds open for writing

// However long the writer pauses, its file waits in the inbox as a changing
// one does, and goes whole once the writer has closed it.
TEST_F(IntakeMachineFaults, AFileHeldOpenForWritingWaitsUntilItIsClosed)
{
    drop("A");
    env.writeFile("mappa1/W_CR.xml", "<?xml version=\"1.0\"?>\n<InvoiceData><invoiceNumber>W</invoiceNumber>");
    const QString held = env.path("mappa1/W_CR.xml");
    bool open = true;
    QStringList asked;
    platform::setOpenForWritingForTests([&](const QString& path) {
        asked << path;
        return open && path == held;
    });
    openAndStart();
    tick();

    // Tried with A's batch and once more after A's cycle.
    EXPECT_EQ(log().count(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")), 2) << logText().toStdString();
    EXPECT_EQ(sent(), QList<QStringList>{{"A"}});
    EXPECT_TRUE(asked.contains(held));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt", "W_CR.xml"}));
    EXPECT_EQ(queue("szamla_nev"), QStringList{});
    EXPECT_EQ(window().StopRequest, 0);

    tick(); // still open
    EXPECT_EQ(log().count(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")), 3);
    EXPECT_EQ(sent().size(), 1);

    const QByteArray rest = "<line>" + QByteArray(2000, 'w') + "</line></InvoiceData>\n";
    QFile w(held);
    ASSERT_TRUE(w.open(QIODevice::Append) && w.write(rest) == rest.size());
    w.close();
    open = false;
    tick();
    EXPECT_EQ(sent(), (QList<QStringList>{{"A"}, {"W"}}));
    EXPECT_TRUE(env.readFile("mappa4/W_CR.xml").endsWith(rest));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
    platform::setOpenForWritingForTests({});
}

// ---- Names that differ only in case

// The second of two twins waits for the first to be filed, and says so once.
TEST_F(IntakeMachineFaults, TheCaseTwinThatWaitsIsLoggedOnce)
{
    drop("a");
    drop("A");
    openAndStart();
    tick();

    EXPECT_EQ(logFrom(QString::fromUtf8("Fájl talált:2")).mid(0, 3),
              (QStringList{QString::fromUtf8("Fájl talált:2"), "a_CR.xml",
                           QString::fromUtf8("Azonos nevű fájl már a mappa2-ben, később: A_CR.xml")}));
    EXPECT_EQ(log().count(QString::fromUtf8("Azonos nevű fájl már a mappa2-ben, később: A_CR.xml")), 1);
    EXPECT_EQ(sent(), (QList<QStringList>{{"a"}, {"A"}}));
    EXPECT_EQ(files("mappa1"), (QStringList{"FIND.txt", "FUT.txt"}));
}

} // namespace
