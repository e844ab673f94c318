/*
 * Feeds the details window. ShowFileDetails sets DetailMode, shows the text and empties the
 * details file. It then hands the source file to a converter set from UTF-8 to Windows-1252, with
 * the details file as target. Finally it reads the file back and passes each line, numbered from
 * 1, to the view. Reading cuts the bytes at CR or CR LF, and each line is decoded through a table
 * for the bytes 0x80-0x9F.
 */
#include "common/detailsfeed.h"

#include "common/charsetconverter.h"
#include "common/module1.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <QFile>

namespace detailsfeed {

namespace {

// The characters of 0x80-0x9F, where Windows-1252 departs from Latin-1; the
// five bytes it leaves undefined keep their own code.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString detailsFilePath()
{
    return platform::rootFile(QStringLiteral("mappa3/seged1.txt"));
}

QString numberedLine(int n, const QString& text)
{
    const QString number = QString::number(n);
    // Single digits get two blanks, so "[  7]" and "[10]" are both four characters wide; 0 and
    // negative numbers take the plain form.
    if (n >= 1 && n <= 9)
        return QStringLiteral("[  ") + number + QLatin1Char(']') + text;
    return QLatin1Char('[') + number + QLatin1Char(']') + text;
}

QString fromWindows1252(const QByteArray& bytes)
{
    QString text;
    // One byte always becomes one character, so the byte count is the exact length.
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only 0x80-0x9F go through the table, indexed from 0; every other byte keeps its Latin-1
        // code point.
        text.append(b >= 0x80 && b <= 0x9F ? QChar(cp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

QStringList splitLines(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Only CR ends a line; for "a\r\r\nb" the first CR gives "a", the second gives "" and
        // skips its LF, and the tail gives "b".
        if (bytes[i] != '\r')
            continue;
        lines.append(fromWindows1252(bytes.mid(start, i - start)));
        if (i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last CR becomes the final line; a file ending in CR adds no empty line.
    if (start < size)
        lines.append(fromWindows1252(bytes.mid(start)));
    return lines;
}

QStringList readDetailsLines()
{
    QFile file(detailsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        throw platform::AppError(QStringLiteral("A részletek fájl nem olvasható: ") + file.fileName() +
                                 QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    const QByteArray bytes = file.readAll();
    // A read error after a successful open throws too, rather than returning a partial list.
    if (file.error() != QFileDevice::NoError)
        throw platform::AppError(QStringLiteral("A részletek fájl nem olvasható: ") + file.fileName() +
                                 QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    return splitLines(bytes);
}

} // namespace detailsfeed

void Module1::ShowFileDetails(const QString& path, const QString& text, int mode)
{
    DetailMode = static_cast<int16_t>(mode);
    CharsetConverter converter;
    converter.SetFromCharset(QStringLiteral("utf-8"));
    converter.SetToCharset(QStringLiteral("Windows-1252"));

    detailsfeed::DetailsView& view = detailsfeed::detailsView();
    view.showDetails(text);

    const QString details = detailsfeed::detailsFilePath();
    // Removed and recreated empty before conversion, so no line of an earlier request survives;
    // failing to create it throws after the view already shows the text.
    QFile::remove(details);
    {
        QFile empty(details);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw platform::AppError(QStringLiteral("A részletek fájl nem hozható létre: ") + details +
                                     QStringLiteral(" (") + empty.errorString() + QLatin1Char(')'));
    }
    // An unreadable source leaves the details file empty: the window shows the text alone.
    converter.ConvertFile(path, details);

    const QStringList lines = detailsfeed::readDetailsLines();
    int n = 1;
    for (const QString& line : lines)
        view.addDetailsLine(detailsfeed::numberedLine(n++, line));
}
