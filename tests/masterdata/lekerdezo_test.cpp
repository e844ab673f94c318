/*
 * Exercises the invoice-number lookup window against the test authority: opening and closing it,
 * picking a taxpayer, and the check that queries one number and reports whether the authority
 * knows it. The fixture registers a second taxpayer, o'brien, with its own service address, then
 * opens the window from the main window. check() fills the picker and the number box and presses
 * the check button. Tests then read the authority's received requests, the fake system's boxes,
 * beeps, events and sleeps, the log and the hidden result box Text3. A check makes up to eight
 * attempts, pausing 1000 ms after each, and gives up with one box when none yields a readable
 * truth value.
 */
#include "masterdata_fixture.h"
#include "support/testauthority.h"

#include "masterdata/lekerdezo.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using masterdatatest::boxTexts;
using masterdatatest::MasterDataWithAuthority;
using testauthority::Operation;
using testauthority::Reply;

// A run that reaches the service logs a blank, kStart, its attempts, kEnd and a blank. Runs
// refused before any request log none of these lines.
const QString kStart = QStringLiteral("Kérés összeállít  indul    XXX");
const QString kEnd = QStringLiteral("Kérés vége  leáll   XXX");
const QString kKnown = QStringLiteral("OK! Létezik!");
const QString kUnknown = QStringLiteral("NAV szerveren NEM létezik!!!");
const QString kGiveUp = QStringLiteral("Nem lehet lekérdezni számlaszámot!");
// kAttempt is logged by every attempt before its answer, and kAnswered once an answer with a
// readable status and namespaces arrives.
const QStringList kAttempt = {"Kérés összeállít Ok", "http hívás win"};
const QStringList kAnswered = {"Kérés http win OK", "Névtér jelzők", "Névtér jelzők OK"};

// An OK answer of the lookup as the service words it, with the result text given (none: no such element).
QByteArray okAnswer(const std::optional<QString>& result)
{
    // The header and funcCode OK are fixed; only the result element varies. This lets the
    // parametrised test feed the reader texts the authority itself would never answer.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<ns2:QueryInvoiceCheckResponse xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" "
                     "xmlns:ns2=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
                     "<header><requestId>RID000000000001</requestId><timestamp>2026-12-12T09:00:00.000Z</timestamp>"
                     "<requestVersion>3.0</requestVersion><headerVersion>1.0</headerVersion></header>"
                     "<result><funcCode>OK</funcCode></result>";
    // With no value the element is left out entirely, which is what separates the Missing case
    // from the Empty one.
    if (result)
        xml += "<ns2:invoiceCheckResult>" + result->toUtf8() + "</ns2:invoiceCheckResult>";
    return xml + "</ns2:QueryInvoiceCheckResponse>";
}

class InvoiceLookup : public MasterDataWithAuthority {
protected:
    void SetUp() override
    {
        MasterDataWithAuthority::SetUp();
        // The apostrophe in the short name must pass through the picker and the lookup by name.
        // The distinct address lets the picker test tell the two rows apart.
        testauthority::registerTaxpayer(env, QStringLiteral("o'brien"), testauthority::defaultUser(),
                                        QStringLiteral("http://127.0.0.1:9/obrien/"));
        Module1::fo00().c12_Click();
    }

    static lekerdezo& window() { return Module1::lekerdezo(); }

    // Picks the taxpayer and types the number, then runs the check.
    void check(const QString& shortName, const QString& number)
    {
        // Only the picker's text is set, with no DBCombo1_Click, so the check button has to work
        // out the taxpayer from that text itself.
        window().ui().DBCombo1->setText(shortName);
        window().ui().Text2->setText(number);
        window().SSCommand2_Click();
    }

    QString taxNumber() const { return testauthority::defaultUser().taxNumber; }
};

