#include "common/charsetconverter.h"

#include "platform/fileops.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Length of the UTF-8 sequence that starts with the byte, 1 for a byte that cannot start one.
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

bool isUtf8(const QString& charset)
{
    const QString c = charset.toLower();
    return c == QLatin1String("utf-8") || c == QLatin1String("utf8");
}

// The letters Hungarian text has long written in a code page without
// ő, ű, Ő and Ű (Windows-1252 among them): õ, û, Õ and Û, each as UTF-8.
struct StandIn {
    const char* letter;
    const char* standIn;
};
constexpr StandIn hungarianStandIns[] = {
    {"\xC5\x91", "\xC3\xB5"}, // ő -> õ
    {"\xC5\xB1", "\xC3\xBB"}, // ű -> û
    {"\xC5\x90", "\xC3\x95"}, // Ő -> Õ
    {"\xC5\xB0", "\xC3\x9B"}, // Ű -> Û
};

// The stand-in of the two-byte UTF-8 sequence at p, or null.
const char* standInFor(const char* p, size_t left)
{
    if (left < 2)
        return nullptr;
    for (const StandIn& s : hungarianStandIns)
        if (p[0] == s.letter[0] && p[1] == s.letter[1])
            return s.standIn;
    return nullptr;
}

// Converts one character on its own; false when the target cannot hold it either.
bool convertOne(iconv_t cd, const char* utf8, QByteArray& target)
{
    char in[4];
    const size_t length = std::strlen(utf8);
    std::memcpy(in, utf8, length);
    char* inPtr = in;
    size_t inLeft = length;
    char out[16];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return false;
    target.append(out, static_cast<qsizetype>(sizeof out - outLeft));
    return true;
}

} // namespace

bool CharsetConverter::ConvertFile(const QString& inPath, const QString& outPath) const
{
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray source = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();

    iconv_t cd = iconv_open(m_to.toLatin1().constData(), m_from.toLatin1().constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;

    const bool sourceUtf8 = isUtf8(m_from);
    QByteArray target;
    target.reserve(source.size() + 16);
    char buffer[4096];
    char* inPtr = source.data();
    size_t inLeft = static_cast<size_t>(source.size());
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        target.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (err == E2BIG)
            continue;
        // ő, ű, Ő and Ű that the target lacks: their stand-in where the target holds it.
        if (sourceUtf8 && err == EILSEQ) {
            if (const char* standIn = standInFor(inPtr, inLeft); standIn && convertOne(cd, standIn, target)) {
                inPtr += 2;
                inLeft -= 2;
                continue;
            }
        }
        // Unmappable or malformed input: one "?" in its place, then go on.
        size_t skip = 1;
        if (sourceUtf8 && err == EILSEQ) {
            // A whole sequence that the target lacks, or the broken start of one: one "?" either way.
            const auto* p = reinterpret_cast<const unsigned char*>(inPtr);
            const size_t length = static_cast<size_t>(utf8SequenceLength(p[0]));
            while (skip < length && skip < inLeft && (p[skip] & 0xC0) == 0x80)
                ++skip;
        }
        if (err == EINVAL || skip > inLeft)
            skip = inLeft;
        target.append('?');
        inPtr += skip;
        inLeft -= skip;
    }
    // Bring a stateful target back to its initial shift state.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    target.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
    iconv_close(cd);

    return platform::writeFileChecked(outPath, target);
}
