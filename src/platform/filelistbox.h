#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

namespace platform {

// A file list control: the regular files of one folder whose names match a
// pattern, sorted without regard to case. The pattern holds one or more
// wildcards separated by ";" ("*_CR*.xml;*_ST*.xml"), where "*" stands for any
// run of characters and "?" for one; names match without regard to case.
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

private:
    QString m_path;
    QString m_pattern = QStringLiteral("*.*");
};

} // namespace platform
