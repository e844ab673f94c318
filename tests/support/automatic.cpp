#include "support/automatic.h"

#include "common/encoding.h"

#include <QDate>
#include <QDir>

namespace processing {

AutomaticProgramTest::AutomaticProgramTest()
{
    env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword("titok")});
    sys.setUser("szamlazo");
    authority.setClock({});
}

bool AutomaticProgramTest::start()
{
    return m_program.start(env.root(), {"titok", "ceg1"});
}

QStringList programLog(const testenv::TempRoot& env)
{
    QStringList texts;
    const QStringList days =
        QDir(env.path(QStringLiteral("log"))).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString& day : days)
        for (const QString& line : env.logLines(QDate::fromString(day.left(8), QStringLiteral("yyyyMMdd"))))
            texts << line.mid(line.indexOf(QStringLiteral("--")) + 2);
    return texts;
}

QStringList AutomaticProgramTest::realLog() const
{
    return programLog(env);
}

std::string AutomaticProgramTest::report()
{
    return m_program.output() + "\n" + realLog().join('\n').toStdString();
}

} // namespace processing
