/*
 * Turns the login password into base64 of its UTF-8 bytes and back; decoding reverses encoding.
 */
#include "common/encoding.h"

#include <QByteArray>

namespace Module1 {

QString DecodeStoredPassword(const QString& stored)
{
    return QString::fromUtf8(QByteArray::fromBase64(stored.toLatin1()));
}

QString EncodeStoredPassword(const QString& password)
{
    return QString::fromLatin1(password.toUtf8().toBase64());
}

} // namespace Module1
