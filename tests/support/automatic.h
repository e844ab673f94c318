#pragma once

#include "support/processing.h"
#include "support/realprogram.h"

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
    // The program's log by the real clock, the one it writes by.
    QStringList realLog() const;
    // What the program printed and logged, for a failed assertion.
    std::string report();

    realprogram::RealProgram m_program;
};

} // namespace processing
