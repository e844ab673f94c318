/*
 * Builds the fixture for the real program in automatic mode: the constructor stores the encoded
 * password, sets the user and clears the authority's clock; start runs the program with the two
 * words, and the log readers read from the first day onward.
 */
#include "support/automatic.h"

#include "common/encoding.h"

#include <QDate>

namespace processing {

// m_firstDay is taken by the real clock at construction, so a run that crosses midnight still
// finds the earlier day's log.
AutomaticProgramTest::AutomaticProgramTest() : m_firstDay(QDate::currentDate())
{
    env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword("titok")});
    sys.setUser("szamlazo");
    authority.setClock({});
}

bool AutomaticProgramTest::start()
{
    return m_program.start(env.root(), {"titok", "ceg1"});
}

QStringList AutomaticProgramTest::realLog() const
{
    return logTexts(env.logLinesSince(m_firstDay));
}

std::string AutomaticProgramTest::report()
{
    return m_program.output() + "\n" + realLog().join('\n').toStdString();
}

} // namespace processing
