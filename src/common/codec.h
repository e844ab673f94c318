#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Byte encodings shared by the component classes: base64 without line breaks,
// hexadecimal in upper or lower case.
namespace codec {

QByteArray base64Encode(const QByteArray& bytes);
// The same text written at `out`, which has room for 4 * ((size + 2) / 3)
// characters; returns how many it wrote. Blocks of whole groups of three
// bytes give texts that join into the text of the whole.
qsizetype base64EncodeInto(char* out, QByteArrayView bytes);
// Whitespace is ignored; any other character outside the alphabet, or wrong
// padding, makes the text invalid.
std::optional<QByteArray> base64Decode(QByteArrayView text);
QByteArray hexEncode(const QByteArray& bytes, bool upper);
std::optional<QByteArray> hexDecode(QByteArrayView text);

// "base64", "hex" (upper case) or "hexlower", without regard to case; empty for any other name.
QByteArray encode(const QByteArray& bytes, const QString& encoding);
// The same as a text, made without an intermediate copy of the encoded bytes.
QString encodeText(const QByteArray& bytes, const QString& encoding);
std::optional<QByteArray> decode(QByteArrayView text, const QString& encoding);

} // namespace codec
