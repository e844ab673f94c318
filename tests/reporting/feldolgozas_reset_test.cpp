// The hidden test reset of the processing window: the work folder back into
// the inbox, every inbox invoice renumbered and dated today.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/xmlnode.h"
#include "platform/datacontrol.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"

#include <QLineEdit>

namespace {

using processing::ProcessingTest;

// Builds an invoice whose number is the only varying part; the fixed issue date and the extra
// fields let the tests check that the reset rewrites just the number and the date and keeps the
// rest.
QByteArray invoice(const QString& number)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<InvoiceData xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/data\">\n"
           "  <invoiceNumber>" +
           number.toUtf8() +
           "</invoiceNumber>\n"
           "  <invoiceIssueDate>2021-02-12</invoiceIssueDate>\n"
           "  <completenessIndicator>false</completenessIndicator>\n"
           "  <invoiceMain><invoice><invoiceHead><supplierInfo><supplierName>Kovács és Társa Kft.</supplierName>"
           "</supplierInfo></invoiceHead></invoice></invoiceMain>\n"
           "</InvoiceData>\n";
}

class Reset : public ProcessingTest {
protected:
    // Fixes the clock, so every expected issue date below is this day rather than the date in the
    // invoice template.
    Reset() { sys.setNow(QDateTime(QDate(2027, 3, 4), QTime(9, 30))); }

    // Inserts a queue row with a fixed send time and the stem taken from feldolgozas::stemOf; the
    // mark goes into torol, so the default leaves the row unmarked and the tests can cover marked
    // and unmarked rows alike.
    void queueRow(const QString& name, const QVariant& mark = {})
    {
        env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, torol, kuld_ido) VALUES (?, ?, ?, "
                 "'2026-12-01 08:00:00')",
                 {name, feldolgozas::stemOf(name), mark});
    }

    // The root's direct child of that tag in an inbox file; "<none>" when missing.
    QString field(const QString& name, const QString& tag) const
    {
        XmlNode doc;
        if (!doc.parseXmlBytes(env.readFile("mappa1/" + name)))
            return "<not xml>";
        const XmlNode child = doc.FindChildByTag(tag);
        return child.isNull() ? QString("<none>") : child.content();
    }

    // Opens the window (the activation reads both folders) and presses the hidden button.
    void reset()
    {
        open();
        window().SSCommand3_Click();
    }

    QStringList invoicesIn(const QString& folder) const
    {
        QStringList names = files(folder);
        // Drops the non-invoice files the inbox may also hold, so the comparisons list invoices
        // only.
        names.removeIf([](const QString& n) { return !n.endsWith(".xml"); });
        return names;
    }
};

