#pragma once

#include <QString>

#include <random>

namespace Module1 {

// Draws request identifiers. The pseudo-random sequence is never seeded, so
// every new generator (and every run of the program) starts the same
// sequence; the clock's second, read for each character, is the other input.
class RequestIdGenerator {
public:
    // Three letters followed by twelve digits; the digits are drawn first.
    QString next();

private:
    // The next value of the sequence, single precision, 0 <= r < 1.
    float nextRandom();
    QChar draw(const QString& table);

    std::mt19937 m_engine; // default-constructed: the same start every run
};

// The generator that NewRequestId uses for the whole process.
RequestIdGenerator& requestIdGenerator();

} // namespace Module1
