#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// An error passed on to the caller, with a number and a description the way
// the program reports them ("A system call returned an error code of 5").
class AppError : public std::runtime_error {
public:
    AppError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
    {
    }
    explicit AppError(const QString& description) : AppError(0, description) {}

    int number() const { return m_number; }
    const QString& description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// Thrown by the test services' endProgram, so a test can see that the program
// would have ended there. Never thrown in production.
struct ProgramEnded {
    int exitCode = 0;
};

// The text of any exception for a report.
QString describe(const std::exception& e);

} // namespace platform
