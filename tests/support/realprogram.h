#pragma once

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

// The built pelvor1 program, run as a separate process in real time.
namespace realprogram {

// Where the build puts the program; PELVOR1_BINARY_DIR names another build folder.
QString programPath();

// LD_PRELOAD for the real program with `library` first, keeping what the test
// itself runs under (a moved clock, for one).
QString preloadWith(const QString& library);

// The program started the way an invoicing program starts it, on a test's root
// folder and without a screen (unless the environment given names one). A
// program still running at the end is killed.
class RealProgram {
public:
    RealProgram() = default;
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;
    ~RealProgram();

    // False when the process did not start; error() says why. `environment`
    // adds to or replaces the test's own variables.
    bool start(const QString& root, const QStringList& words,
               const QProcessEnvironment& environment = QProcessEnvironment());
    // The same under another program (a tracer): `wrapper`, its program and
    // arguments, comes before the program's path and words.
    bool startUnder(const QStringList& wrapper, const QString& root, const QStringList& words,
                    const QProcessEnvironment& environment = QProcessEnvironment());

    // Waits while the program runs until the condition holds or the time is up;
    // the condition's last value.
    template <class Condition> bool waitFor(Condition condition, int ms, int pollMs = 200)
    {
        QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForFinished(pollMs);
        return condition();
    }

    QProcess& process() { return m_process; }
    // The program's own process id (under a wrapper, the wrapper's child); 0 when none runs.
    qint64 programPid() const;
    // Kills the program (first, when under a wrapper, so that a tracer's
    // death does not leave it running detached) and waits for it.
    void kill();
    std::string error() const { return m_process.errorString().toStdString(); }
    // What the program has written to its output and error channels since last read.
    std::string output() { return m_process.readAll().toStdString(); }

private:
    QProcess m_process;
    bool m_wrapped = false;
};

} // namespace realprogram

// Skips the test cleanly when the program has not been built.
#define REQUIRE_REAL_PROGRAM()                                                                                         \
    do {                                                                                                               \
        if (!QFileInfo(realprogram::programPath()).isExecutable())                                                     \
            GTEST_SKIP() << "the program is not built at " << realprogram::programPath().toStdString();                \
    } while (0)
