// The checked copy when a stage of it fails: the target stays as it was, the
// source untouched, and nothing half-made is left beside them.

#include "common/xmlnode.h"
#include "platform/fileops.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using platform::CopyOutcome;
using platform::CopyStage;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Everything in a folder, hidden files included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct StageCase {
    const char* name;
    CopyStage stage;
    bool olderTarget; // an older file under the target's name before the copy
};
void PrintTo(const StageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CopyStageFails : public ::testing::TestWithParam<StageCase> {
protected:
    ~CopyStageFails() override { platform::setCopyStageFailureForTests({}); }
    QTemporaryDir dir;
};

TEST_P(CopyStageFails, TheTargetStaysAsItWasAndNothingIsLeftBeside)
{
    const StageCase& c = GetParam();
    const QString from = dir.filePath(QStringLiteral("A_CR.xml"));
    const QString to = dir.filePath(QStringLiteral("out/A_CR.xml"));
    const QByteArray source = "<InvoiceData>" + QByteArray(20000, 'n') + "</InvoiceData>\n";
    ASSERT_TRUE(writeAll(from, source));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    if (c.olderTarget) {
        ASSERT_TRUE(writeAll(to, "older"));
    }
    platform::setCopyStageFailureForTests([&](CopyStage stage, const QString& target) {
        return stage == c.stage && target == to ? QStringLiteral("No space left on device") : QString();
    });

    QString error;
    EXPECT_EQ(platform::copyFileChecked(from, to, &error), CopyOutcome::Failed);
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_EQ(readAll(from), source);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("out"))),
              c.olderTarget ? QStringList{QStringLiteral("A_CR.xml")} : QStringList{});
    if (c.olderTarget) {
        EXPECT_EQ(readAll(to), "older");
    }

    // Once the stage works again the same copy goes through.
    platform::setCopyStageFailureForTests({});
    EXPECT_EQ(platform::copyFileChecked(from, to, &error), CopyOutcome::Copied) << error.toStdString();
    EXPECT_EQ(readAll(to), source);
    EXPECT_EQ(QFileInfo(to).lastModified(), QFileInfo(from).lastModified());
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("A_CR.xml")});
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyStageFails,
                         ::testing::Values(StageCase{"WriteNoTarget", CopyStage::Write, false},
                                           StageCase{"WriteOverOlder", CopyStage::Write, true},
                                           StageCase{"SyncOverOlder", CopyStage::Sync, true},
                                           StageCase{"CloseNoTarget", CopyStage::Close, false},
                                           StageCase{"CompareOverOlder", CopyStage::Compare, true},
                                           StageCase{"RenameOverOlder", CopyStage::Rename, true},
                                           StageCase{"RenameNoTarget", CopyStage::Rename, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file a copy writes before its rename can never be taken for an invoice.
TEST(CopyScratch, ItsNameMatchesNoInvoicePattern)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("A_cr.XML"));
    ASSERT_TRUE(writeAll(from, "x"));
    QStringList seen;
    platform::setCopyStageFailureForTests([&](CopyStage stage, const QString&) {
        if (stage == CopyStage::Rename)
            seen = entries(dir.path());
        return QString();
    });
    EXPECT_EQ(platform::copyFileChecked(from, dir.filePath(QStringLiteral("B_MO_ST_CR.xml"))), CopyOutcome::Copied);
    platform::setCopyStageFailureForTests({});
    seen.removeAll(QStringLiteral("A_cr.XML"));
    ASSERT_EQ(seen.size(), 1) << seen.join(' ').toStdString();
    const QString scratch = seen.first();
    EXPECT_FALSE(scratch.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) << scratch.toStdString();
}

// A real file system that fills up: a 4 MB tmpfs, as root only.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        ASSERT_TRUE(dir.isValid());
        mountPoint = dir.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
    // Fills the disk with a file until no byte more fits.
    void fill() const
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size()) {
        }
        const QByteArray byte(1, 'f');
        while (filler.write(byte) == 1) {
        }
    }

    QTemporaryDir dir;
    QString mountPoint;
    bool mounted = false;
};

// Small invoices are the usual ones: their bytes may sit in a write buffer
// until the file is closed, so the failure comes only then.
TEST_F(FullDisk, ACopyOntoAFullDiskLeavesTheTargetAsItWas)
{
    const QString older = mountPoint + QStringLiteral("/A_CR.xml");
    ASSERT_TRUE(writeAll(older, "<older/>"));
    fill();

    for (const qsizetype size : {qsizetype(2000), qsizetype(300000)}) {
        SCOPED_TRACE(size);
        const QString from = dir.filePath(QStringLiteral("A_CR.xml"));
        const QByteArray source = "<InvoiceData>" + QByteArray(size, 'n') + "</InvoiceData>\n";
        ASSERT_TRUE(writeAll(from, source));
        QString error;
        EXPECT_EQ(platform::copyFileChecked(from, older, &error), CopyOutcome::Failed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(platform::copyFileChecked(from, mountPoint + QStringLiteral("/B_CR.xml"), &error),
                  CopyOutcome::Failed);
        EXPECT_EQ(readAll(older), "<older/>");
        EXPECT_EQ(readAll(from), source);
        EXPECT_EQ(entries(mountPoint), (QStringList{QStringLiteral("A_CR.xml"), QStringLiteral("filler")}));
    }

    // Space again: the copy is whole.
    ASSERT_TRUE(QFile::remove(mountPoint + QStringLiteral("/filler")));
    QString error;
    const QString from = dir.filePath(QStringLiteral("A_CR.xml"));
    EXPECT_EQ(platform::copyFileChecked(from, older, &error), CopyOutcome::Copied) << error.toStdString();
    EXPECT_EQ(readAll(older), readAll(from));
}

// The authority's answers are written whole or not at all: a full disk keeps
// the older answer, not an empty one.
TEST_F(FullDisk, AnAnswerWrittenOntoAFullDiskLeavesTheOlderOne)
{
    const QString answer = mountPoint + QStringLiteral("/av.xml");
    const QString details = mountPoint + QStringLiteral("/seged1.txt");
    ASSERT_TRUE(writeAll(answer, "<older/>"));
    ASSERT_TRUE(writeAll(details, "older"));
    fill();

    XmlNode doc;
    ASSERT_TRUE(doc.ParseXmlString(QStringLiteral("<ManageInvoiceResponse><x>") + QString(3000, 'a') +
                                   QStringLiteral("</x></ManageInvoiceResponse>")));
    EXPECT_FALSE(doc.WriteXmlFile(answer));
    QString error;
    EXPECT_FALSE(platform::writeFileChecked(details, QByteArray(3000, 'b'), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(answer), "<older/>");
    EXPECT_EQ(readAll(details), "older");
    EXPECT_EQ(entries(mountPoint),
              (QStringList{QStringLiteral("av.xml"), QStringLiteral("filler"), QStringLiteral("seged1.txt")}));

    ASSERT_TRUE(QFile::remove(mountPoint + QStringLiteral("/filler")));
    EXPECT_TRUE(doc.WriteXmlFile(answer));
    EXPECT_TRUE(readAll(answer).contains(QByteArray(3000, 'a')));
}

} // namespace
