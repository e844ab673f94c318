#include "common/install.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QTextStream>

// Creates the root folder, its work folders, the marker templates and the
// database. Safe to run again: nothing that exists is replaced.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList report;
    const bool ok = Install::createRoot(platform::rootPath(), report);
    for (const QString& line : report)
        (ok ? out : err) << line << '\n';
    return ok ? 0 : 1;
}
