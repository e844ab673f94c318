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

} // namespace Install