TEST_F(InvoiceLookup, OpensDisablingTheMainWindowUntilClosedEitherWay)
{
    lekerdezo& w = window();
    lekerdezoUi& u = w.ui();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.Caption(), QStringLiteral("Form1"));
    EXPECT_FALSE(Module1::fo00().Enabled());
    EXPECT_EQ(u.SSPanel1->text(), QStringLiteral("LEKÉRDEZÉSEK NAVTÓL"));
    EXPECT_EQ(u.Label1->text(), QStringLiteral("Számlaszám:"));
    EXPECT_EQ(u.Text2->toolTip(), QStringLiteral("Számlaszám rövid."));
    EXPECT_EQ(u.SSCommand2->text(), QStringLiteral("Mehet az ellenőrzés"));
    // The result box and Command1 exist but are not shown; tests read Text3 directly.
    EXPECT_FALSE(platform::isShown(u.Text3));
    EXPECT_FALSE(platform::isShown(u.Command1));
    // The picker lists the short names in the table's own order.
    ASSERT_EQ(u.DBCombo1->count(), 2);
    // Two rows: ceg1 from the base fixture and o'brien from SetUp, listed in the table's own
    // order.
    EXPECT_EQ(u.DBCombo1->itemText(0), QStringLiteral("ceg1"));
    EXPECT_EQ(u.DBCombo1->itemText(1), QStringLiteral("o'brien"));

    // Both ways out, the close button and closing the widget, unload the window and re-enable the
    // main window. Reopening in between shows that c12_Click disables it again each time.
    w.SSCommand1_Click();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
    Module1::fo00().c12_Click();
    EXPECT_FALSE(Module1::fo00().Enabled());
    w.widget()->close();
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_TRUE(Module1::fo00().Enabled());
}

