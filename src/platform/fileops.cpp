#include "platform/fileops.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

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

// Copies and compares go through files this many bytes at a time, so that a
// large invoice costs no more memory than a small one.
constexpr size_t kBlock = 64 * 1024;

bool writeAll(int fd, const char* data, size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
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
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Fills the buffer unless the file ends first; the count read, -1 on an error.
ssize_t readFull(int fd, char* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Where a copy's bytes come from: an open file, or bytes held by the caller.
class CopySource {
public:
    explicit CopySource(int fd) : m_fd(fd) {}
    explicit CopySource(const QByteArray& bytes) : m_bytes(&bytes) {}

    // The next block; -1 on an error, 0 at the end.
    ssize_t next(char* into, size_t size)
    {
        if (!m_bytes)
            return readFull(m_fd, into, size);
        const size_t n = std::min(size, static_cast<size_t>(m_bytes->size()) - m_at);
        std::memcpy(into, m_bytes->constData() + m_at, n);
        m_at += n;
        return static_cast<ssize_t>(n);
    }

private:
    int m_fd = -1;
    const QByteArray* m_bytes = nullptr;
    size_t m_at = 0;
};

// A digest of a run of blocks: the copy is checked against the bytes it was
// written from without holding them, even when the source changes meanwhile.
class Digest {
public:
    Digest() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
            m_failed = true;
    }
    ~Digest() { EVP_MD_CTX_free(m_context); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(const char* data, size_t size)
    {
        if (!m_failed && EVP_DigestUpdate(m_context, data, size) != 1)
            m_failed = true;
    }
    // Empty when it could not be made.
    QByteArray result()
    {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (m_failed || EVP_DigestFinal_ex(m_context, value, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(size));
    }

private:
    EVP_MD_CTX* m_context;
    bool m_failed = false;
};

// Writes the source to the file up to its end, or at most limit bytes when
// limit is not negative; the digest of what was written, empty on a failure.
QByteArray writeFrom(CopySource& source, int fd, qint64 limit)
{
    std::vector<char> block(kBlock);
    Digest digest;
    for (;;) {
        const size_t want = limit < 0 ? kBlock : static_cast<size_t>(std::min<qint64>(limit, kBlock));
        if (want == 0)
            break;
        const ssize_t got = source.next(block.data(), want);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (!writeAll(fd, block.data(), static_cast<size_t>(got)))
            return {};
        digest.add(block.data(), static_cast<size_t>(got));
        if (limit >= 0)
            limit -= got;
    }
    return digest.result();
}

// The digest of a file's bytes; empty when it cannot be read.
QByteArray digestOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<char> block(kBlock);
    Digest digest;
    ssize_t got = 0;
    while ((got = readFull(fd, block.data(), kBlock)) > 0)
        digest.add(block.data(), static_cast<size_t>(got));
    ::close(fd);
    return got < 0 ? QByteArray() : digest.result();
}

// Whether two open files hold the same bytes from where they stand.
bool sameBytes(int a, int b)
{
    std::vector<char> first(kBlock);
    std::vector<char> second(kBlock);
    for (;;) {
        const ssize_t x = readFull(a, first.data(), kBlock);
        const ssize_t y = readFull(b, second.data(), kBlock);
        if (x < 0 || x != y || std::memcmp(first.data(), second.data(), static_cast<size_t>(x)) != 0)
            return false;
        if (x == 0)
            return true;
    }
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
bool writeBeside(CopySource& source, qint64 size, const struct timespec* modified, const QString& to, QString* error,
                 const QString* from = nullptr)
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
    const QByteArray written = writeFrom(source, scratch.fd, text.isEmpty() ? -1 : size / 2);
    if (written.isEmpty() || !text.isEmpty())
        return fail(text.isEmpty() ? systemError() : text);
    if (from && g_copyFailure) {
        text = g_copyFailure(*from, to);
        if (!text.isEmpty())
            return fail(text);
    }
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
    if (!text.isEmpty() || digestOf(scratch.path) != written)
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
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(error, source.errorString());
    struct stat sourceStat {};
    if (::fstat(source.handle(), &sourceStat) != 0)
        return failed(error, systemError());

    // The bytes as they are read now, as a whole read would take them.
    CopySource bytes(source.handle());
    if (!writeBeside(bytes, sourceStat.st_size, &sourceStat.st_mtim, to, error, &from))
        return CopyOutcome::Failed;
    return CopyOutcome::Copied;
}

bool writeFileChecked(const QString& path, const QByteArray& bytes, QString* error)
{
    CopySource source(bytes);
    return writeBeside(source, bytes.size(), nullptr, path, error);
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
    if (!first.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !second.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || first.size() != second.size())
        return false;
    return sameBytes(first.handle(), second.handle());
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
