#include "common/cryptobject.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

QString sha3HexOfUtf8(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha3_512).toHex());
}

QString hashed(const QString& text)
{
    CryptObject crypt;
    crypt.SetHashAlgorithm(QStringLiteral("sha3-512"));
    crypt.SetOutputEncoding(QStringLiteral("hexlower"));
    return crypt.HashText(text);
}

// Long texts are hashed in slices of 16,384 UTF-16 units; these texts sit on
// the slice boundaries, where a character outside the basic plane can be split.
TEST(CryptObjectLongText, HashIsThatOfTheWholeUtf8Text)
{
    constexpr qsizetype slice = 16 * 1024;
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");      // three bytes in UTF-8
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        // The low half of the pair opens the second slice, followed by a full slice of three-byte
        // characters: 4 + 3 * 16,383 bytes, one more than three bytes per unit.
        {"pair split, then three-byte characters",
         QString(slice - 1, QLatin1Char('a')) + smile + euro.repeated(slice - 1)},
        {"pairs split at several boundaries",
         QString(slice - 1, QLatin1Char('a')) + (smile + euro.repeated(slice - 2)).repeated(3) + smile},
        {"pair split, text ends in its low half", QString(slice - 1, QLatin1Char('a')) + smile},
        {"three-byte characters only", euro.repeated(3 * slice + 5)},
        {"pairs only", smile.repeated(slice + 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashed(c.text), sha3HexOfUtf8(c.text)) << c.name;
}

} // namespace
