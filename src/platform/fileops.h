#pragma once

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
// time the way the system's own copy does, and reads the target back: only a
// target that holds the source's bytes counts as copied. The source is never
// touched. On failure, error (when given) says why.
CopyOutcome copyFileChecked(const QString& from, const QString& to, QString* error = nullptr);

// Copies, checks the copy, and only then deletes the source (a failed delete
// is ignored: the file then sits in both places). A failed copy leaves the
// source where it was.
CopyOutcome moveFileChecked(const QString& from, const QString& to, QString* error = nullptr);

// Puts a marker file in place from its installed template, replacing it. A
// marker's content is never read, so without the template an empty marker
// serves as well; only a marker that cannot be created at all raises.
void placeMarker(const QString& templatePath, const QString& target);

// Deletes a file; a missing or undeletable file is not an error.
void removeFileQuietly(const QString& path);

// Tests: a copy whose target this function answers with a non-empty text
// fails with that text (the disk full, a locked file of the same name).
// An empty function puts the real behaviour back.
void setCopyFailureForTests(std::function<QString(const QString& from, const QString& to)> failure);

} // namespace platform
