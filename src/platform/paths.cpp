/*
 * Builds every file path from one root folder, taken from the environment or else the home folder.
 */
#include "platform/paths.h"

#include <QDir>

namespace platform {

QString rootPath()
{
    QString root = qEnvironmentVariable("PELVOR1_ROOT");
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/pelvor1");
    // Trailing slashes are cut but a lone "/" stays, so "/data/p1//" gives "/data/p1".
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

// Joining with one "/" depends on that trimmed root.
QString rootFile(const QString& relative) { return rootPath() + QLatin1Char('/') + relative; }

QString rootFolder(const QString& folder) { return rootPath() + QLatin1Char('/') + folder + QLatin1Char('/'); }

QString databasePath() { return rootFile(QStringLiteral("pelvor1.db")); }

} // namespace platform
