#pragma once

// The folders, marker files and answer files the processing window's steps share.

#include "common/module1.h"
#include "platform/paths.h"

#include <QString>

namespace feldolgozas_files {

// The folder texts with their closing separator; a path is the folder text
// followed directly by the file name.
inline QString inbox()
{
    return platform::rootFolder(QStringLiteral("mappa1"));
}
inline QString work()
{
    return platform::rootFolder(QStringLiteral("mappa2"));
}
inline QString failed()
{
    return platform::rootFolder(QStringLiteral("mappa3"));
}
inline QString accepted()
{
    return platform::rootFolder(QStringLiteral("mappa4"));
}

// The pattern of the invoice files in the inbox and the work folder.
inline QString pattern()
{
    return QStringLiteral("*_CR*.xml;*_ST*.xml;*_MO*.xml");
}

inline QString marker(const char* name)
{
    return inbox() + QLatin1String(name);
}
inline QString rootFile(const char* name)
{
    return platform::rootFile(QLatin1String(name));
}

// A copy that did not come about, with the file and the reason.
inline QString copyFailureLine(const QString& from, const QString& to, const QString& error)
{
    return QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") + from + QStringLiteral(" -> ") + to +
           QStringLiteral(" (") + error + QLatin1Char(')');
}
inline void logCopyFailure(const QString& from, const QString& to, const QString& error)
{
    Module1::WriteLog(copyFailureLine(from, to, error));
}

} // namespace feldolgozas_files
