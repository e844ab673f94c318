/*
 * Checks CryptObject, DataBuffer and CharsetConverter against fixed values or Qt's own results. It
 * covers hashing in each output encoding and over long and split texts, and AES-ECB decryption
 * whose failures all give empty text. It also covers base64 round trips and rejection, loading
 * from files, and charset conversion with its replacement and failure paths. Each test builds
 * fresh objects, and the file tests work inside a testenv::TempRoot.
 */
#include "support/testenv.h"

#include "common/charsetconverter.h"
#include "common/cryptobject.h"
#include "common/databuffer.h"

#include <QCryptographicHash>

namespace {

// Expected digests of "abc" as upper-case hex; the lower-case and base64 forms below are derived
// from these same strings.
const char* const sha512Abc = "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
                              "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F";
const char* const sha3Abc = "B751850B1A57168A5693CD924B6B096E08F621827444F70D884F5D0240D2712E"
                            "10E116E9192AF3C91A7EC57647E3934057340B4CF408D5A56592F8274EEC53F0";

TEST(CryptObject, HashesInEveryOutputEncoding)
{
    struct Case {
        const char* algorithm;
        const char* encoding;
        QString expected;
    };
    const QByteArray sha512Raw = QByteArray::fromHex(sha512Abc);
    const QByteArray sha3Raw = QByteArray::fromHex(sha3Abc);
    const Case cases[] = {
        {"sha512", "hex", QString::fromLatin1(sha512Abc)},
        {"sha512", "hexlower", QString::fromLatin1(sha512Abc).toLower()},
        {"sha512", "base64", QString::fromLatin1(sha512Raw.toBase64())},
        {"sha3-512", "hex", QString::fromLatin1(sha3Abc)},
        {"sha3-512", "hexlower", QString::fromLatin1(sha3Abc).toLower()},
        {"sha3-512", "base64", QString::fromLatin1(sha3Raw.toBase64())},
    };
    // A fresh CryptObject for each case, so no setting carries over from the case before.
    for (const Case& c : cases) {
        CryptObject crypt;
        crypt.SetHashAlgorithm(c.algorithm);
        crypt.SetOutputEncoding(c.encoding);
        EXPECT_EQ(crypt.HashText("abc"), c.expected) << c.algorithm << " " << c.encoding;
    }
    CryptObject unknown;
    unknown.SetHashAlgorithm("no-such-digest");
    // An unknown algorithm gives empty text rather than throwing.
    EXPECT_EQ(unknown.HashText("abc"), "");
}

TEST(CryptObject, HashReadsTheTextAsUtf8)
{
    const QString text = QString::fromUtf8("Árvíztűrő tükörfúrógép");
    CryptObject crypt;
    crypt.SetHashAlgorithm("sha3-512");
    crypt.SetOutputEncoding("hex");
    // The expected value is Qt's digest of the UTF-8 bytes, upper-cased to match the "hex"
    // encoding.
    EXPECT_EQ(
        crypt.HashText(text),
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha3_512).toHex()).toUpper());
}

TEST(CryptObject, LongTextsHashLikeTheirUtf8Bytes)
{
    // Long enough to be read in several slices, with a character outside the
    // basic plane across a slice boundary and multi-byte characters around it.
    QString text;
    // Every seventh character is "ő" (two UTF-8 bytes) and the rest are "x" (one byte), until the
    // text holds 40000 UTF-16 units.
    for (int i = 0; text.size() < 40000; ++i)
        text += (i % 7 == 0) ? QString::fromUtf8("ő") : QStringLiteral("x");
    // This character's two UTF-16 units start at index 16383, the same index where hashTexts below
    // cuts the text.
    text.insert(16383, QString::fromUtf8("😀"));
    CryptObject crypt;
    crypt.SetHashAlgorithm("sha3-512");
    crypt.SetOutputEncoding("hexlower");
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha3_512).toHex());
    EXPECT_EQ(crypt.HashText(text), expected);
    // The two views must hash like the joined text, so the pieces are fed as one continuous
    // stream.
    EXPECT_EQ(crypt.hashTexts({QStringView(text).left(16383), QStringView(text).mid(16383)}), expected)
        << "pieces hash as the joined text";
}

