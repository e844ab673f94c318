#include "platform/fileops.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

namespace {

std::function<QString(const QString&, const QString&)> g_copyFailure;
std::function<QString(const QString&)> g_removeFailure;

CopyOutcome failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return CopyOutcome::Failed;
}

} // namespace

CopyOutcome copyFileChecked(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.exists()) {
        if (error)
            *error = QStringLiteral("A fájl nem létezik: ") + from;
        return CopyOutcome::SourceMissing;
    }
    if (!source.open(QIODevice::ReadOnly))
        return failed(error, source.errorString());
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return failed(error, source.errorString());
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    source.close();

    if (g_copyFailure) {
        const QString text = g_copyFailure(from, to);
        if (!text.isEmpty())
            return failed(error, text);
    }

    // Written beside the target and renamed over it, so that a failed write
    // never leaves a half file under the target's name.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return failed(error, target.errorString());
    if (target.write(bytes) != bytes.size()) {
        const QString why = target.errorString();
        target.cancelWriting();
        return failed(error, why);
    }
    if (!target.commit())
        return failed(error, target.errorString());

    QFile copy(to);
    if (!copy.open(QIODevice::ReadWrite))
        return failed(error, copy.errorString());
    if (modified.isValid())
        copy.setFileTime(modified, QFileDevice::FileModificationTime);
    const QByteArray back = copy.readAll();
    copy.close();
    if (back != bytes)
        return failed(error, QStringLiteral("A másolat nem egyezik a forrással: ") + to);
    return CopyOutcome::Copied;
}

CopyOutcome moveFileChecked(const QString& from, const QString& to, QString* error)
{
    const CopyOutcome outcome = copyFileChecked(from, to, error);
    if (outcome == CopyOutcome::Copied)
        removeFileQuietly(from);
    return outcome;
}

void placeMarker(const QString& templatePath, const QString& target)
{
    if (copyFileChecked(templatePath, target) == CopyOutcome::Copied)
        return;
    QFile empty(target);
    if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QString::fromUtf8("A jelzőfájl nem hozható létre: ") + target);
}

void removeFileQuietly(const QString& path)
{
    removeFile(path);
}

bool removeFile(const QString& path, QString* error)
{
    if (g_removeFailure) {
        const QString text = g_removeFailure(path);
        if (!text.isEmpty()) {
            if (error)
                *error = text;
            return false;
        }
    }
    QFile file(path);
    if (file.remove() || !file.exists())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

FileState fileState(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    if (first.size() != second.size())
        return false;
    const QByteArray bytes = first.readAll();
    return first.error() == QFileDevice::NoError && second.readAll() == bytes && second.error() == QFileDevice::NoError;
}

void setCopyFailureForTests(std::function<QString(const QString& from, const QString& to)> failure)
{
    g_copyFailure = std::move(failure);
}

void setRemoveFailureForTests(std::function<QString(const QString& path)> failure)
{
    g_removeFailure = std::move(failure);
}

} // namespace platform
