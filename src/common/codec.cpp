/*
 * Turns bytes into base64 or hexadecimal text and back, choosing the encoding by a
 * case-insensitive name. Base64 is written by OpenSSL's EVP_EncodeBlock, with no line breaks.
 * Decoding removes whitespace first and then lets Qt reject anything else. encodeText streams
 * large base64 input a slice at a time into one reserved QString.
 */
#include "common/codec.h"

#include <openssl/evp.h>

#include <algorithm>

namespace codec {

QByteArray base64Encode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // Exactly the padded length: 4 characters per started group of three, so 7 bytes give 4 * 3 =
    // 12. The count returned excludes the terminating zero that EVP_EncodeBlock writes.
    QByteArray out(4 * ((bytes.size() + 2) / 3), Qt::Uninitialized);
    out.truncate(base64EncodeInto(out.data(), bytes));
    return out;
}

qsizetype base64EncodeInto(char* out, QByteArrayView bytes)
{
    // Returns before OpenSSL is called, so nothing at all, not even a terminating zero, is written
    // at out.
    if (bytes.isEmpty())
        return 0;
    return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out),
                           reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()));
}

std::optional<QByteArray> base64Decode(QByteArrayView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    }
    // Without whitespace the text must be whole groups of four, so an unpadded "QQ" is refused
    // rather than decoded.
    if (compact.size() % 4 != 0)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

QByteArray hexEncode(const QByteArray& bytes, bool upper)
{
    QByteArray out = bytes.toHex();
    return upper ? out.toUpper() : out;
}

std::optional<QByteArray> hexDecode(QByteArrayView text)
{
    // Odd length or any non-hex character gives nullopt here, since fromHex on its own skips
    // invalid characters without saying so.
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toByteArray());
}

QByteArray encode(const QByteArray& bytes, const QString& encoding)
{
    const QString e = encoding.toLower();
    if (e == QLatin1String("base64"))
        return base64Encode(bytes);
    if (e == QLatin1String("hex"))
        return hexEncode(bytes, true);
    if (e == QLatin1String("hexlower"))
        return hexEncode(bytes, false);
    return {};
}

QString encodeText(const QByteArray& bytes, const QString& encoding)
{
    if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return QString::fromLatin1(encode(bytes, encoding));
    // Invoices run to megabytes: encode a slice at a time straight into the text.
    constexpr qsizetype slice = 3 * 16 * 1024;
    // slice is a multiple of three, so no slice but the last is padded and the pieces join into
    // the text of the whole. The buffer holds 65536 characters plus the terminating zero.
    unsigned char buffer[4 * (slice / 3) + 1];
    QString text;
    text.reserve(4 * ((bytes.size() + 2) / 3));
    for (qsizetype at = 0; at < bytes.size(); at += slice) {
        const qsizetype length = std::min(slice, bytes.size() - at);
        const int written = EVP_EncodeBlock(buffer, reinterpret_cast<const unsigned char*>(bytes.constData() + at),
                                            static_cast<int>(length));
        text.append(QLatin1StringView(reinterpret_cast<const char*>(buffer), written));
    }
    return text;
}

std::optional<QByteArray> decode(QByteArrayView text, const QString& encoding)
{
    const QString e = encoding.toLower();
    if (e == QLatin1String("base64"))
        return base64Decode(text);
    if (e == QLatin1String("hex") || e == QLatin1String("hexlower"))
        return hexDecode(text);
    return std::nullopt;
}

} // namespace codec
