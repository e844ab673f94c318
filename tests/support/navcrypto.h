#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The authority's side of hashing, signing and token encryption, written
// straight on OpenSSL so that it checks the program's own code independently.
namespace navcrypto {

// 128 upper-case hexadecimal digits.
QString sha512Upper(const QByteArray& data);
QString sha3_512Upper(const QByteArray& data);

QByteArray base64Encode(const QByteArray& data);
// nullopt when the text is not base64.
std::optional<QByteArray> base64Decode(const QByteArray& text);

// AES-128-ECB with PKCS#7 padding; the key must be 16 bytes.
QByteArray aes128EcbEncrypt(const QByteArray& plain, const QByteArray& key);
// nullopt when the key is not 16 bytes or the padding is wrong.
std::optional<QByteArray> aes128EcbDecrypt(const QByteArray& cipher, const QByteArray& key);

// "yyyyMMddHHmmss" of a UTC time.
QString compactTimestamp(const QDateTime& utc);
// "yyyy-MM-ddTHH:mm:ss.zzzZ" of a UTC time.
QString isoTimestamp(const QDateTime& utc);

// One invoice's part of a manageInvoice signature: operation and base64 data.
using InvoicePart = QPair<QString, QString>;

// SHA3-512 (upper hex) of requestId, compact timestamp and sign key, followed
// for manageInvoice by SHA3-512-upper(operation + base64 data) of each invoice.
QString requestSignature(const QString& requestId, const QString& compactTimestamp, const QString& signKey,
                         const QList<InvoicePart>& invoices = {});

} // namespace navcrypto
