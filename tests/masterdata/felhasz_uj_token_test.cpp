/*
 * Drives the taxpayers window's credential test against a test authority and checks what the
 * operator sees, what the log records and how many token requests go out. The fixture opens the
 * window from the main window, switches to its edit tab and makes sure the first stored taxpayer
 * is shown. Each test then presses either the looping test button (SSCommand4) or the
 * single-attempt button (Command1). It then reads the fake system's message boxes, beeps and
 * sleeps, the log lines and the status and token boxes (Text21, Text22). Replies scripted per
 * operation are served to the first attempts; later attempts get the authority's own judgement of
 * the stored data.
 */
#include "masterdata_fixture.h"
#include "support/testauthority.h"

#include "masterdata/felhasz_uj.h"

#include <QLineEdit>
#include <QSet>
#include <QTabBar>

namespace {

using masterdatatest::boxTexts;
using masterdatatest::MasterDataWithAuthority;
using testauthority::Operation;
using testauthority::Reply;

// A run of the looping test logs a blank line and kStart before its first attempt, and kEnd then a
// blank line after its last; every expected log below is built between these four lines.
const QString kStart = QStringLiteral("TESZT token kérés indul-----------");
const QString kEnd = QStringLiteral("TESZT token kérés leáll-----------");
const QString kOkBox = QStringLiteral("TOKEN OK! Adatok tokenhez rendben!");
const QString kNoTokenBox = QStringLiteral("Nem lehet tokent kérni!");
const QString kFailBox = QStringLiteral("TOKEN HIBA! Adatok tokenhez hibásak! Nem lehet elérni a NAV szervert!");

// The log lines of one attempt up to the answer's status.
const QStringList kAttemptStart = {"TESZT token kérés összeállít      XXX", "TESZT token kérés összeállít Ok",
                                   "TESZT token http hívás win"};
// Logged once an answer with a readable status has arrived. A failed attempt that got such an
// answer adds its content line after these, while one refused by status logs only the status line
// in their place.
const QStringList kAnswered = {"Tokenkérés http win OK", "Névtér jelzők", "Névtér jelzők OK"};

// The edit tab of the taxpayers window showing a taxpayer whose data the
// test authority knows.
class CredentialTest : public MasterDataWithAuthority {
protected:
    // Runs the base setup first so the database and authority exist, then opens the taxpayers
    // window with b11_Click and moves to tab index 1, the edit tab. The assertion stops a test
    // early if the shown row is not ceg1, because every test here depends on the authority knowing
    // ceg1's data.
    void SetUp() override
    {
        MasterDataWithAuthority::SetUp();
        Module1::fo00().b11_Click();
        window().ui().TabStrip1->setCurrentIndex(1);
        ASSERT_EQ(window().ui().Text16->text(), QStringLiteral("ceg1"));
    }

    static felhasz_uj& window() { return Module1::felhasz_uj(); }

