#pragma once

#include <QString>
#include <QStringList>

// The details file and its numbered lines, shared by the details feed and the
// details window's filter.
namespace detailsfeed {

// The file every details request rewrites (Windows-1252).
QString detailsFilePath();

// "[  n]" and the text for 1 to 9, "[n]" and the text from 10 on.
QString numberedLine(int n, const QString& text);

// The lines of the details file, decoded from Windows-1252. A line ends at CR
// or CR LF; a lone LF stays inside its line; the last line needs no end.
// Throws AppError when the file cannot be opened or read.
QStringList readDetailsLines();

// The lines of Windows-1252 bytes, split as above.
QStringList splitLines(const QByteArray& bytes);

// Text in Windows-1252 as a string.
QString fromWindows1252(const QByteArray& bytes);

// Where the details are shown: shown with the text above its list, then the
// list takes the numbered lines one by one.
class DetailsView {
public:
    virtual void showDetails(const QString& text) = 0;
    virtual void addDetailsLine(const QString& line) = 0;

protected:
    ~DetailsView() = default;
};

// The program's details view: its details window.
DetailsView& detailsView();

} // namespace detailsfeed
