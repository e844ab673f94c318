/*
 * Computes SHA-512 and SHA3-512 digests, base64, AES-128-ECB and the request signature directly
 * with OpenSSL's EVP calls, copying between QByteArray and OpenSSL buffers. digestUpper and aes
 * are the shared workers behind the public functions; the timestamp formats convert to UTC first.
 */
#include "support/navcrypto.h"

#include <openssl/evp.h>

#include <memory>

namespace navcrypto {
namespace {

QString digestUpper(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A failed digest yields an empty string rather than partial hex.
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &len, md, nullptr) != 1)
        return {};
    // The output has two hex digits per digest byte: 64 bytes of SHA-512 become 128 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), len).toHex().toUpper());
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<QByteArray> aes(bool encrypt, const QByteArray& in, const QByteArray& key)
{
    // A key of any other length gives nullopt, which aes128EcbEncrypt turns into an empty array.
    if (key.size() != 16)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // ECB takes no IV, hence the null; the last argument chooses encryption or decryption, and
    // OpenSSL's default padding stays on.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Encryption adds at most one 16-byte block, so 20 bytes in become 32 out, well inside this
    // room.
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // During decryption, a wrong key or bad padding fails in EVP_CipherFinal_ex, giving nullopt.
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.constData()),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.truncate(n1 + n2);
    return out;
}

} // namespace

QString sha512Upper(const QByteArray& data)
{
    return digestUpper(EVP_sha512(), data);
}

QString sha3_512Upper(const QByteArray& data)
{
    return digestUpper(EVP_sha3_512(), data);
}

QByteArray base64Encode(const QByteArray& data)
{
    // Four characters for every three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. For example, 5 bytes take 8 + 1; the truncate then drops the NUL.
    QByteArray out(4 * ((data.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()));
    out.truncate(n);
    return out;
}

std::optional<QByteArray> base64Decode(const QByteArray& text)
{
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
    if (!ctx)
        return std::nullopt;
    EVP_DecodeInit(ctx.get());
    // Decoded output is never longer than its input, so this size is enough.
    QByteArray out(text.size() + 16, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // EVP_DecodeUpdate returns -1 on characters outside base64.
    if (EVP_DecodeUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(text.constData()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.truncate(n1 + n2);
    return out;
}

QByteArray aes128EcbEncrypt(const QByteArray& plain, const QByteArray& key)
{
    return aes(true, plain, key).value_or(QByteArray());
}

std::optional<QByteArray> aes128EcbDecrypt(const QByteArray& cipher, const QByteArray& key)
{
    return aes(false, cipher, key);
}

QString compactTimestamp(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString isoTimestamp(const QDateTime& utc)
{
    // Converting to UTC first turns a local time into UTC rather than just relabelling it with Z.
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString requestSignature(const QString& requestId, const QString& compactTimestamp, const QString& signKey,
                         const QList<InvoicePart>& invoices)
{
    // The order is fixed: with two invoices, the hashed text is id, timestamp, key, then each
    // invoice's 128-digit hash in list order.
    QString input = requestId + compactTimestamp + signKey;
    for (const auto& [operation, data] : invoices)
        input += sha3_512Upper((operation + data).toUtf8());
    return sha3_512Upper(input.toUtf8());
}

} // namespace navcrypto
