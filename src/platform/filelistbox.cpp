/*
 * Reads a folder's raw byte names and decodes each to text, with a "?" for each byte that begins
 * no valid UTF-8 sequence. Each entry is classified with lstat and stat. FileListBox keeps the
 * entries that match its ";"-separated wildcard pattern. It lists decodable regular files in
 * listedBefore order and hands the other matching entries to the refusal handler. Every readFolder
 * call is counted per cleaned path in a file-wide table that folderReads reports.
 */
#include "platform/filelistbox.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// One wildcard against one name, both already case-folded.
bool wildcardMatch(QStringView name, QStringView wild)
{
    qsizetype n = 0;
    qsizetype w = 0;
    qsizetype starW = -1; // position after the last "*" seen
    qsizetype starN = 0;  // where that "*" began to match in the name
    while (n < name.size()) {
        if (w < wild.size() && wild[w] == u'*') {
            starW = ++w;
            starN = n;
        } else if (w < wild.size() && (wild[w] == u'?' || wild[w] == name[n])) {
            ++n;
            ++w;
        } else if (starW >= 0) {
            w = starW;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (w < wild.size() && wild[w] == u'*')
        ++w;
    return w == wild.size();
}

// Length of the valid UTF-8 sequence at p, or 0 when the byte there begins none.
int sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; bytes from
    // 0xF5 up start nothing.
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else
        return 0;
    // A sequence cut short by the end of the name counts as invalid.
    if (end - p < length)
        return 0;
    // Only the second byte has the narrowed range; for example, E0 80 80 is refused because 0x80
    // is below 0xA0.
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// The name as text, each undecodable byte a "?".
FolderEntry decode(const QByteArray& raw)
{
    FolderEntry entry;
    entry.decodable = true;
    QByteArray valid;
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* end = p + raw.size();
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length == 0) {
            entry.decodable = false;
            valid += '?';
            ++p;
        } else {
            valid.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    entry.name = QString::fromUtf8(valid);
    return entry;
}

QHash<QString, qint64> g_folderReads;

} // namespace

qint64 folderReads(const QString& path)
{
    return g_folderReads.value(QDir::cleanPath(path));
}

QList<FolderEntry> readFolder(const QString& path)
{
    // Counted even when the folder cannot be read.
    ++g_folderReads[QDir::cleanPath(path)];
    QList<FolderEntry> entries;
    const QByteArray folder = QFile::encodeName(path);
    for (const QByteArray& raw : namesIn(folder)) {
        FolderEntry entry = decode(raw);
        // The path is built from the raw bytes, so entries whose names cannot be decoded are still
        // stat'ed.
        const QByteArray full = folder + '/' + raw;
        struct stat st {};
        entry.link = ::lstat(full.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        // stat follows links, so a link to a regular file has both link and file true, while a
        // dangling link has file false.
        entry.file = ::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode);
        entries << entry;
    }
    return entries;
}

bool listedBefore(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // Case-insensitive ties are broken by code points, so "ABC" sorts before "abc" and the order
    // is total.
    return c != 0 ? c < 0 : a < b;
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent)
{
    setSortingEnabled(false);
}

void FileListBox::setPath(const QString& path)
{
    m_path = path;
    Refresh();
}

void FileListBox::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    Refresh();
}

bool FileListBox::matches(const QString& name, const QString& pattern)
{
    const QString folded = name.toCaseFolded();
    const QStringList parts = pattern.split(QLatin1Char(';'));
    bool anyWildcard = false;
    for (const QString& part : parts) {
        const QString wild = part.trimmed().toCaseFolded();
        // Empty parts from ";;" or a trailing ";" are skipped; a pattern of only such parts
        // matches every name.
        if (wild.isEmpty())
            continue;
        anyWildcard = true;
        // "*.*" is every name, with or without a dot.
        if (wild == QStringLiteral("*.*") || wildcardMatch(folded, wild))
            return true;
    }
    return !anyWildcard; // an empty pattern lists every file
}

void FileListBox::Refresh()
{
    // Cleared first, so an empty path leaves an empty list.
    clear();
    if (m_path.isEmpty())
        return;
    QStringList names;
    QList<FolderEntry> refused;
    for (const FolderEntry& entry : readFolder(m_path)) {
        if (!matches(entry.name, m_pattern))
            continue;
        if (entry.decodable && entry.file && !(m_regularOnly && entry.link))
            names << entry.name;
        else
            refused << entry;
    }
    // The widget's own sorting is off, so the order comes from this sort alone.
    std::sort(names.begin(), names.end(), listedBefore);
    addItems(names);
    // The handler runs after the list is filled, in folder-read order.
    if (m_refused)
        for (const FolderEntry& entry : refused)
            m_refused(entry);
}

QString FileListBox::List(int index) const
{
    const QListWidgetItem* it = item(index);
    // item() gives null outside the list.
    return it ? it->text() : QString();
}

} // namespace platform
