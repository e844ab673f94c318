#pragma once

#include <QString>

namespace testsupport {

// Another program's connection to a database file (a backup, a database
// viewer) that can hold the whole file locked: while it does, the program can
// neither read nor write it.
class OtherProgramLock {
public:
    explicit OtherProgramLock(const QString& file);
    ~OtherProgramLock();
    OtherProgramLock(const OtherProgramLock&) = delete;
    OtherProgramLock& operator=(const OtherProgramLock&) = delete;

    // BEGIN EXCLUSIVE, waiting a while for the program's own writes to end.
    bool take();
    void release();
    bool held() const { return m_held; }

private:
    QString m_name;
    bool m_held = false;
};

} // namespace testsupport
