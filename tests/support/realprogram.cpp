/*
 * Runs the built pelvor1 program as a child process, either directly or after a wrapper program's
 * name and arguments, and kills it when the RealProgram goes. startUnder builds the child's
 * environment from the test's own, then the root folder and the offscreen platform, then the
 * caller's variables. It also records whether a wrapper is in use. programPid and kill read that
 * flag so that they reach the program itself, which under a wrapper is the wrapper's child, rather
 * than only the wrapper.
 */
#include "support/realprogram.h"

#include <QFile>
#include <QProcessEnvironment>

#include <csignal>

namespace realprogram {

QString programPath()
{
    // The environment variable, when set, wins over the folder fixed at build time.
    QString dir = qEnvironmentVariable("PELVOR1_BINARY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PELVOR1_BINARY_DIR);
    return dir + QStringLiteral("/src/pelvor1");
}

RealProgram::~RealProgram()
{
    kill();
}

qint64 RealProgram::programPid() const
{
    const qint64 pid = m_process.processId();
    // Without a wrapper, the QProcess id is the program's own; it is 0 when nothing runs.
    if (!m_wrapped || pid <= 0)
        return pid;
    // This Linux proc file lists the wrapper thread's child ids, separated by spaces. The first
    // one is taken, and an empty file gives 0.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toLongLong();
}

void RealProgram::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The program is killed before the wrapper, so that it is not left running on its own once its
    // parent dies.
    if (const qint64 pid = m_wrapped ? programPid() : 0; pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    m_process.kill();
    // Waits at most 5 seconds for the process to end.
    m_process.waitForFinished(5000);
}

QString preloadWith(const QString& library)
{
    const QString outer = qEnvironmentVariable("LD_PRELOAD");
    // For example, library "/b.so" with "/a.so" already set gives "/b.so:/a.so".
    return outer.isEmpty() ? library : library + QLatin1Char(':') + outer;
}

bool RealProgram::start(const QString& root, const QStringList& words, const QProcessEnvironment& environment)
{
    return startUnder({}, root, words, environment);
}

bool RealProgram::startUnder(const QStringList& wrapper, const QString& root, const QStringList& words,
                             const QProcessEnvironment& environment)
{
    // The caller's environment is inserted last, so it can replace PELVOR1_ROOT or QT_QPA_PLATFORM
    // as well.
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("PELVOR1_ROOT"), root);
    all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    all.insert(environment);
    m_process.setProcessEnvironment(all);
    // Merged channels make output() return the program's standard error along with its standard
    // output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_wrapped = !wrapper.isEmpty();
    if (wrapper.isEmpty())
        m_process.start(programPath(), words);
    else
        m_process.start(wrapper.front(), wrapper.mid(1) + QStringList{programPath()} + words);
    // Waits up to 10 seconds for the process to start.
    return m_process.waitForStarted(10000);
}

} // namespace realprogram