// Each file is renumbered from its own number, not from a shared counter: ABC/000123 becomes
// ABC/000124 and ABC/000124 becomes ABC/000125, even though the first new number equals the
// second's old one.
TEST_F(Reset, WorkFolderInvoicesGoBackRenumberedAndDatedTodayWithTheQueueEmptied)
{
    env.writeFile("mappa2/A_CR.xml", invoice("ABC/000123"));
    env.writeFile("mappa2/B_CR.xml", invoice("ABC/000124"));
    queueRow("A_CR.xml");
    queueRow("B_CR.xml", QString::fromUtf8("TÖRÖL"));
    reset();

    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(invoicesIn("mappa1"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(field("A_CR.xml", "invoiceNumber"), "ABC/000124");
    EXPECT_EQ(field("B_CR.xml", "invoiceNumber"), "ABC/000125");
    EXPECT_EQ(field("A_CR.xml", "invoiceIssueDate"), "2027-03-04");
    EXPECT_EQ(field("B_CR.xml", "invoiceIssueDate"), "2027-03-04");
    // The rest of the invoice is kept.
    EXPECT_EQ(field("A_CR.xml", "completenessIndicator"), "false");
    EXPECT_TRUE(QString::fromUtf8(env.readFile("mappa1/A_CR.xml")).contains("Kovács és Társa Kft."));
    // The date element is replaced in place, not added: exactly one remains.
    EXPECT_EQ(env.readFile("mappa1/A_CR.xml").count("<invoiceIssueDate>"), 1);

    EXPECT_TRUE(queue("sorsz").isEmpty());
    // The pairs of Text2 and Text1 values checked here and in the copy-failure test match the
    // invoices left in the work folder and in the inbox: 0 and 2 here, 1 and 1 there.
    EXPECT_EQ(ui().Data1->RecordCount(), 0);
    EXPECT_EQ(ui().Text2->text(), "0");
    EXPECT_EQ(ui().Text1->text(), "2");
    EXPECT_TRUE(platform::isShown(ui().File2));
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// An invoice that never left the inbox is rewritten as well: W/000007 becomes W/000008 and gets
// today's date, and both files count in Text1.
TEST_F(Reset, AnInvoiceAlreadyWaitingInTheInboxIsRenumberedToo)
{
    env.writeFile("mappa2/A_CR.xml", invoice("ABC/000123"));
    env.writeFile("mappa1/W_MO.xml", invoice("W/000007"));
    reset();
    EXPECT_EQ(field("A_CR.xml", "invoiceNumber"), "ABC/000124");
    EXPECT_EQ(field("W_MO.xml", "invoiceNumber"), "W/000008");
    EXPECT_EQ(field("W_MO.xml", "invoiceIssueDate"), "2027-03-04");
    EXPECT_EQ(ui().Text1->text(), "2");
}

struct NumberCase {
    const char* name;
    QByteArray content; // of the file N_CR.xml
    const char* next;   // its new number; "" when it is left unchanged
};
// Lets gtest name a failing case by its label instead of printing the raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the fixed clock and helpers from Reset and adds the case as its parameter.
class Numbers : public Reset, public ::testing::WithParamInterface<NumberCase> {};

// Each case sits beside an ordinary invoice, which is rewritten whatever becomes of the case.
TEST_P(Numbers, NextNumberOrTheFileLeftAsItWasAndLogged)
{
    const NumberCase& c = GetParam();
    env.writeFile("mappa2/N_CR.xml", c.content);
    env.writeFile("mappa2/Z_CR.xml", invoice("ABC/000001"));
    reset();

    EXPECT_EQ(field("Z_CR.xml", "invoiceNumber"), "ABC/000002");
    EXPECT_EQ(field("Z_CR.xml", "invoiceIssueDate"), "2027-03-04");
    EXPECT_TRUE(files("mappa2").isEmpty());
    const QString next = QString::fromUtf8(c.next);
    const QString path = env.path("mappa1/N_CR.xml");
    // Looks for any log line naming N_CR.xml's inbox path; the unchanged cases must log one and
    // the renumbered cases none.
    const auto logged = [&] {
        for (const QString& line : log()) {
            if (line.contains(path))
                return true;
        }
        return false;
    };
    if (next.isEmpty()) {
        // A byte-for-byte comparison: a rejected number leaves the whole file, date included,
        // untouched.
        EXPECT_EQ(env.readFile("mappa1/N_CR.xml"), c.content);
        EXPECT_TRUE(logged()) << log().join('\n').toStdString();
    } else {
        EXPECT_EQ(field("N_CR.xml", "invoiceNumber"), next);
        EXPECT_EQ(field("N_CR.xml", "invoiceIssueDate"), "2027-03-04");
        EXPECT_FALSE(logged());
    }
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// The number splits at the first slash, and the rest must be unsigned decimal digits whose
// successor fits six digits: ABC/41 gives ABC/000042, ABC/099999 gives ABC/100000, ABC/999999 is
// left as it was, and A/B/000001 is left because B/000001 is not decimal.
INSTANTIATE_TEST_SUITE_P(
    Reset, Numbers,
    ::testing::Values(
        NumberCase{"PrefixWithDashAndDigit", invoice("SZ-7/000041"), "SZ-7/000042"},
        NumberCase{"CarryIntoTheTens", invoice("2021/000009"), "2021/000010"},
        NumberCase{"CarryIntoTheSixthDigit", invoice("ABC/099999"), "ABC/100000"},
        NumberCase{"ShortNumberPaddedToSix", invoice("ABC/41"), "ABC/000042"},
        NumberCase{"OnlyTheFirstSlashSplits", invoice("A/B/000001"), ""},
        NumberCase{"NoSixDigitSuccessor", invoice("ABC/999999"), ""}, NumberCase{"NoSlash", invoice("ABC000123"), ""},
        NumberCase{"NothingAfterTheSlash", invoice("ABC/"), ""}, NumberCase{"NotDecimal", invoice("ABC/0001A3"), ""},
        NumberCase{"Signed", invoice("ABC/-00012"), ""},
        NumberCase{"NoInvoiceNumber", "<InvoiceData><invoiceIssueDate>2021-02-12</invoiceIssueDate></InvoiceData>", ""},
        NumberCase{"InvoiceNumberNotAChildOfTheRoot",
                   "<InvoiceData><x><invoiceNumber>ABC/000001</invoiceNumber></x></InvoiceData>", ""},
        NumberCase{"NotXml", "ez nem XML <invoiceNumber>ABC/000001", ""}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// With an empty work folder the reset stops at the box and a single beep: both queue rows, the
// marked one too, and the waiting inbox invoice stay as they were, not renumbered.
TEST_F(Reset, AnEmptyWorkFolderOnlyShowsTheBox)
{
    env.writeFile("mappa1/W_CR.xml", invoice("ABC/000200"));
    queueRow("A_CR.xml");
    queueRow("B_CR.xml", QString::fromUtf8("TÖRÖL"));
    reset();

    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text, "Nincs adat visszaírni!");
    EXPECT_EQ(sys.boxes[0].title, "HIBA!");
    EXPECT_EQ(sys.boxes[0].style, platform::Msg::OkOnly | platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(queue("szamla_nev"), (QStringList{"A_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(env.readFile("mappa1/W_CR.xml"), invoice("ABC/000200"));
}

TEST_F(Reset, AFileWhoseCopyFailsStaysInTheWorkFolderAndIsLogged)
{
    env.writeFile("mappa2/A_CR.xml", invoice("ABC/000123"));
    env.writeFile("mappa2/B_CR.xml", invoice("ABC/000124"));
    const QString blocked = env.path("mappa1/B_CR.xml");
    // Fails only the copy aimed at B's inbox path; its message must reappear in parentheses at the
    // end of the logged line.
    platform::setCopyFailureForTests(
        [blocked](const QString&, const QString& to) { return to == blocked ? QString("lemez megtelt") : QString(); });
    reset();

    // B stays in the work folder with its old number while A is still moved and renumbered, so one
    // failed copy does not stop the others.
    EXPECT_EQ(files("mappa2"), QStringList{"B_CR.xml"});
    EXPECT_EQ(env.readFile("mappa2/B_CR.xml"), invoice("ABC/000124"));
    EXPECT_EQ(invoicesIn("mappa1"), QStringList{"A_CR.xml"});
    EXPECT_EQ(field("A_CR.xml", "invoiceNumber"), "ABC/000124");
    EXPECT_EQ(ui().Text2->text(), "1");
    EXPECT_EQ(ui().Text1->text(), "1");
    EXPECT_TRUE(log().contains(QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") +
                               env.path("mappa2/B_CR.xml") + " -> " + blocked + " (lemez megtelt)"));
}

TEST_F(Reset, AnInvoiceThatCannotBeWrittenBackIsLeftAsItWasAndLogged)
{
    env.writeFile("mappa2/A_CR.xml", invoice("ABC/000123"));
    env.writeFile("mappa1/W_CR.xml", invoice("ABC/000200"));
    const QString work = env.path("mappa2/");
    const QString waiting = env.path("mappa1/W_CR.xml");
    // Only the rewrite of the waiting invoice fails, not the move of A.
    platform::setCopyFailureForTests([=](const QString& from, const QString& to) {
        // The rewrite of W and the move of A are told apart by source: A's copy starts in the work
        // folder, so only a copy into W's path from elsewhere fails.
        return to == waiting && !from.startsWith(work) ? QString("írásvédett") : QString();
    });
    reset();

    // W keeps its original bytes, and the failure is logged with its path and message.
    EXPECT_EQ(env.readFile("mappa1/W_CR.xml"), invoice("ABC/000200"));
    EXPECT_EQ(field("A_CR.xml", "invoiceNumber"), "ABC/000124");
    bool logged = false;
    for (const QString& line : log())
        logged = logged || (line.contains(waiting) && line.contains(QString::fromUtf8("írásvédett")));
    EXPECT_TRUE(logged) << log().join('\n').toStdString();
}

} // namespace
