#pragma once

#include <QString>

namespace platform {

// The program's root folder: $PELVOR1_ROOT when set, else ~/pelvor1.
// Always without a trailing separator.
QString rootPath();
// root + "/" + a relative name such as "mappa1/FUT.txt".
QString rootFile(const QString& relative);
// root + "/" + folder + "/", the form the steps join file names to.
QString rootFolder(const QString& folder);
// The database file, root/pelvor1.db.
QString databasePath();

// The database the program works on: the one the data controls open unless
// given another. The shared module sets it (its DbPath).
inline QString programDatabase;

} // namespace platform