TEST_F(InvoiceLookup, PickingATaxpayerShowsItsServiceAddress)
{
    lekerdezoUi& u = window().ui();
    u.DBCombo1->setText(QStringLiteral("o'brien"));
    window().DBCombo1_Click();
    // DBCombo1_Click copies the picked row's service address into Text1. An empty pick then raises
    // no box and leaves the server address shown.
    EXPECT_EQ(u.Text1->text(), QStringLiteral("http://127.0.0.1:9/obrien/"));
    u.DBCombo1->setText(QStringLiteral("ceg1"));
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text1->text(), authority.navServer());
    u.DBCombo1->setText(QString());
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text1->text(), authority.navServer());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(InvoiceLookup, KnownNumberIsReportedAfterOneRequest)
{
    // The number is registered under the default user's tax number, which is ceg1's, so the
    // authority answers true.
    authority.addKnownInvoice(taxNumber(), QStringLiteral("SZ-2026/001"));
    // The request goes to the address of the picked taxpayer, whatever Text1 shows.
    window().ui().Text1->setText(QStringLiteral("http://127.0.0.1:9/mashova/"));
    check(QStringLiteral("ceg1"), QStringLiteral("SZ-2026/001"));

    const auto requests = authority.requests(Operation::QueryInvoiceCheck);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].served);
    EXPECT_EQ(requests[0].invoiceNumber, QStringLiteral("SZ-2026/001"));
    EXPECT_EQ(requests[0].invoiceDirection, QStringLiteral("OUTBOUND"));
    // The schema is judged only when the authority could check it, and a rejection prints its
    // error.
    if (requests[0].schema.checked) {
        EXPECT_TRUE(requests[0].schema.valid) << requests[0].schema.error.toStdString();
    }
    EXPECT_EQ(boxTexts(sys), QStringList({kKnown}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("FIGYELEM!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Exclamation);
    EXPECT_EQ(sys.beeps, 0);
    // Text3 receives the result text exactly as answered.
    EXPECT_EQ(window().ui().Text3->text(), QStringLiteral("true"));
    // Trace: blank, kStart, two attempt lines, three answer lines, the reading line, kEnd and a
    // blank, nine lines from one attempt.
    EXPECT_EQ(logTexts(),
              QStringList({" ", kStart}) + kAttempt + kAnswered + QStringList({"Adatok kiolvasása", kEnd, " "}));
    // The pause follows the one attempt as well.
    EXPECT_EQ(sys.sleeps, QList<int>({1000}));
}

TEST_F(InvoiceLookup, UnknownNumberBeepsAndEndsTheCheck)
{
    check(QStringLiteral("ceg1"), QStringLiteral("SZ-ISMERETLEN"));
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 1);
    ASSERT_EQ(boxTexts(sys), QStringList({kUnknown}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("FIGYELEM!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    // Two events are recorded and the first is the beep, so the beep comes before the box.
    ASSERT_EQ(sys.events.size(), 2);
    EXPECT_EQ(sys.events[0].kind, platform::FakeServices::Event::Beep);
    EXPECT_EQ(window().ui().Text3->text(), QStringLiteral("false"));
}

TEST_F(InvoiceLookup, EightFailedAttemptsGiveUp)
{
    // Eight scripted errors fail every attempt, so the count of eight requests is the limit
    // itself. Only the give-up box follows, without a beep.
    for (int i = 0; i < 8; ++i)
        authority.script(Operation::QueryInvoiceCheck, Reply::funcError("OPERATION_FAILED", "Hiba", 200));
    check(QStringLiteral("ceg1"), QStringLiteral("SZ-1"));

    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 8);
    EXPECT_EQ(boxTexts(sys), QStringList({kGiveUp}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 0);
    QStringList expected = {" ", kStart};
    for (int i = 0; i < 8; ++i)
        expected += kAttempt + kAnswered + QStringList({"Content:ERROR"});
    EXPECT_EQ(logTexts(), expected + QStringList({kEnd, " "}));
    EXPECT_EQ(sys.sleeps, QList<int>(8, 1000));
}

TEST_F(InvoiceLookup, AnswerAtTheEighthAttemptGivesOnlyItsResult)
{
    authority.addKnownInvoice(taxNumber(), QStringLiteral("SZ-8"));
    // Four 500s, one reset and two errors make seven failures. The eighth attempt falls to the
    // authority, which knows SZ-8, so the last allowed attempt still reports the number as known.
    for (int i = 0; i < 4; ++i)
        authority.script(Operation::QueryInvoiceCheck, Reply::status(500));
    authority.script(Operation::QueryInvoiceCheck, Reply::reset());
    for (int i = 0; i < 2; ++i)
        authority.script(Operation::QueryInvoiceCheck, Reply::funcError("OPERATION_FAILED", "Hiba", 200));
    check(QStringLiteral("ceg1"), QStringLiteral("SZ-8"));

    const auto requests = authority.requests(Operation::QueryInvoiceCheck);
    ASSERT_EQ(requests.size(), 8);
    EXPECT_NE(requests[0].requestId, requests[7].requestId);
    EXPECT_EQ(boxTexts(sys), QStringList({kKnown}));
    const QStringList log = logTexts();
    EXPECT_EQ(log.count(QStringLiteral("Státusz:500")), 4);
    EXPECT_EQ(log.count(QStringLiteral("Státusz:0")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Content:ERROR")), 2);
    // The run ends with the reading line of the eighth attempt, kEnd and the blank.
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"Adatok kiolvasása", kEnd, " "}));
}

TEST_F(InvoiceLookup, EmptyNumberIsRefusedWithoutRequestOrLogLine)
{
    check(QStringLiteral("ceg1"), QString());
    EXPECT_EQ(boxTexts(sys), QStringList({"Nincs számlaszám!"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 0);
    // No log line at all, not even kStart: the empty number is refused before the run starts
    // logging.
    EXPECT_TRUE(env.logLines().isEmpty());
}

// Opened and pressed at once: nothing picked, nothing typed. The missing
// number is what the operator is told, as with a taxpayer picked.
TEST_F(InvoiceLookup, EmptyNumberIsReportedAlsoWithNothingPicked)
{
    // With neither a taxpayer nor a number, the number message wins. With an empty picker the
    // number is therefore checked first.
    check(QString(), QString());
    EXPECT_EQ(boxTexts(sys), QStringList({"Nincs számlaszám!"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 0);
    EXPECT_TRUE(env.logLines().isEmpty());
}

TEST_F(InvoiceLookup, BlanksAreSentAsTyped)
{
    authority.script(Operation::QueryInvoiceCheck, Reply::checkResult(false));
    // The authority is scripted to answer false, so one attempt ends the run. The three blanks
    // must reach the request body untrimmed.
    check(QStringLiteral("ceg1"), QStringLiteral("   "));
    const auto requests = authority.requests(Operation::QueryInvoiceCheck);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].invoiceNumber, QStringLiteral("   "));
    EXPECT_TRUE(requests[0].body.contains("<invoiceNumber>   </invoiceNumber>")) << requests[0].body.toStdString();
}

TEST_F(InvoiceLookup, NoPickedTaxpayerIsRefusedWithoutRequest)
{
    // Even with a taxpayer loaded earlier, the lookup does not guess which one is meant.
    Module1::LoadSettings(QStringLiteral("ceg1"));
    // LoadSettings makes ceg1 the loaded taxpayer. The refusal shows that the check takes only the
    // picker's text, and refuses before logging or sending anything.
    check(QString(), QStringLiteral("SZ-1"));
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_TRUE(sys.boxes[0].text.contains(QStringLiteral("feladó"))) << sys.boxes[0].text.toStdString();
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 0);
    EXPECT_TRUE(env.logLines().isEmpty());
}

// A short name typed into the picker that no taxpayer has: pressed by the
// operator, the box and the log name it in the program's words.
TEST_F(InvoiceLookup, UnknownTaxpayerIsToldByNameWithoutRequest)
{
    // Runs once with a number and once without. Boxes and beeps are cleared each round so every
    // round counts only its own. An unknown typed name wins even over an empty number, unlike the
    // empty picker above.
    for (const QString& number : {QStringLiteral("SZ-1"), QString()}) {
        SCOPED_TRACE(number.toStdString());
        sys.boxes.clear();
        sys.beeps = 0;
        window().ui().DBCombo1->setText(QStringLiteral("ceg9"));
        window().ui().Text2->setText(number);
        // click() goes through the button's signal, as the operator's press does, not through the
        // slot called directly.
        window().ui().SSCommand2->click();
        EXPECT_EQ(boxTexts(sys), QStringList({"Nincs ilyen feladó: ceg9!"}));
        ASSERT_EQ(sys.boxes.size(), 1);
        EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!"));
        EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
        EXPECT_EQ(sys.beeps, 1);
        EXPECT_TRUE(logTexts().contains(QStringLiteral("Nincs ilyen feladó: ceg9!")));
        EXPECT_FALSE(logTexts().contains(kStart));
    }
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), 0);
}

// The result text to put into the answer (none leaves the element out), the boxes expected and the
// number of requests expected.
struct ResultCase {
    const char* name;
    std::optional<QString> result;
    QStringList boxes;
    int requests;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class LookupResultText : public InvoiceLookup, public ::testing::WithParamInterface<ResultCase> {};

// The result is a truth value in any letter case; anything else answers nothing.
TEST_P(LookupResultText, IsReadAsATruthValueOrCountsAsAFailedAttempt)
{
    const ResultCase& c = GetParam();
    // All eight attempts get the same answer. A truth value ends the run after one request, while
    // anything else uses all eight.
    for (int i = 0; i < 8; ++i)
        authority.script(Operation::QueryInvoiceCheck, Reply::status(200, okAnswer(c.result), "application/xml"));
    check(QStringLiteral("ceg1"), QStringLiteral("SZ-1"));
    EXPECT_EQ(authority.requestCount(Operation::QueryInvoiceCheck), c.requests);
    EXPECT_EQ(boxTexts(sys), c.boxes);
    // Text3 holds the text as answered only when it was read, so "False" stays "False". After
    // giving up it stays empty.
    EXPECT_EQ(window().ui().Text3->text(), c.requests == 1 ? c.result.value_or(QString()) : QString());
    // The reading line is logged by each attempt that reached reading, including those whose text
    // was no truth value, so Missing logs it eight times.
    EXPECT_EQ(logTexts().count(QStringLiteral("Adatok kiolvasása")), c.requests);
}

// "talán" is neither true nor false in any case, so it counts as a failed attempt like a missing
// or empty result.
INSTANTIATE_TEST_SUITE_P(Masterdata, LookupResultText,
                         ::testing::Values(ResultCase{"UpperCaseTrue", QStringLiteral("TRUE"), {kKnown}, 1},
                                           ResultCase{"MixedCaseFalse", QStringLiteral("False"), {kUnknown}, 1},
                                           ResultCase{"Missing", std::nullopt, {kGiveUp}, 8},
                                           ResultCase{"Empty", QStringLiteral(""), {kGiveUp}, 8},
                                           ResultCase{"NotATruthValue", QStringLiteral("talán"), {kGiveUp}, 8}),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

} // namespace
