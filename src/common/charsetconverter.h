#pragma once

#include <QString>

// Converts a text file from one charset to another. Characters that the
// target charset cannot hold, and bytes that are not valid in the source
// charset, become "?".
class CharsetConverter {
public:
    CharsetConverter() = default;

    void SetFromCharset(const QString& charset) { m_from = charset; }
    void SetToCharset(const QString& charset) { m_to = charset; }
    // Writes the converted contents of inPath to outPath. False, with outPath
    // left as it was, when the source cannot be read or a charset is unknown;
    // false also when outPath cannot be written.
    bool ConvertFile(const QString& inPath, const QString& outPath) const;

private:
    QString m_from = QStringLiteral("utf-8");
    QString m_to = QStringLiteral("utf-8");
};
