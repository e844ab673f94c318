#pragma once

#include <QString>

// Converts a text file from one charset to another. The Hungarian ő, ű, Ő
// and Ű become õ, û, Õ and Û where the target charset holds those and not
// them (Windows-1252); other characters that the target charset cannot
// hold, and bytes that are not valid in the source charset, become "?".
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
