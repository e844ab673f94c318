#include "support/automatic.h"

#include "common/encoding.h"

#include <QDate>
#include <QDateTime>

namespace processing {

AutomaticProgramTest::AutomaticProgramTest()
{
    env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword("titok")});
    sys.setUser("szamlazo");
    authority.setClock({});
    // The real program writes its log by the real day.
    sys.setNow(QDateTime::currentDateTime());
}

bool AutomaticProgramTest::start()
{
    return m_program.start(env.root(), {"titok", "ceg1"});
}

QStringList AutomaticProgramTest::realLog() const
{
    QStringList texts;
    for (const QString& line : env.logLines(QDate::currentDate()))
        texts << line.mid(line.indexOf(QStringLiteral("--")) + 2);
    return texts;
}

std::string AutomaticProgramTest::report()
{
    return m_program.output() + "\n" + realLog().join('\n').toStdString();
}

} // namespace processing
