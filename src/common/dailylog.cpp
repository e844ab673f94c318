#include "common/module1.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Module1 {

namespace {

[[noreturn]] void cannotWrite(const QString& name, const QFile& file)
{
    throw platform::AppError(QStringLiteral("A napló nem írható: ") + name + QStringLiteral(" (") + file.errorString() +
                             QLatin1Char(')'));
}

} // namespace

// A text goes into one line whatever it holds: a line break or another control
// character in a file name or an answer could otherwise forge a line of its own.
QString OneLogLine(const QString& text, bool breaksAsBlanks)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QString line = text;
    if (breaksAsBlanks)
        line.replace(breaks, QStringLiteral(" "));
    for (QChar& c : line) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    return line;
}

// One file per day; each call opens, writes and closes it, so other programs
// may read it between calls. The clock is read at each place it is used.
// The text is UTF-8, the system's own encoding here.
void WriteLog(const QString& line)
{
    auto& sys = platform::services();
    const QString folder = platform::rootFile(QStringLiteral("log"));
    const QString name =
        folder + QLatin1Char('/') + sys.now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    // A missing log folder is made rather than losing the line.
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    QFile file(name);
    QByteArray out;
    // A new file is only ever created, never truncated, even if another
    // process made it a moment ago: then this line goes after its lines.
    const bool fresh = !QFileInfo::exists(name) && file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!fresh && !file.open(QIODevice::WriteOnly | QIODevice::Append))
        cannotWrite(name, file);
    if (fresh)
        out += (sys.now().toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) + QStringLiteral("=====belépés======"))
                   .toUtf8() +
               "\r\n";
    out += (QStringLiteral("   ") + sys.now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("--") +
            OneLogLine(line))
               .toUtf8() +
           "\r\n";
    if (file.write(out) != out.size() || !file.flush())
        cannotWrite(name, file);
    file.close();
}

} // namespace Module1
