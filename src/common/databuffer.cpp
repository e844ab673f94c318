/*
 * Keeps one byte array that grows through appends of charset-encoded or encoded texts, or is
 * replaced by a file's contents; the readers turn it back into text or an encoding.
 */
#include "common/databuffer.h"

#include "common/codec.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

void DataBuffer::AppendString(const QString& text, const QString& charset)
{
    // An encoder built from an unknown charset name is invalid; it is swapped for UTF-8 so the
    // text is still appended.
    QStringEncoder encoder(charset.toLatin1().constData());
    if (!encoder.isValid())
        encoder = QStringEncoder(QStringConverter::Utf8);
    m_bytes += encoder.encode(text);
}

bool DataBuffer::AppendEncoded(const QString& data, const QString& encoding)
{
    // Decoding into a separate value first means an invalid text leaves the buffer untouched.
    const auto bytes = codec::decode(data.toLatin1(), encoding);
    if (!bytes)
        return false;
    m_bytes += *bytes;
    return true;
}

QString DataBuffer::GetEncoded(const QString& encoding) const
{
    return codec::encodeText(m_bytes, encoding);
}

QString DataBuffer::GetString(const QString& charset) const
{
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Utf8);
    return decoder.decode(m_bytes);
}

int DataBuffer::LoadFromFile(const QString& path)
{
    // Cleared before opening, so every failure below returns 0 with an empty buffer.
    m_bytes.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return 0;
    m_bytes = std::move(content);
    return 1;
}