// 128-bit AES in ECB mode, with the key passed in as base64; each test case calls DecryptText on
// base64 text.
CryptObject aes(const QByteArray& key)
{
    CryptObject crypt;
    crypt.SetKeyBits(128);
    crypt.SetCipherAlgorithm("AES");
    crypt.SetCipherMode("ecb");
    crypt.SetPadding(0);
    crypt.SetKeyEncoded(QString::fromLatin1(key.toBase64()), "base64");
    crypt.SetOutputEncoding("base64");
    return crypt;
}

TEST(CryptObject, DecryptsAesEcbAndRemovesThePadding)
{
    const QString cipher = "mVp9AH5oc0uqGD6HyjtGYaiAHXJrMOHKhhv2rnMcjYl0BdONymcdCo834Bv1WNC8fPNl3ML6ZNWD0ei7J9z8Sw==";
    EXPECT_EQ(aes("TESTKEY-2P0Z-16B").DecryptText(cipher), "b1aca173-d9e8-4561-9237-0511eed99eaa2P0ZHLXBRI2U");

    // Nothing usable in, nothing out.
    EXPECT_EQ(aes("TESTKEY-2P0Z-16C").DecryptText(cipher), "") << "wrong key: the padding does not check out";
    // Eight bytes are 64 bits, not the 128 set above, so nothing comes out.
    EXPECT_EQ(aes("SHORTKEY").DecryptText(cipher), "") << "a key of the wrong length";
    EXPECT_EQ(aes("TESTKEY-2P0Z-16B").DecryptText("not base64!"), "");
    // Twenty base64 characters hold 15 bytes, which is not a multiple of the 16-byte AES block.
    EXPECT_EQ(aes("TESTKEY-2P0Z-16B").DecryptText(cipher.left(20)), "") << "not whole blocks";
    EXPECT_EQ(aes("TESTKEY-2P0Z-16B").DecryptText(""), "");
    CryptObject badKey = aes("TESTKEY-2P0Z-16B");
    // "***" is not base64, so the key cannot be used and decryption gives empty text.
    badKey.SetKeyEncoded("***", "base64");
    EXPECT_EQ(badKey.DecryptText(cipher), "");
}

TEST(DataBuffer, AppendsAndReadsInEncodingsAndCharsets)
{
    DataBuffer buf;
    buf.AppendString(QString::fromUtf8("árvíz"), "utf-8");
    buf.AppendEncoded("dMWxcsWR", "base64"); // "tűrő"
    EXPECT_EQ(buf.GetString("utf-8"), QString::fromUtf8("árvíztűrő"));
    EXPECT_EQ(buf.GetEncoded("base64"), QString::fromLatin1(QString::fromUtf8("árvíztűrő").toUtf8().toBase64()));
    EXPECT_EQ(buf.GetEncoded("hex"), QString::fromLatin1(QString::fromUtf8("árvíztűrő").toUtf8().toHex().toUpper()));

    DataBuffer key;
    key.AppendString("TESTKEY-2P0Z-16B", "utf-8");
    // Sixteen bytes make 24 base64 characters: five full groups plus one leftover byte, padded
    // with "==".
    EXPECT_EQ(key.GetEncoded("base64"), "VEVTVEtFWS0yUDBaLTE2Qg==");
    DataBuffer empty;
    EXPECT_EQ(empty.GetEncoded("base64"), "");
}

TEST(DataBuffer, Base64OfEverySizeAroundTheSliceLength)
{
    // 49152 is 3 × 16384, a whole number of base64 groups. The sizes sit on both sides of it and
    // of twice it, and 100001 leaves two bytes in a partial last group.
    for (qsizetype size : {1, 2, 3, 49151, 49152, 49153, 98304, 100001}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        DataBuffer buf;
        buf.AppendEncoded(QString::fromLatin1(bytes.toBase64()), "base64");
        EXPECT_EQ(buf.GetEncoded("base64"), QString::fromLatin1(bytes.toBase64())) << size;
    }
}

TEST(DataBuffer, InvalidBase64AppendsNothing)
{
    // Each input is bad in a different way: a length that is not a multiple of four, "=" inside, a
    // foreign character, padding alone, an extra "=" after a full group, and non-ASCII text.
    for (const char* bad : {"abc", "ab=c", "a*bc", "====", "dMWxcsWR=", "\xC3\xA1\xC3\xA1\xC3\xA1\xC3\xA1"}) {
        DataBuffer buf;
        buf.AppendString("x", "utf-8");
        EXPECT_FALSE(buf.AppendEncoded(QString::fromUtf8(bad), "base64")) << bad;
        // A rejected append leaves the earlier content as it was.
        EXPECT_EQ(buf.GetString("utf-8"), "x") << bad;
    }
    DataBuffer lines;
    EXPECT_TRUE(lines.AppendEncoded("dMWx\r\ncsWR\n", "base64")) << "line breaks are allowed";
    EXPECT_EQ(lines.GetString("utf-8"), QString::fromUtf8("tűrő"));
    DataBuffer none;
    EXPECT_TRUE(none.AppendEncoded("", "base64"));
    EXPECT_EQ(none.bytes().size(), 0);
}

