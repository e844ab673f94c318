// What a folder holds besides plain files with readable names, and files that
// a writer still holds open.

#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileListBox;
using platform::FolderEntry;

namespace {

// Semicolon-separated wildcards. B_cr.xml is expected in the lists, so matching ignores case.
const QString invoicePattern = QStringLiteral("*_CR*.xml;*_ST*.xml;*_MO*.xml");

class InboxEntries : public ::testing::Test {
protected:
    // Fills the folder with one entry of each kind: plain matching files, a text file outside the
    // pattern, a link to a file, a link to nothing, a FIFO, a directory with a matching name, two
    // names whose bytes are not valid UTF-8, and one valid UTF-8 name with an accented letter.
    InboxEntries()
    {
        touch("A_CR.xml");
        touch("B_cr.xml");
        touch("egyeb.txt");
        QFile::link(dir.filePath("A_CR.xml"), dir.filePath("L_CR.xml"));
        QFile::link(dir.filePath("nincs"), dir.filePath("D_CR.xml"));
        ::mkfifo(QFile::encodeName(dir.filePath("P_MO.xml")).constData(), 0600);
        QDir(dir.path()).mkdir("K_ST.xml");
        touchRaw("N\xff\xe9v_CR.xml");
        touchRaw("x\xc0\xaf_ST.xml"); // an overlong "/" is not valid either
        touchRaw("R\xc3\xa9sz_CR.xml");
    }
    // Encodes a readable name the way Qt would and leaves the creating to touchRaw.
    void touch(const char* name) const { touchRaw(QFile::encodeName(dir.filePath(QString::fromUtf8(name)))); }
    // Takes raw bytes so that names which no encoding can express as text can still be created. An
    // absolute path is used as it stands; anything else goes under the temporary folder.
    void touchRaw(const QByteArray& nameOrPath) const
    {
        const QByteArray path =
            nameOrPath.startsWith('/') ? nameOrPath : QFile::encodeName(dir.path()) + '/' + nameOrPath;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    }
    // The names in the box, in its list order.
    QStringList listed(const FileListBox& box) const
    {
        QStringList out;
        for (int i = 0; i < box.ListCount(); ++i)
            out << box.List(i);
        return out;
    }
    QTemporaryDir dir;
};

// The handler records each refused entry with its flags. The list must keep only the plain files
// with decodable names; egyeb.txt is neither listed nor refused, so the pattern removes it before
// any refusal. The link to a file is refused even though it leads to one.
TEST_F(InboxEntries, AnInboxListTakesOnlyRegularFilesWithReadableNames)
{
    FileListBox box;
    QStringList refused;
    box.setRegularFilesOnly(true);
    box.setRefusalHandler([&](const FolderEntry& e) {
        refused << e.name + (e.decodable ? "" : " undecodable") + (e.link ? " link" : "") + (e.file ? " file" : "");
    });
    box.setPattern(invoicePattern);
    box.setPath(dir.path());

    EXPECT_EQ(listed(box), (QStringList{"A_CR.xml", "B_cr.xml", QString::fromUtf8("Rész_CR.xml")}));
    // Sorted so that the check does not depend on the order in which refusals arrive.
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"D_CR.xml link", "K_ST.xml", "L_CR.xml link file", "N??v_CR.xml undecodable file",
                                    "P_MO.xml", "x??_ST.xml undecodable file"}));

    // Each read hands them over again; what is done with them is the caller's.
    refused.clear();
    // Refresh reads the folder again, and all six refusals reach the handler once more.
    box.Refresh();
    EXPECT_EQ(refused.size(), 6);
}

// Other lists follow a link to a file, as they always did.
TEST_F(InboxEntries, AnOrdinaryListFollowsLinksToFiles)
{
    FileListBox box;
    box.setPattern(invoicePattern);
    box.setPath(dir.path());
    EXPECT_EQ(listed(box), (QStringList{"A_CR.xml", "B_cr.xml", "L_CR.xml", QString::fromUtf8("Rész_CR.xml")}));
}

// ---- Held open for writing

struct HeldCase {
    const char* name;
    // The mode holder opens the file with during the probe; NotOpen leaves the file unopened.
    QIODevice::OpenMode mode; // how another descriptor holds the file; NotOpen: none does
    // What both probes must answer while holder is open.
    bool writing;
};
void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldOpen : public ::testing::TestWithParam<HeldCase> {};

// The file is first written with four bytes and closed, then held in the case's mode while both
// probes must agree with writing. Once holder is closed, both must say no, and an append-open must
// find the four bytes still there.
TEST_P(HeldOpen, BothWaysTellAWriterFromAReader)
{
    const HeldCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("W_CR.xml");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("<a/>") == 4);
    }
    QFile holder(path);
    if (c.mode != QIODevice::NotOpen) {
        ASSERT_TRUE(holder.open(c.mode));
    }
    EXPECT_EQ(platform::isOpenForWriting(path), c.writing);
    EXPECT_EQ(platform::isOpenForWritingByProcessTable(path), c.writing);

    holder.close();
    EXPECT_FALSE(platform::isOpenForWriting(path));
    EXPECT_FALSE(platform::isOpenForWritingByProcessTable(path));
    // Asking leaves the file as it was, and a writer may open it at once.
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::Append));
    EXPECT_EQ(again.size(), 4);
}

// The last argument turns each case's name into the test's name, so a failure reports
// "OpenForWriting" rather than an index.
INSTANTIATE_TEST_SUITE_P(Probe, HeldOpen,
                         ::testing::Values(HeldCase{"NotOpen", QIODevice::NotOpen, false},
                                           HeldCase{"OpenForReading", QIODevice::ReadOnly, false},
                                           HeldCase{"OpenForWriting", QIODevice::WriteOnly | QIODevice::Append, true},
                                           HeldCase{"OpenForReadingAndWriting", QIODevice::ReadWrite, true}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A path that does not exist must give false from both probes, not an error.
TEST(HeldOpenProbe, AMissingFileIsNotBeingWritten)
{
    QTemporaryDir dir;
    EXPECT_FALSE(platform::isOpenForWriting(dir.filePath("nincs_CR.xml")));
    EXPECT_FALSE(platform::isOpenForWritingByProcessTable(dir.filePath("nincs_CR.xml")));
}

} // namespace
