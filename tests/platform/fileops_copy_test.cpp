// The checked copy when a stage of it fails: the target stays as it was, the
// source untouched, and nothing half-made is left beside them.

#include "common/xmlnode.h"
#include "platform/fileops.h"
#include "support/qtprinters.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <malloc.h>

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

// The read-back compare is what refuses a copy the disk spoilt after the write.
TEST(CopyCompare, AScratchChangedAfterTheWriteIsRefusedAndTheTargetStaysAsItWas)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("A_CR.xml"));
    const QString to = dir.filePath(QStringLiteral("out/A_CR.xml"));
    // Past the first blocks, so that a compare of the start alone would miss it.
    const QByteArray source = "<InvoiceData>" + QByteArray(300000, 'n') + "</InvoiceData>\n";
    ASSERT_TRUE(writeAll(from, source));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(writeAll(to, "older"));
    bool spoilt = false;
    platform::setCopyStageFailureForTests([&](CopyStage stage, const QString&) {
        if (stage != CopyStage::Compare)
            return QString();
        for (const QString& name : entries(dir.filePath(QStringLiteral("out")))) {
            if (!name.startsWith(QLatin1Char('.')))
                continue;
            QFile scratch(dir.filePath(QStringLiteral("out/")) + name);
            spoilt = scratch.open(QIODevice::ReadWrite) && scratch.seek(source.size() - 100) && scratch.write("x") == 1;
        }
        return QString();
    });

    QString error;
    EXPECT_EQ(platform::copyFileChecked(from, to, &error), CopyOutcome::Failed);
    platform::setCopyStageFailureForTests({});
    ASSERT_TRUE(spoilt);
    EXPECT_TRUE(error.startsWith(QStringLiteral("A másolat nem egyezik a forrással"))) << error.toStdString();
    EXPECT_EQ(readAll(to), "older");
    EXPECT_EQ(readAll(from), source);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("A_CR.xml")});
}

// The heap in use now, large blocks included.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

// A large invoice is copied and compared a block at a time: while the copy is
// under way it holds no more than a small one does.
TEST(CopyMemory, ALargeFileIsCopiedWithoutHoldingItsBytes)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("A_CR.xml"));
    const QString to = dir.filePath(QStringLiteral("B_CR.xml"));
    constexpr qint64 size = 8 * 1024 * 1024;
    {
        QFile file(from);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = QByteArray(1023, 'n') + '\n';
        for (qint64 done = 0; done < size; done += line.size())
            ASSERT_EQ(file.write(line), line.size());
    }
    const qint64 before = heapInUse();
    qint64 held = 0;
    platform::setCopyStageFailureForTests([&](CopyStage, const QString&) {
        held = std::max(held, heapInUse() - before);
        return QString();
    });
    EXPECT_EQ(platform::copyFileChecked(from, to), CopyOutcome::Copied);
    platform::setCopyStageFailureForTests({});
    EXPECT_LT(held, size / 8) << "bytes held during the copy";
    EXPECT_TRUE(platform::sameContent(from, to));
}

struct SameCase {
    const char* name;
    qsizetype size;    // of the first file
    qsizetype changed; // the byte of the second file that differs; -1: none
    qsizetype longer;  // bytes the second file has beyond the first
    bool same;
};
void PrintTo(const SameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameContent : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameContent, ComparesEveryByte)
{
    const SameCase& c = GetParam();
    QTemporaryDir dir;
    QByteArray bytes(c.size, 'a');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    QByteArray other = bytes + QByteArray(c.longer, 'z');
    if (c.changed >= 0)
        other[c.changed] = '#';
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("a")), bytes));
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("b")), other));
    EXPECT_EQ(platform::sameContent(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))), c.same);
    EXPECT_FALSE(platform::sameContent(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("none"))));
}

INSTANTIATE_TEST_SUITE_P(Files, SameContent,
                         ::testing::Values(SameCase{"Empty", 0, -1, 0, true},
                                           SameCase{"SeveralBlocks", 300000, -1, 0, true},
                                           SameCase{"LastByteOfSeveralBlocks", 300000, 299999, 0, false},
                                           SameCase{"FirstByte", 1000, 0, 0, false},
                                           SameCase{"OneByteLonger", 300000, -1, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real file system that fills up: a 4 MB tmpfs.
class FullDisk : public ::testing::Test {
protected:
    FullDisk() : mountPoint(makeMountPoint(dir)), disk(mountPoint, 4) {}
    void SetUp() override
    {
        if (!disk.ready())
            GTEST_SKIP() << disk.why();
    }
    static QString makeMountPoint(const QTemporaryDir& dir)
    {
        const QString path = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(path);
        return path;
    }
    // Fills the disk until no byte more fits.
    void fill() { ASSERT_TRUE(disk.fill()); }

    QTemporaryDir dir;
    QString mountPoint;
    testsupport::SmallDisk disk;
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
        EXPECT_EQ(entries(mountPoint), (QStringList{QStringLiteral("A_CR.xml"), QStringLiteral("filler.bin")}));
    }

    // Space again: the copy is whole.
    disk.makeRoom();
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
              (QStringList{QStringLiteral("av.xml"), QStringLiteral("filler.bin"), QStringLiteral("seged1.txt")}));

    disk.makeRoom();
    EXPECT_TRUE(doc.WriteXmlFile(answer));
    EXPECT_TRUE(readAll(answer).contains(QByteArray(3000, 'a')));
}

} // namespace
