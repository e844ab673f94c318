#pragma once

#include <QList>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// One entry of a folder as the file system holds it, read byte by byte.
struct FolderEntry {
    QString name;           // its name; each byte that is not valid UTF-8 shows as "?"
    bool decodable = false; // the name is valid UTF-8, so name opens the file
    bool link = false;      // a symbolic link
    bool file = false;      // a regular file, a link followed to its end
};
// Every entry of a folder but "." and ".."; empty when it cannot be read.
QList<FolderEntry> readFolder(const QString& path);
// How often readFolder has read a folder, for tests that count listings.
qint64 folderReads(const QString& path);

// The order a file list shows names in: without regard to case, and names
// that differ only in case by their code points.
bool listedBefore(const QString& a, const QString& b);

// A file list control: the regular files of one folder whose names match a
// pattern, sorted without regard to case. The pattern holds one or more
// wildcards separated by ";" ("*_CR*.xml;*_ST*.xml"), where "*" stands for any
// run of characters and "?" for one; names match without regard to case.
// A name that is not valid UTF-8 is never listed (no text would open the
// file), nor, in a list of regular files only, a link; such entries go to the
// refusal handler.
//
// The list shows the folder as it was at its last read: setting Path or
// Pattern reads the folder again (also when the value is the same), and so
// does Refresh(); files that come or go in between are not seen until then.
// A folder that does not exist reads as empty.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    QString Path() const { return m_path; }
    void setPath(const QString& path);
    QString Pattern() const { return m_pattern; }
    void setPattern(const QString& pattern);
    // Reads the folder again.
    void Refresh();

    int ListCount() const { return count(); }
    // The file name at index (no folder); the empty text outside the list.
    QString List(int index) const;

    // Whether a file name matches a pattern of ";"-separated wildcards.
    static bool matches(const QString& name, const QString& pattern);

    // Links are refused too, even those to a regular file.
    void setRegularFilesOnly(bool only) { m_regularOnly = only; }
    // Called at each read with every entry that matches the pattern but is
    // not listed.
    void setRefusalHandler(std::function<void(const FolderEntry&)> handler) { m_refused = std::move(handler); }

private:
    std::function<void(const FolderEntry&)> m_refused;
    bool m_regularOnly = false;
    QString m_path;
    QString m_pattern = QStringLiteral("*.*");
};

} // namespace platform
