#include "common/module1.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Module1 {

void WriteLog(const QString& line)
{
    auto& sys = platform::services();
    const QString folder = platform::rootFile(QStringLiteral("log"));
    const QString name =
        folder + QLatin1Char('/') + sys.now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    QFile file(name);
    // A missing log folder is made rather than losing the line.
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    QByteArray out;
    const bool fresh = !QFileInfo::exists(name);
    if (!file.open(fresh ? QIODevice::WriteOnly : QIODevice::Append))
        throw platform::AppError(QStringLiteral("A napló nem írható: ") + name + QStringLiteral(" (") +
                                 file.errorString() + QLatin1Char(')'));
    if (fresh)
        out += (sys.now().toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) + QStringLiteral("=====belépés======"))
                   .toUtf8() +
               "\r\n";
    out += (QStringLiteral("   ") + sys.now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("--") + line)
               .toUtf8() +
           "\r\n";
    file.write(out);
    file.close();
}

} // namespace Module1
