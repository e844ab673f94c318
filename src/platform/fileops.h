#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

// How a checked copy ended.
enum class CopyOutcome {
    Copied,        // the target holds the source's bytes
    SourceMissing, // there was nothing to copy
    Failed,        // the target could not be written or does not read back the same
};

// Copies a file onto a target, replacing it, keeping the source's modification
// time the way the system's own copy does. The copy is written, synced and read
// back under a scratch name beside the target, and only then renamed over it:
// a copy that fails at any point leaves the target as it was (absent, or the
// older file) and no scratch file behind. The source is never touched. On
// failure, error (when given) says why.
CopyOutcome copyFileChecked(const QString& from, const QString& to, QString* error = nullptr);

// Writes bytes to a file, replacing it, the way copyFileChecked writes its
// copy: a write that fails at any point leaves the file as it was.
bool writeFileChecked(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Copies, checks the copy, and only then deletes the source (a failed delete
// is ignored: the file then sits in both places). A failed copy leaves the
// source where it was.
CopyOutcome moveFileChecked(const QString& from, const QString& to, QString* error = nullptr);

// Renames a file within its file system (no data space needed), but never
// over an existing file. False, with the reason in error, otherwise.
bool renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Puts a marker file in place from its installed template, replacing it. A
// marker's content is never read, so without the template an empty marker
// serves as well; only a marker that cannot be created at all raises.
void placeMarker(const QString& templatePath, const QString& target);

// Deletes a file; a missing or undeletable file is not an error.
void removeFileQuietly(const QString& path);

// Deletes a file. False, with the reason in error (when given), when the file
// is still there afterwards; a file that was not there counts as deleted.
bool removeFile(const QString& path, QString* error = nullptr);

// What a file looks like from outside: a writer still at it changes its size
// or its modification time.
struct FileState {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};
FileState fileState(const QString& path);

// Whether a regular file is there under this path itself (not a link to one).
bool isRegularFile(const QString& path);

// Whether any process, this one included, holds the file open for writing: a
// writer that pauses with its file open is not done with it. Asks the kernel
// for a read lease, refused while a writer has the file open; where leases
// are not to be had (another owner's file, a file system without them), the
// open files of the process table are looked at instead.
bool isOpenForWriting(const QString& path);
// The process-table way alone: every process's open descriptors on the file
// and the access mode each was opened with.
bool isOpenForWritingByProcessTable(const QString& path);

// Tests: this function answers isOpenForWriting instead. An empty function
// puts the real behaviour back.
void setOpenForWritingForTests(std::function<bool(const QString& path)> probe);

// Whether two files hold the same bytes; false also when either cannot be read.
bool sameContent(const QString& a, const QString& b);

// The raw names in a folder, without "." and ".."; empty when it cannot be read.
QList<QByteArray> namesIn(const QByteArray& folder);

// Removes the scratch files that copies and checked writes cut short by a
// kill left in a folder and in the folders directly in it. Only for a start
// that holds the instance lock: a running copy's scratch files are in use.
// The number removed.
int removeScratchFiles(const QString& root);

// Tests: a copy whose target this function answers with a non-empty text
// fails with that text (the disk full, a locked file of the same name).
// An empty function puts the real behaviour back.
void setCopyFailureForTests(std::function<QString(const QString& from, const QString& to)> failure);

// The stages of a copy or a checked write after the scratch file beside the
// target is created.
enum class CopyStage { Write, Sync, Close, Compare, Rename };

// Tests: a copy or checked write onto a target this function answers with a
// non-empty text for a stage fails there with that text, as a full disk would:
// at Write only half the bytes reach the scratch file. An empty function puts
// the real behaviour back.
void setCopyStageFailureForTests(std::function<QString(CopyStage stage, const QString& to)> failure);

// Tests: a delete of a path this function answers with a non-empty text fails
// with that text (a file another program holds open). Quiet deletes fail too.
// An empty function puts the real behaviour back.
void setRemoveFailureForTests(std::function<QString(const QString& path)> failure);

} // namespace platform