    // The full log of one attempt that got a token: three start lines, three answer lines, the
    // token-writing line and the end line, eight in all. With kEnd and the closing blank this
    // makes the ten lines that TokenAtTheFifthAttemptGivesOnlyTheOkBox compares at the end of its
    // log.
    QStringList successfulAttempt() const
    {
        return kAttemptStart + kAnswered +
               QStringList({"Token adatok kiírása", "TESZT token kérés összeállít vége XXX"});
    }
};

TEST_F(CredentialTest, AcceptedDataGetATokenAtTheFirstAttempt)
{
    // The test takes the stored row, not what is typed and not yet written.
    window().ui().Text14->setText(QStringLiteral("gepelt, nem mentett"));
    window().SSCommand4_Click();

    // Exactly one request, and a served one, shows that the unsaved text in Text14 did not reach
    // the request.
    ASSERT_EQ(authority.requestCount(Operation::TokenExchange), 1);
    EXPECT_TRUE(authority.requests(Operation::TokenExchange)[0].served);
    EXPECT_EQ(boxTexts(sys), QStringList({kOkBox}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("FIGYELEM!"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Exclamation);
    EXPECT_EQ(sys.beeps, 0);
    // Trace: blank, kStart, the eight lines of the successful attempt, kEnd, blank, twelve lines
    // in all, with no retry in between.
    EXPECT_EQ(logTexts(), QStringList({" ", kStart}) + successfulAttempt() + QStringList({kEnd, " "}));
    // Text21 keeps the HTTP status of the last attempt, and Text22 the encoded token exactly as
    // the authority issued it.
    EXPECT_EQ(window().ui().Text21->text(), QStringLiteral("200"));
    ASSERT_EQ(authority.tokens().size(), 1);
    EXPECT_EQ(window().ui().Text22->text(), authority.tokens()[0].encoded);
    // One pause follows the attempt.
    EXPECT_EQ(sys.sleeps, QList<int>({1000}));
}

// One way of failing all five attempts; name only labels the generated test, and attemptEnd is
// what each attempt logs after kAttemptStart.
struct FailureCase {
    const char* name;
    // Scripted for each attempt; none: the authority judges the wrong password itself.
    std::optional<Reply> reply;
    QStringList attemptEnd;
};

// Lets GoogleTest print a case by its name instead of as raw bytes in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CredentialFailure : public CredentialTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CredentialFailure, WrongPasswordMakesFiveAttemptsAndBothFailureBoxes)
{
    // Every row gets the wrong password, so the authority refuses whatever is sent. A scripted
    // reply is queued five times so that each attempt receives it rather than the authority's own
    // verdict.
    env.exec("UPDATE felhasznalok SET t_jelszo = 'rossz jelszo'");
    const FailureCase& c = GetParam();
    if (c.reply)
        for (int i = 0; i < 5; ++i)
            authority.script(Operation::TokenExchange, *c.reply);
    window().SSCommand4_Click();

    const QList<testauthority::ReceivedRequest> requests = authority.requests(Operation::TokenExchange);
    ASSERT_EQ(requests.size(), 5);
    // Gathering the ids into a set removes repeats, so a size of five means no retry reused an
    // earlier request id.
    QSet<QString> ids;
    for (const auto& r : requests)
        ids.insert(r.requestId);
    EXPECT_EQ(ids.size(), 5) << "every attempt is a new request";
    // After the fifth failure two boxes follow in this order, both with the error title and
    // critical icon checked below.
    EXPECT_EQ(boxTexts(sys), QStringList({kNoTokenBox, kFailBox}));
    for (const auto& box : sys.boxes) {
        EXPECT_EQ(box.title, QStringLiteral("HIBA!"));
        EXPECT_EQ(box.icon(), platform::Msg::Critical);
    }
    // Expected log: the two opening lines, the attempt lines five times, then the two closing
    // lines. For ErrorAnsweredWithStatus200 each attempt logs 3 + 4 = 7 lines, giving 2 + 35 + 2 =
    // 39.
    QStringList expected = {" ", kStart};
    for (int i = 0; i < 5; ++i)
        expected += kAttemptStart + c.attemptEnd;
    expected += QStringList({kEnd, " "});
    EXPECT_EQ(logTexts(), expected);
    // A 1000 ms pause follows each attempt, the last one included, so five failures give five
    // pauses.
    EXPECT_EQ(sys.sleeps, QList<int>({1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(window().ui().Text21->text(), QString());
    EXPECT_EQ(window().ui().Text22->text(), QString());
}

// The lambda turns each case's name into the test name suffix, so results read as
// CredentialFailure/…/RefusedWithStatus401.
INSTANTIATE_TEST_SUITE_P(
    Masterdata, CredentialFailure,
    ::testing::Values(
        // The answer the attempt is written for: status 200 with funcCode ERROR.
        FailureCase{"ErrorAnsweredWithStatus200",
                    Reply::funcError("INVALID_SECURITY_USER", "Helytelen authentikációs adatok!", 200),
                    kAnswered + QStringList({"Content:ERROR"})},
        // The authority's own refusal comes with status 401.
        FailureCase{"RefusedWithStatus401", std::nullopt, {"Státusz:401"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(CredentialTest, TokenAtTheFifthAttemptGivesOnlyTheOkBox)
{
    // Four failures of different kinds, one per scripted reply: status 500, funcCode ERROR at
    // status 200, a reset transport and an unreadable body. The fifth attempt has nothing
    // scripted, so the authority answers it with a token. The fifth attempt therefore still
    // counts, and success there shows only the OK box.
    authority.script(Operation::TokenExchange, Reply::status(500));
    authority.script(Operation::TokenExchange, Reply::funcError("OPERATION_FAILED", "Hiba", 200));
    authority.script(Operation::TokenExchange, Reply::reset());
    authority.script(Operation::TokenExchange, Reply::malformed());
    window().SSCommand4_Click();

    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 5);
    EXPECT_EQ(boxTexts(sys), QStringList({kOkBox}));
    EXPECT_FALSE(window().ui().Text22->text().isEmpty());
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Státusz:500")));
    EXPECT_TRUE(log.contains(QStringLiteral("Content:ERROR")));
    // A failed transport logs status 0 and its reason on a line of its own.
    const int reset = static_cast<int>(log.indexOf(QStringLiteral("Státusz:0")));
    ASSERT_GE(reset, 0);
    EXPECT_FALSE(log.value(reset + 1).isEmpty());
    EXPECT_NE(log.value(reset + 1), kAttemptStart[0]);
    // An answer that cannot be read has no funcCode.
    EXPECT_TRUE(log.contains(QStringLiteral("Content:")));
    // The last ten lines are the eight of a successful attempt plus kEnd and the blank, so the run
    // ends right after the fifth attempt.
    EXPECT_EQ(log.mid(log.size() - 10), successfulAttempt() + QStringList({kEnd, " "}));
    EXPECT_EQ(sys.sleeps.size(), 5);
}

// With an empty software name the run stops after the two opening log lines: no request, no pause,
// one beep and a critical box with only an OK button.
TEST_F(CredentialTest, MissingSoftwareNameStopsBeforeAnyRequest)
{
    env.exec("UPDATE sw_torzs SET neve = ''");
    window().SSCommand4_Click();
    EXPECT_EQ(authority.requestCount(Operation::TokenExchange), 0);
    ASSERT_EQ(boxTexts(sys), QStringList({"Szoftver adatok törzsadatban szükségesek! Mehet tovább?"}));
    EXPECT_EQ(sys.boxes[0].title, QStringLiteral("HIBA!)"));
    EXPECT_EQ(sys.boxes[0].icon(), platform::Msg::Critical);
    EXPECT_EQ(sys.boxes[0].buttons(), platform::Msg::OkOnly);
    EXPECT_EQ(sys.beeps, 1);
    EXPECT_EQ(logTexts(), QStringList({" ", kStart}));
    EXPECT_TRUE(sys.sleeps.isEmpty());
}

// Command1 makes one attempt with no retry, box or pause. The first press gets the scripted
// refusal and leaves Text21 empty. The second gets a token, and the shared Module1::RequestId then
// holds the second request's id, which shows each press builds a new request.
TEST_F(CredentialTest, OneAttemptAloneLeavesItsResultInTheHiddenBoxes)
{
    authority.script(Operation::TokenExchange, Reply::funcError("INVALID_SECURITY_USER", "x", 200));
    window().Command1_Click();
    EXPECT_EQ(window().ui().Text21->text(), QString());
    EXPECT_TRUE(sys.boxes.isEmpty());
    window().Command1_Click();
    EXPECT_EQ(window().ui().Text21->text(), QStringLiteral("200"));
    EXPECT_EQ(window().ui().Text22->text(), authority.tokens().value(0).encoded);
    EXPECT_EQ(Module1::RequestId, authority.requests(Operation::TokenExchange).value(1).requestId);
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_TRUE(sys.sleeps.isEmpty());
}

} // namespace
