#pragma once

#include <QString>
#include <QStringList>

namespace Install {

// Creates what the program expects under root: mappa1..mappa4, log, the marker
// templates FUT.txt and FIND.txt, and pelvor1.db with its tables and the proxi
// row with key 1. A new root is the owner's only (0700), and so is a new
// database (0600). Nothing that exists is replaced or altered. Lines describing
// what was done (or what failed) go to report. False when anything failed.
bool createRoot(const QString& root, QStringList& report);

// Adds the indexes the program's queries use to the database of an open
// connection, where they are missing. False when the engine refused one
// (a table missing, the file locked or read-only); the program works
// without them, only slower.
bool addIndexes(const QString& connection);

} // namespace Install
