#include "platform/filelistbox.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    while (w < wild.size() && wild[w] == u'*')
        ++w;
    return w == wild.size();
}

} // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) { setSortingEnabled(false); }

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
    clear();
    if (m_path.isEmpty())
        return;
    QStringList names;
    const QFileInfoList entries = QDir(m_path).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        if (info.isFile() && matches(info.fileName(), m_pattern))
            names << info.fileName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    addItems(names);
}

QString FileListBox::List(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

} // namespace platform
