#include "platform/fileops.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::function<QString(const QString&, const QString&)> g_copyFailure;
std::function<QString(const QString&)> g_removeFailure;
std::function<QString(CopyStage, const QString&)> g_copyStageFailure;
std::function<bool(const QString&)> g_openForWriting;

CopyOutcome failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return CopyOutcome::Failed;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString stageFailure(CopyStage stage, const QString& to)
{
    return g_copyStageFailure ? g_copyStageFailure(stage, to) : QString();
}

const char* const kScratchStart = ".pelvor1-copy-";
const char* const kScratchEnd = ".tmp";

// The half-made copy beside the target. Its name ends in neither ".xml" nor
// anything a folder pattern of the program looks for, so no list ever shows
// it, even when a crash leaves it behind. Removed unless released.
struct Scratch {
    explicit Scratch(const QString& target) : folder(QFileInfo(target).absolutePath()) {}
    ~Scratch()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool open()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = folder + QLatin1Char('/') + QLatin1String(kScratchStart) +
                                      QString::number(QRandomGenerator::global()->generate64(), 36) +
                                      QLatin1String(kScratchEnd);
            const QByteArray native = QFile::encodeName(candidate);
            fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                path = candidate;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        why = systemError();
        return false;
    }
    bool close()
    {
        const int result = ::close(fd);
        fd = -1;
        if (result != 0)
            why = systemError();
        return result == 0;
    }
    void release() { path.clear(); }

    QString folder;
    QString path;
    QString why;
    int fd = -1;
};

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? bytes : QByteArray();
}

} // namespace

QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    ::closedir(d);
    return names;
}

namespace {

// So that the rename itself outlives a power cut; a folder that cannot be
// synced does not undo a copy that is in place.
void syncFolderOf(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The bytes are written in full beside the target and renamed over it only
// once they read back the same: a full disk, or any other failure on the way,
// leaves the target as it was and no half file under its name.
bool writeBeside(const QByteArray& bytes, const struct timespec* modified, const QString& to, QString* error)
{
    const auto fail = [error](const QString& text) {
        failed(error, text);
        return false;
    };
    Scratch scratch(to);
    if (!scratch.open())
        return fail(scratch.why);
    struct stat targetStat {};
    if (::stat(QFile::encodeName(to).constData(), &targetStat) == 0)
        ::fchmod(scratch.fd, targetStat.st_mode & 07777);

    QString text = stageFailure(CopyStage::Write, to);
    if (!writeAll(scratch.fd, text.isEmpty() ? bytes : bytes.left(bytes.size() / 2)) || !text.isEmpty())
        return fail(text.isEmpty() ? systemError() : text);
    text = stageFailure(CopyStage::Sync, to);
    if (!text.isEmpty() || ::fsync(scratch.fd) != 0)
        return fail(text.isEmpty() ? systemError() : text);
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(scratch.fd, times);
    }
    text = stageFailure(CopyStage::Close, to);
    if (!scratch.close() || !text.isEmpty())
        return fail(text.isEmpty() ? scratch.why : text);
    text = stageFailure(CopyStage::Compare, to);
    if (!text.isEmpty() || readAllOf(scratch.path) != bytes)
        return fail(text.isEmpty() ? QStringLiteral("A másolat nem egyezik a forrással: ") + to : text);
    text = stageFailure(CopyStage::Rename, to);
    if (!text.isEmpty() ||
        ::rename(QFile::encodeName(scratch.path).constData(), QFile::encodeName(to).constData()) != 0)
        return fail(text.isEmpty() ? systemError() : text);
    scratch.release();
    syncFolderOf(to);
    return true;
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
    struct stat sourceStat {};
    const bool haveTime = ::fstat(source.handle(), &sourceStat) == 0;
    source.close();

    if (g_copyFailure) {
        const QString text = g_copyFailure(from, to);
        if (!text.isEmpty())
            return failed(error, text);
    }

    return writeBeside(bytes, haveTime ? &sourceStat.st_mtim : nullptr, to, error) ? CopyOutcome::Copied
                                                                                   : CopyOutcome::Failed;
}

bool writeFileChecked(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeBeside(bytes, nullptr, path, error);
}

CopyOutcome moveFileChecked(const QString& from, const QString& to, QString* error)
{
    const CopyOutcome outcome = copyFileChecked(from, to, error);
    if (outcome == CopyOutcome::Copied)
        removeFileQuietly(from);
    return outcome;
}

bool renameNoReplace(const QString& from, const QString& to, QString* error)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (error)
        *error = systemError();
    return false;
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

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isOpenForWritingByProcessTable(const QString& path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return false;
    for (const QByteArray& pid : namesIn("/proc")) {
        if (pid.isEmpty() || pid.at(0) < '1' || pid.at(0) > '9')
            continue;
        const QByteArray process = "/proc/" + pid;
        for (const QByteArray& fd : namesIn(process + "/fd")) {
            struct stat open {};
            if (::stat((process + "/fd/" + fd).constData(), &open) != 0 || open.st_dev != file.st_dev ||
                open.st_ino != file.st_ino)
                continue;
            QFile info(QString::fromLatin1(process + "/fdinfo/" + fd));
            if (!info.open(QIODevice::ReadOnly))
                continue; // closed meanwhile
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (!line.startsWith("flags:"))
                    continue;
                bool ok = false;
                const int flags = line.mid(6).trimmed().toInt(&ok, 8);
                if (!ok || (flags & O_ACCMODE) != O_RDONLY)
                    return true;
            }
        }
    }
    return false;
}

bool isOpenForWriting(const QString& path)
{
    if (g_openForWriting)
        return g_openForWriting(path);
    // A writer that opens the file while the lease is held breaks it, and the
    // kernel tells the holder with SIGIO, whose default would end the program.
    static const bool quiet = [] {
        struct sigaction now {};
        if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
        return true;
    }();
    (void)quiet;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false; // nothing there to be written
    const int leased = ::fcntl(fd, F_SETLEASE, F_RDLCK);
    const int why = errno;
    if (leased == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    if (leased == 0)
        return false;
    if (why == EAGAIN)
        return true;
    return isOpenForWritingByProcessTable(path);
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

int removeScratchFiles(const QString& root)
{
    int removed = 0;
    QList<QByteArray> folders{QFile::encodeName(root)};
    for (const QByteArray& name : namesIn(folders.first())) {
        const QByteArray folder = folders.first() + '/' + name;
        struct stat st {};
        if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            folders << folder;
    }
    for (const QByteArray& folder : folders)
        for (const QByteArray& name : namesIn(folder))
            if (name.startsWith(kScratchStart) && name.endsWith(kScratchEnd) &&
                ::unlink((folder + '/' + name).constData()) == 0)
                ++removed;
    return removed;
}

void setCopyFailureForTests(std::function<QString(const QString& from, const QString& to)> failure)
{
    g_copyFailure = std::move(failure);
}

void setCopyStageFailureForTests(std::function<QString(CopyStage stage, const QString& to)> failure)
{
    g_copyStageFailure = std::move(failure);
}

void setOpenForWritingForTests(std::function<bool(const QString& path)> probe)
{
    g_openForWriting = std::move(probe);
}

void setRemoveFailureForTests(std::function<QString(const QString& path)> failure)
{
    g_removeFailure = std::move(failure);
}

} // namespace platform
