#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <initializer_list>

// Hashing and AES decryption of texts, with the result or the input in a
// chosen encoding ("hex" upper case, "hexlower", "base64").
class CryptObject {
public:
    CryptObject() = default;

    // "sha512", "sha3-512" or another digest name OpenSSL knows.
    void SetHashAlgorithm(const QString& name) { m_hashAlgorithm = name; }
    // Encoding of hash results, and of the input and output of DecryptText.
    void SetOutputEncoding(const QString& encoding) { m_encoding = encoding; }
    // Digest of the text's UTF-8 bytes in the output encoding; empty for an unknown algorithm.
    QString HashText(const QString& text) const;
    // The digest of several texts one after the other, as if joined, without joining them.
    QString hashTexts(std::initializer_list<QStringView> texts) const;
    // The same for texts that are already UTF-8 bytes.
    QString hashUtf8(std::initializer_list<QByteArrayView> texts) const;

    void SetKeyBits(int bits) { m_keyBits = bits; }
    void SetCipherAlgorithm(const QString& name) { m_cipher = name; }
    void SetCipherMode(const QString& mode) { m_mode = mode; }
    // 0: PKCS#7 padding, removed after decryption; any other value: no padding.
    void SetPadding(int scheme) { m_padding = scheme; }
    void SetKeyEncoded(const QString& key, const QString& encoding);
    // Decrypts the text (given in the output encoding) and returns the plain
    // bytes read as UTF-8. Empty when the input, the key or the padding is wrong.
    QString DecryptText(const QString& text) const;

private:
    QString m_hashAlgorithm = QStringLiteral("sha512");
    QString m_encoding = QStringLiteral("hex");
    int m_keyBits = 128;
    QString m_cipher = QStringLiteral("AES");
    QString m_mode = QStringLiteral("ecb");
    int m_padding = 0;
    QByteArray m_key;
    bool m_keyValid = false;
};
