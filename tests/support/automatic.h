#pragma once

#include "support/processing.h"
#include "support/realprogram.h"

#include <QStringList>

#include <string>

namespace processing {

// The texts of the real program's log (without the time stamps and "--") over
// every day its runs wrote to, by the real clock it writes by, in order.
QStringList programLog(const testenv::TempRoot& env);

// The real program in a fresh root, started the way an invoicing program
// starts it ("titok ceg1"), with the test authority following the real clock
// as the program does.
class AutomaticProgramTest : public ProcessingTest {
protected:
    AutomaticProgramTest();

    bool start();
    // The program's log by the real clock, the one it writes by (programLog).
    QStringList realLog() const;
    // Not the test clock's day: the days the program ran.
    QStringList log() const { return realLog(); }
    // What the program printed and logged, for a failed assertion.
    std::string report();

    realprogram::RealProgram m_program;
};

} // namespace processing
