#pragma once

#include <QByteArray>
#include <QString>

// A growing buffer of bytes, filled from texts, encoded texts or a file.
class DataBuffer {
public:
    DataBuffer() = default;

    // Appends the text in the charset ("utf-8"; an unknown charset is taken as UTF-8).
    void AppendString(const QString& text, const QString& charset);
    // Appends the bytes that the encoded text ("base64", "hex") stands for. An
    // invalid text appends nothing and gives false.
    bool AppendEncoded(const QString& data, const QString& encoding);
    // All bytes in the encoding; base64 comes without line breaks.
    QString GetEncoded(const QString& encoding) const;
    // All bytes read as a text in the charset.
    QString GetString(const QString& charset) const;
    // Replaces the contents with the file's bytes: 1 when loaded, 0 otherwise
    // (the buffer is then empty).
    int LoadFromFile(const QString& path);

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
