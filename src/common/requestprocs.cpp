#include "common/cryptobject.h"
#include "common/databuffer.h"
#include "common/module1.h"
#include "common/requestid.h"

#include "platform/errors.h"
#include "platform/services.h"

#include <cmath>

namespace Module1 {
namespace {

const QString& digitTable()
{
    static const QString table = QStringLiteral("0123456789").repeated(9);
    return table;
}

// "W" and "Y" are missing and some letters occur more than once, so the letters are not equally likely.
const QString& letterTable()
{
    static const QString table = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVZABCDEFGHIJKLXZS").repeated(3);
    return table;
}

} // namespace

float RequestIdGenerator::nextRandom()
{
    // 24 random bits make every value exactly representable, and never 1.
    return static_cast<float>(m_engine() >> 8) / 16777216.0f;
}

QChar RequestIdGenerator::draw(const QString& table)
{
    const int second = platform::services().now().time().second();
    const float r = nextRandom();
    // 1-based position: integer part of (10r + (s + 1) + 1), plus 1, i.e. floor(10r) + s + 3, from 3 to 71.
    // Worked in double so that rounding cannot push 10r up to 10.
    const int position = static_cast<int>(std::floor(10.0 * static_cast<double>(r))) + second + 3;
    return table.at(position - 1);
}

QString RequestIdGenerator::next()
{
    QString digits;
    for (int i = 0; i < 12; ++i)
        digits += draw(digitTable());
    QString letters;
    for (int i = 0; i < 3; ++i)
        letters += draw(letterTable());
    return letters.toUpper() + digits;
}

std::uint32_t freshRequestIdSeed()
{
    return std::random_device{}();
}

RequestIdGenerator& requestIdGenerator()
{
    static RequestIdGenerator generator;
    return generator;
}

QString NewRequestId()
{
    return requestIdGenerator().next();
}

QString Sha3HexUpper(const QString& a, const QString& b)
{
    CryptObject crypt;
    crypt.SetOutputEncoding(QStringLiteral("hexlower"));
    crypt.SetHashAlgorithm(QStringLiteral("sha3-512"));
    // The digest of a & b, without making the joined text (b is an invoice of megabytes).
    return crypt.hashTexts({QStringView(a), QStringView(b)}).toUpper();
}

QString AesDecryptToken(const QString& cipherB64, const QString& keyText)
{
    DataBuffer key;
    key.AppendString(keyText, QStringLiteral("utf-8"));
    const QString keyB64 = key.GetEncoded(QStringLiteral("base64"));

    CryptObject crypt;
    crypt.SetKeyBits(128);
    crypt.SetCipherAlgorithm(QStringLiteral("AES"));
    crypt.SetCipherMode(QStringLiteral("ecb"));
    crypt.SetPadding(0);
    crypt.SetKeyEncoded(keyB64, QStringLiteral("base64"));
    crypt.SetOutputEncoding(QStringLiteral("base64"));
    return crypt.DecryptText(cipherB64);
}

QDateTime LocalToUtc(const QDateTime& d)
{
    try {
        const int bias = platform::services().timeBiasMinutes(d);
        // Wall-clock arithmetic: the local fields plus the bias, free of any time zone rules.
        return QDateTime(d.date(), d.time(), Qt::UTC).addSecs(static_cast<qint64>(bias) * 60);
    } catch (const platform::AppError& e) {
        platform::services().msgBox(QStringLiteral("Error: ") + e.description(), platform::Msg::OkCancel,
                                    QStringLiteral("Error Getting UTC Time"));
    } catch (const std::exception& e) {
        platform::services().msgBox(QStringLiteral("Error: ") + platform::describe(e), platform::Msg::OkCancel,
                                    QStringLiteral("Error Getting UTC Time"));
    }
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0), Qt::UTC);
}

QString ZeroPad6(int32_t n)
{
    const QString t = QString::number(n);
    if (t.size() > 6)
        return {};
    return QString(6 - t.size(), QLatin1Char('0')) + t;
}

} // namespace Module1
