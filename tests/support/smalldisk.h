#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

namespace testsupport {

// A file system of a few megabytes of its own (a tmpfs) mounted over a folder,
// with what the folder held copied onto it, so that a test can fill the disk
// under the program. Mounting needs root; without it ready() is false and why()
// says so. Unmounted when it goes: anything that runs on it must end first.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return m_mounted && m_why.empty(); }
    const std::string& why() const { return m_why; }

    // Fills the disk with one file until no byte more fits, then gives `leave`
    // bytes back. False when the filler could not be written.
    bool fill(qint64 leave = 0);
    // Removes the filler: the disk has its space again.
    void makeRoom();
    QString fillerPath() const { return m_folder + QStringLiteral("/filler.bin"); }

private:
    QString m_folder;
    QTemporaryDir m_aside;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace testsupport
