#include "support/realprogram.h"

#include <QProcessEnvironment>

namespace realprogram {

QString programPath()
{
    QString dir = qEnvironmentVariable("PELVOR1_BINARY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PELVOR1_BINARY_DIR);
    return dir + QStringLiteral("/src/pelvor1");
}

RealProgram::~RealProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool RealProgram::start(const QString& root, const QStringList& words, const QProcessEnvironment& environment)
{
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("PELVOR1_ROOT"), root);
    all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    all.insert(environment);
    m_process.setProcessEnvironment(all);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(programPath(), words);
    return m_process.waitForStarted(10000);
}

} // namespace realprogram
