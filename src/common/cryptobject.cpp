/*
 * Hashes texts, and decrypts base64- or hex-encoded AES text, with OpenSSL, driven by the object's
 * algorithm, key, mode, padding and encoding settings. Both hash methods go through startDigest
 * and finishDigest: a context is fetched by the algorithm's name, fed each text's UTF-8 bytes in
 * turn, and its result encoded by codec::encode. Any OpenSSL failure comes back as an empty
 * string. DecryptText refuses a key that SetKeyEncoded could not decode or whose length does not
 * match the key bits.
 */
#include "common/cryptobject.h"

#include "common/codec.h"

#include <QStringEncoder>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

// Deleters that let unique_ptr free each OpenSSL object on every return path.
struct MdDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

QString CryptObject::HashText(const QString& text) const
{
    return hashTexts({QStringView(text)});
}

namespace {

using Digest = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

Digest startDigest(const QString& algorithm)
{
    std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, algorithm.toLatin1().constData(), nullptr));
    Digest ctx(EVP_MD_CTX_new());
    // A null context stands for any failure: an unknown algorithm name, an allocation failure or a
    // failed init.
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1)
        return {};
    return ctx;
}

QString finishDigest(EVP_MD_CTX* ctx, const QString& encoding)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return {};
    const QByteArray raw(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    // An encoding other than base64, hex or hexlower also yields an empty string.
    return QString::fromLatin1(codec::encode(raw, encoding));
}

} // namespace

QString CryptObject::hashTexts(std::initializer_list<QStringView> texts) const
{
    const Digest ctx = startDigest(m_hashAlgorithm);
    if (!ctx)
        return {};
    // Large texts (invoices in base64) are converted to UTF-8 a slice at a
    // time, so no copy of the whole text is made. The encoder keeps a
    // surrogate pair that a slice boundary splits, and finishes it at the
    // start of the next slice: more than three bytes per unit there.
    constexpr qsizetype slice = 16 * 1024;
    // One encoder serves every text, so a high surrogate that ends one text is completed by the
    // start of the next.
    QStringEncoder encoder(QStringConverter::Utf8);
    std::vector<char> buffer(static_cast<size_t>(encoder.requiredSpace(slice)));
    for (QStringView text : texts) {
        for (qsizetype at = 0; at < text.size(); at += slice) {
            // Slices are cut in UTF-16 units: a 40000-unit text goes in as 16384, 16384 and 7232
            // units.
            const char* end = encoder.appendToBuffer(buffer.data(), text.mid(at, slice));
            if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(end - buffer.data())) != 1)
                return {};
        }
    }
    return finishDigest(ctx.get(), m_encoding);
}

QString CryptObject::hashUtf8(std::initializer_list<QByteArrayView> texts) const
{
    const Digest ctx = startDigest(m_hashAlgorithm);
    if (!ctx)
        return {};
    for (QByteArrayView text : texts) {
        // Bytes go in as given, so the same text already in UTF-8 gives the digest hashTexts
        // gives.
        if (EVP_DigestUpdate(ctx.get(), text.data(), static_cast<size_t>(text.size())) != 1)
            return {};
    }
    return finishDigest(ctx.get(), m_encoding);
}

void CryptObject::SetKeyEncoded(const QString& key, const QString& encoding)
{
    const auto bytes = codec::decode(key.toLatin1(), encoding);
    // A key that does not decode leaves m_key empty and m_keyValid false, and DecryptText then
    // returns empty.
    m_keyValid = bytes.has_value();
    m_key = bytes.value_or(QByteArray());
}

QString CryptObject::DecryptText(const QString& text) const
{
    // Only AES with a key of exactly m_keyBits bits passes, for instance 16 bytes for 128.
    if (m_cipher.compare(QLatin1String("AES"), Qt::CaseInsensitive) != 0 || !m_keyValid ||
        m_key.size() * 8 != m_keyBits)
        return {};
    // Names such as "AES-128-ECB", built from the key bits and the upper-cased mode.
    const QString name = QStringLiteral("AES-%1-%2").arg(m_keyBits).arg(m_mode.toUpper());
    std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, name.toLatin1().constData(), nullptr));
    if (!cipher || EVP_CIPHER_get_iv_length(cipher.get()) != 0)
        return {}; // only modes without an initial vector can be used with what we are given
    const auto input = codec::decode(text.toLatin1(), m_encoding);
    if (!input || input->isEmpty())
        return {};

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    // Input size plus one block, the most that the update and final steps together can write.
    QByteArray plain(input->size() + EVP_CIPHER_get_block_size(cipher.get()), Qt::Uninitialized);
    int out1 = 0;
    int out2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptInit_ex2(ctx.get(), cipher.get(), reinterpret_cast<const unsigned char*>(m_key.constData()), nullptr,
                            nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), m_padding == 0 ? 1 : 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &out1, reinterpret_cast<const unsigned char*>(input->constData()),
                          static_cast<int>(input->size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + out1, &out2) != 1)
        return {};
    plain.truncate(out1 + out2);
    // Invalid UTF-8 in the plain bytes is replaced, not reported as a failure.
    return QString::fromUtf8(plain);
}
