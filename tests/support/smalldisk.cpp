/*
 * Mounts a tmpfs of a given size over a folder so that tests can run the program on a nearly full
 * disk. The constructor needs root. It first copies the folder's contents to a temporary folder,
 * because the mount hides them, then mounts and copies them back onto the new file system. Any
 * failure is kept as the text in m_why. fill writes one filler file until the disk is full and
 * then shrinks it, and makeRoom deletes it again. The destructor detaches the mount, which brings
 * the folder's original contents back into view.
 */
#include "support/smalldisk.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool copyTree(const QString& from, const QString& to)
{
    // Copying "from/." takes hidden files as well, and -a keeps their modes and times. The copy
    // succeeds only when cp exits with 0.
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, int megabytes) : m_folder(folder)
{
    // geteuid is used because the mount call checks the effective user.
    if (::geteuid() != 0) {
        m_why = "mounting a small file system needs root";
        return;
    }
    // The contents are put aside before mounting, since the mount hides whatever the folder held.
    if (!m_aside.isValid() || !copyTree(folder, m_aside.path())) {
        m_why = "the folder could not be kept aside";
        return;
    }
    // For example, 8 megabytes gives "size=8m,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
        return;
    }
    // The flag is set before the copy back, so the destructor unmounts even when that copy fails;
    // the message in m_why then makes ready() false.
    m_mounted = true;
    if (!copyTree(m_aside.path(), folder))
        m_why = "the folder could not be copied onto the small file system";
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallDisk::fill(qint64 leave)
{
    // Unbuffered, so that every write meets the full disk itself; the blocks
    // get smaller until not even a byte fits.
    QFile filler(fillerPath());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    // For example, a disk that still has 70000 bytes free takes one 65536-byte block, then one
    // 4096-byte block, then the rest one byte at a time until a write falls short.
    for (const qsizetype size : {qsizetype(64 * 1024), qsizetype(4096), qsizetype(1)}) {
        const QByteArray block(size, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    // If leave is larger than the file, the filler is truncated to zero.
    return filler.resize(std::max<qint64>(0, filler.size() - leave));
}

void SmallDisk::makeRoom()
{
    QFile::remove(fillerPath());
}

} // namespace testsupport
