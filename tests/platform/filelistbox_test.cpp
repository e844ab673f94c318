/*
 * Checks how FileListBox lists the regular files of a folder that match a semicolon-separated
 * wildcard pattern, how it sorts them, and when it reads the folder again; its static matches() is
 * also tested on its own. The fixture gives each test an empty temporary folder. touch() fills
 * that folder, and listed() reads back what the box holds through ListCount and List.
 */
#include "platform/filelistbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::FileListBox;

namespace {

// Three wildcards, each needing its marker after an underscore and a name ending in .xml; matching
// ignores case.
const QString invoicePattern = QStringLiteral("*_CR*.xml;*_ST*.xml;*_MO*.xml");

class FileLists : public ::testing::Test {
protected:
    // Creates an empty file of that name in the temporary folder, reporting the name if it cannot
    // be opened.
    void touch(const QString& name)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    // Returns the entries in the order the box keeps them.
    QStringList listed(const FileListBox& box)
    {
        QStringList out;
        for (int i = 0; i < box.ListCount(); ++i)
            out << box.List(i);
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(FileLists, ListsMatchingRegularFilesSortedWithoutRegardToCase)
{
    // Dropped: abc.xml has no marker, abc_CR.txt and a_CR.xml.bak do not end in .xml, and acr.xml,
    // a_C.xml and CR.xml lack an underscore before a full marker; the hidden .rejt_CR.xml is kept.
    for (const char* name : {"b_CR.xml", "a_cr.xml", "A_CR1.XML", "x_ST_1.xml", "y_mo.Xml", "_CR.xml", ".rejt_CR.xml",
                             "abc.xml", "abc_CR.txt", "a_CR.xml.bak", "acr.xml", "a_C.xml", "CR.xml"})
        touch(QString::fromLatin1(name));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mappa_CR.xml"))); // a folder is never listed

    FileListBox box;
    box.setPattern(invoicePattern);
    box.setPath(dir.path());
    // Sorting ignores case. a_cr.xml comes before A_CR1.XML because '.' (0x2E) sorts below '1'
    // (0x31), and '.' and '_' both sort before letters.
    EXPECT_EQ(listed(box), QStringList({".rejt_CR.xml", "_CR.xml", "a_cr.xml", "A_CR1.XML", "b_CR.xml", "x_ST_1.xml",
                                        "y_mo.Xml"}));
    EXPECT_EQ(box.ListCount(), 7);
    EXPECT_EQ(box.count(), 7); // the same entries are what the control shows
    EXPECT_EQ(box.Path(), dir.path());
    EXPECT_EQ(box.Pattern(), invoicePattern);
}

TEST_F(FileLists, NamesDifferingOnlyInCaseKeepAFixedOrder)
{
    touch(QStringLiteral("a_CR.xml"));
    touch(QStringLiteral("A_CR.xml"));
    touch(QStringLiteral("B_cr.xml"));
    FileListBox box;
    box.setPattern(invoicePattern);
    box.setPath(dir.path());
    // Names equal apart from case fall back to a case-sensitive order, so 'A' (0x41) comes before
    // 'a' (0x61).
    EXPECT_EQ(listed(box), QStringList({"A_CR.xml", "a_CR.xml", "B_cr.xml"}));
}

TEST_F(FileLists, ShowsTheFolderAsAtItsLastRead)
{
    touch(QStringLiteral("elso_CR.xml"));
    FileListBox box;
    box.setPattern(invoicePattern);
    box.setPath(dir.path());
    ASSERT_EQ(box.ListCount(), 1);

    touch(QStringLiteral("masodik_MO.xml"));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("elso_CR.xml"))));
    // The box keeps the snapshot from setPath until Refresh.
    EXPECT_EQ(listed(box), QStringList({"elso_CR.xml"}));

    box.Refresh();
    EXPECT_EQ(listed(box), QStringList({"masodik_MO.xml"}));

    // Setting the path again, even the same one, reads the folder too; so does the pattern.
    touch(QStringLiteral("harmadik_ST.xml"));
    box.setPath(dir.path());
    // masodik_MO.xml and harmadik_ST.xml are both there now.
    EXPECT_EQ(box.ListCount(), 2);
    touch(QStringLiteral("negyedik_ST.xml"));
    box.setPattern(QStringLiteral("*_ST*.xml"));
    EXPECT_EQ(listed(box), QStringList({"harmadik_ST.xml", "negyedik_ST.xml"}));
}

TEST_F(FileLists, AMissingFolderIsAnEmptyList)
{
    const QString missing = dir.filePath(QStringLiteral("nincs"));
    FileListBox box;
    box.setPattern(invoicePattern);
    box.setPath(missing);
    EXPECT_EQ(box.ListCount(), 0);
    // An index outside the list gives an empty string.
    EXPECT_EQ(box.List(0), QString());
    EXPECT_EQ(box.List(-1), QString());

    ASSERT_TRUE(QDir().mkpath(missing));
    QFile f(missing + QStringLiteral("/x_CR.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    box.Refresh();
    EXPECT_EQ(box.List(0), QStringLiteral("x_CR.xml"));
    EXPECT_EQ(box.List(1), QString());
}

struct MatchCase {
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(FileListPattern, Wildcards)
{
    // Each pattern must match the whole name, ? stands for exactly one character, and an empty
    // pattern matches any name.
    const MatchCase cases[] = {
        {"a_cr.xml", "*_CR*.xml", true},
        {"a_CR_b_CR.xml", "*_CR*.xml", true},
        {"a_CR.xmlx", "*_CR*.xml", false},
        {"ab.xml", "a?.xml", true},
        {"a.xml", "a?.xml", false},
        {"abc.xml", "a?.xml", false},
        {"ÁRVÍZ_cr.xml", "árvíz_CR*.xml", true},
        {"noext", "*.*", true},
        {"a.txt", "*.xml; *.txt", true}, // blanks around the separator do not count
        {"a.txt", "*.xml;;", false},
        {"a.txt", "", true},
        {"a[1]_CR.xml", "a[1]*", true}, // brackets are plain characters
        {"a1_CR.xml", "a[1]*", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(FileListBox::matches(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
}

} // namespace