TEST(DataBuffer, LoadFromFileReplacesTheContents)
{
    testenv::TempRoot env(false);
    // The explicit length of 11 keeps the embedded zero byte; a plain C-string would end there.
    const QByteArray bytes("<a>\x00\xFF\r\n</a>", 11);
    const QString path = env.writeFile("mappa2/A_CR.xml", bytes);
    DataBuffer buf;
    buf.AppendString("old", "utf-8");
    // Returns 1, and "old" is replaced rather than appended to.
    EXPECT_EQ(buf.LoadFromFile(path), 1);
    EXPECT_EQ(buf.bytes(), bytes);
    EXPECT_EQ(buf.GetEncoded("base64"), QString::fromLatin1(bytes.toBase64()));

    // A missing file returns 0 and leaves the buffer empty.
    EXPECT_EQ(buf.LoadFromFile(env.path("mappa2/missing.xml")), 0);
    EXPECT_EQ(buf.bytes().size(), 0);
    EXPECT_EQ(buf.LoadFromFile(env.path("mappa2")), 0) << "a folder is not a file";
}

TEST(CharsetConverter, Utf8ToWindows1252ReplacesWhatItCannotHold)
{
    testenv::TempRoot env(false);
    // "ő", "ű", "Ő" and "Ű" have no place in Windows-1252 and take the places of
    // "õ", "û", "Õ" and "Û"; "€" has one (0x80); "Ł" has none; a stray byte is not UTF-8.
    const QString in = env.writeFile("in.xml", QString::fromUtf8("Árvíztűrő €\r\nŐSZ ŰR Łódź\r\n").toUtf8() +
                                                   QByteArray("x\xFFy\xE2\x82z\r\n"));
    CharsetConverter conv;
    conv.SetFromCharset("utf-8");
    conv.SetToCharset("Windows-1252");
    ASSERT_TRUE(conv.ConvertFile(in, env.path("out.txt")));
    // CR LF passes through unchanged, and each character that cannot be converted or byte that is
    // not valid UTF-8 becomes a single "?".
    EXPECT_EQ(env.readFile("out.txt"), QByteArray("\xC1rv\xEDzt\xFBr\xF5 \x80\r\n\xD5SZ \xDBR ?\xF3"
                                                  "d?\r\nx?y?z\r\n"));

    // A target that holds neither the letters nor their stand-ins: "?".
    CharsetConverter ascii;
    ascii.SetFromCharset("utf-8");
    ascii.SetToCharset("ASCII");
    ASSERT_TRUE(ascii.ConvertFile(in, env.path("ascii.txt")));
    // Only the first line and the start of the second are compared.
    EXPECT_TRUE(env.readFile("ascii.txt").startsWith(QByteArray("?rv?zt?r? ?\r\n?SZ ?R")));
}

TEST(CharsetConverter, MissingSourceLeavesTheTargetAlone)
{
    testenv::TempRoot env(false);
    // An empty target that already exists shows that a failed conversion neither deletes it nor
    // writes to it.
    env.writeFile("mappa3/seged1.txt", "");
    CharsetConverter conv;
    conv.SetFromCharset("utf-8");
    conv.SetToCharset("Windows-1252");
    EXPECT_FALSE(conv.ConvertFile(env.path("nope.xml"), env.path("mappa3/seged1.txt")));
    EXPECT_TRUE(env.exists("mappa3/seged1.txt"));
    EXPECT_EQ(env.readFile("mappa3/seged1.txt"), QByteArray());

    const QString in = env.writeFile("in.xml", "abc");
    CharsetConverter unknown;
    unknown.SetToCharset("no-such-charset");
    // An unknown target charset fails without creating the output file.
    EXPECT_FALSE(unknown.ConvertFile(in, env.path("other.txt")));
    EXPECT_FALSE(env.exists("other.txt"));
    EXPECT_FALSE(conv.ConvertFile(in, env.path("no-folder/out.txt")));
}

} // namespace
