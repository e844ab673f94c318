#pragma once

#include "support/processing.h"
#include "support/realprogram.h"

#include <QDate>
#include <QStringList>

#include <string>

namespace processing {

// The real program in a fresh root, started the way an invoicing program
// starts it ("titok ceg1"), with the test authority following the real clock
// as the program does.
class AutomaticProgramTest : public ProcessingTest {
protected:
    AutomaticProgramTest();

    bool start();
    // What the program logged since the test began, from every day's log the
    // run spanned (it writes by the real clock, and may pass midnight).
    QStringList realLog() const;
    // The fixture's log is the fake clock's day, not the program's.
    QStringList log() const = delete;
    // What the program printed and logged, for a failed assertion.
    std::string report();

    realprogram::RealProgram m_program;

private:
    const QDate m_firstDay;
};

} // namespace processing
