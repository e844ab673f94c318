/*
 * Tests Module1's request helpers: hashing two joined texts into 128 upper-case hex digits,
 * decrypting a token with a key, turning local time into UTC with the bias the fake services
 * report, drawing request identifiers, and six-character zero padding. Each test builds a TempRoot
 * so that Module1's calls reach fake platform services, whose bias, clock and message-box answers
 * the test sets and later inspects. Identifiers are checked against expectedId, a separate
 * implementation of the drawing rule that runs on its own std::mt19937 seeded the same way.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "common/requestid.h"

#include <QRegularExpression>

#include <cmath>
#include <random>

namespace {

TEST(RequestProcs, Sha3HexUpperHashesTheJoinedTexts)
{
    // The two arguments are joined before hashing, so only their concatenation matters, not the
    // point where it is split.
    const QString abc = Module1::Sha3HexUpper("a", "bc");
    EXPECT_EQ(abc, "B751850B1A57168A5693CD924B6B096E08F621827444F70D884F5D0240D2712E"
                   "10E116E9192AF3C91A7EC57647E3934057340B4CF408D5A56592F8274EEC53F0");
    EXPECT_EQ(Module1::Sha3HexUpper("", "abc"), abc);
    EXPECT_EQ(Module1::Sha3HexUpper("abc", ""), abc);
    EXPECT_NE(Module1::Sha3HexUpper("bc", "a"), abc) << "a comes first";
    // A non-ASCII input still gives 128 hex digits, which is 64 bytes of digest.
    EXPECT_EQ(Module1::Sha3HexUpper(QString::fromUtf8("ő"), "").size(), 128);
}

TEST(RequestProcs, AesDecryptTokenGivesThePlainToken)
{
    EXPECT_EQ(Module1::AesDecryptToken(
                  "mVp9AH5oc0uqGD6HyjtGYaiAHXJrMOHKhhv2rnMcjYl0BdONymcdCo834Bv1WNC8fPNl3ML6ZNWD0ei7J9z8Sw==",
                  "TESTKEY-2P0Z-16B"),
              "b1aca173-d9e8-4561-9237-0511eed99eaa2P0ZHLXBRI2U");
    // An empty cipher text or an empty key gives an empty result rather than an error.
    EXPECT_EQ(Module1::AesDecryptToken("", "TESTKEY-2P0Z-16B"), "");
    EXPECT_EQ(Module1::AesDecryptToken("mVp9AH5oc0uqGD6HyjtGYQ==", ""), "") << "no key";
}

TEST(RequestProcs, LocalToUtcAddsTheBias)
{
    struct Case {
        const char* name;
        QDateTime local;
        int bias;
        QDateTime utc;
    };
    // Each case expects utc = local + bias minutes. 10:00 with -60 gives 09:00; 01:30:15 with -120
    // goes back across midnight to 23:30:15 the day before; 23:30 with +90 goes forward to 01:00.
    const Case cases[] = {
        {"no bias", QDateTime(QDate(2026, 6, 1), QTime(10, 0)), 0, QDateTime(QDate(2026, 6, 1), QTime(10, 0))},
        {"winter", QDateTime(QDate(2026, 1, 5), QTime(10, 0)), -60, QDateTime(QDate(2026, 1, 5), QTime(9, 0))},
        {"summer, across midnight and the year", QDateTime(QDate(2027, 1, 1), QTime(1, 30, 15)), -120,
         QDateTime(QDate(2026, 12, 31), QTime(23, 30, 15))},
        {"west of UTC, forward across midnight", QDateTime(QDate(2026, 2, 28), QTime(23, 30)), 90,
         QDateTime(QDate(2026, 3, 1), QTime(1, 0))},
    };
    for (const Case& c : cases) {
        // A fresh root for each case, so that one case's bias and boxes cannot leak into the next.
        testenv::TempRoot env(false);
        env.services().setBias(c.bias);
        const QDateTime utc = Module1::LocalToUtc(c.local);
        EXPECT_EQ(utc.date(), c.utc.date()) << c.name;
        EXPECT_EQ(utc.time(), c.utc.time()) << c.name;
        // A successful conversion shows no message box.
        EXPECT_TRUE(env.services().boxes.isEmpty()) << c.name;
    }
}

TEST(RequestProcs, LocalToUtcFailureShowsTheBoxAndGivesTheZeroDate)
{
    testenv::TempRoot env(false);
    // The bias lookup fails with this system text, which the box must show behind an "Error: "
    // prefix.
    env.services().failBias("The system cannot find the file specified.");
    env.services().queueAnswer(platform::Msg::AnswerCancel);
    const QDateTime utc = Module1::LocalToUtc(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
    // On failure the result is the zero date at midnight, not the input time.
    EXPECT_EQ(utc.date(), QDate(1899, 12, 30));
    EXPECT_EQ(utc.time(), QTime(0, 0, 0));
    ASSERT_EQ(env.services().boxes.size(), 1);
    const auto& box = env.services().boxes.first();
    EXPECT_EQ(box.text.toStdString(), "Error: The system cannot find the file specified.");
    EXPECT_EQ(box.buttons(), platform::Msg::OkCancel);
    EXPECT_EQ(box.icon(), 0);
    EXPECT_EQ(box.title.toStdString(), "Error Getting UTC Time");
}

// The drawing rule worked independently: a digit is (floor(10r) + s + 2) mod 10 and a
// letter the character at (floor(10r) + s + 2) mod 38 of the letter block.
QString expectedId(std::mt19937& engine, int second)
{
    const QString block = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVZABCDEFGHIJKLXZS");
    auto offset = [&] {
        // engine() >> 8 keeps 24 bits, and dividing by 2^24 gives r in [0, 1). Because 24 bits fit
        // a float exactly, the float step never rounds r up to 1.
        const double r = static_cast<double>(static_cast<float>(engine() >> 8) / 16777216.0f);
        // Example: r = 0.37 at second 59 gives 3 + 59 + 2 = 64, which yields digit 4 and letter
        // block[64 % 38] = block[26], a D.
        return static_cast<int>(std::floor(10 * r)) + second + 2;
    };
    QString digits;
    for (int i = 0; i < 12; ++i)
        digits += QChar(u'0' + offset() % 10);
    QString letters;
    // The letters are drawn after all twelve digits but placed in front of them, so the draw order
    // and the text order differ.
    for (int i = 0; i < 3; ++i)
        letters += block.at(offset() % 38);
    return letters + digits;
}

TEST(RequestProcs, RequestIdsFollowTheDrawingRuleAndTheSeed)
{
    testenv::TempRoot env(false);
    // The block holds only A to V, X, Z and S, so every identifier the rule draws fits this
    // pattern.
    const QRegularExpression shape(QStringLiteral("^[A-VXZ]{3}[0-9]{12}$"));
    const std::uint32_t seed = 20261212;
    // Seeding through the constructor or through seed() must start the same sequence.
    Module1::RequestIdGenerator first(seed);
    Module1::RequestIdGenerator second;
    second.seed(seed);
    Module1::RequestIdGenerator other(seed + 1);
    std::mt19937 reference(seed);
    QStringList run;
    // Second 59 appears twice; in the same second the offsets differ only through the engine's
    // values, so equal ids there would mean the sequence did not advance.
    for (int s : {0, 7, 59, 59, 30}) {
        env.services().setNow(QDateTime(QDate(2026, 12, 12), QTime(10, 0, s)));
        const QString id = first.next();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        // The generator must use the engine exactly as expectedId does, 15 draws per id, or every
        // later id drifts apart.
        EXPECT_EQ(id.toStdString(), expectedId(reference, s).toStdString()) << "second " << s;
        EXPECT_EQ(second.next(), id) << "the same seed starts the same sequence";
        EXPECT_NE(other.next(), id) << "another seed another sequence, in the same second";
        run << id;
    }
    EXPECT_NE(run[2], run[3]) << "successive identifiers take successive values of the sequence";

    const QString shared = Module1::NewRequestId();
    EXPECT_TRUE(shape.match(shared).hasMatch());
    // NewRequestId only returns the id; the shared RequestId stays empty.
    EXPECT_EQ(Module1::RequestId, QString()) << "making an identifier stores nothing";
}

TEST(RequestProcs, ZeroPad6)
{
    struct Case {
        int32_t n;
        const char* text;
    };
    // The result is the number's text left-padded with zeros to six characters, or empty when the
    // text is longer. -5 becomes "0000-5" and -99999 fits exactly, while 1000000 and -100000 have
    // seven characters and give an empty result.
    const Case cases[] = {
        {0, "000000"},      {7, "000007"},      {42, "000042"},  {124, "000124"}, {99999, "099999"},
        {100000, "100000"}, {999999, "999999"}, {1000000, ""},   {-5, "0000-5"},  {-99999, "-99999"},
        {-100000, ""},      {INT32_MAX, ""},    {INT32_MIN, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Module1::ZeroPad6(c.n).toStdString(), c.text) << c.n;
}

} // namespace
