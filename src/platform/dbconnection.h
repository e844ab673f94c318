#pragma once

#include "platform/errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace platform {

// A named connection to an existing database file, open for this object's
// life and closed and removed when it goes. A missing file is an error: the
// program never creates its database. Every query made through it must be
// gone before the connection is.
class DbConnection {
public:
    // Opens the file read and write; throws AppError with the engine's text.
    explicit DbConnection(const QString& file);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    const QString& name() const { return m_name; }
    // Whether the file under its path is no longer the one it opened (deleted
    // or replaced): an open connection would go on with the old one unseen.
    bool fileReplaced() const;
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // Prepares and runs one statement with its "?" placeholders bound in
    // order; throws AppError with the engine's text. A selection is forward
    // only: read it, then let it go, so that no lock outlives the reading.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {}) const;

private:
    QString m_name;
    QString m_file;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// The work of a file's first opening in the process, given by the layer that
// knows the program's schema. True when done; otherwise it is done again at
// the file's next opening.
void setFirstOpening(std::function<bool(const QString& connection)> action);

// A connection name no other connection of the process has.
QString uniqueConnectionName(const QString& prefix);

// The marks of `count` bound values in an IN list: "?, ?, ?".
QString placeholders(qsizetype count);

// The engine's error as the error passed to the caller.
AppError sqlError(const QSqlError& error);

// A value as the database stores it: a date and time becomes the text
// "yyyy-MM-dd HH:mm:ss", which sorts like the date; everything else unchanged.
QVariant storedValue(const QVariant& value);

// Prepares and runs one statement on a named connection (see DbConnection::exec).
QSqlQuery execOn(const QString& connection, const QString& sql, const QVariantList& binds = {},
                 bool forwardOnly = true);

// Tests and benches: called with every statement execOn runs, before it runs,
// to see what a step asks of the engine. An empty function stops it.
void setStatementObserver(std::function<void(const QString& sql, const QVariantList& binds)> observer);

// Tests: how long connections opened from now on wait for another's lock,
// so that a locked file fails at once; 0 puts the half minute back.
void setLockWaitForTests(int milliseconds);

// The mouse pointer as an hourglass for this object's life (only when the
// program has a window system at all).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_set = false;
};

} // namespace platform
