#pragma once

#include <QString>

#include <cstdint>
#include <random>

namespace Module1 {

// Draws request identifiers from a pseudo-random sequence and the clock's
// second, read for each character. A generator not seeded starts the same
// sequence every time; the program seeds its own at start, or two runs
// started in the same second would send the same identifiers.
class RequestIdGenerator {
public:
    RequestIdGenerator() = default;
    explicit RequestIdGenerator(std::uint32_t seed) : m_engine(seed) {}
    void seed(std::uint32_t value) { m_engine.seed(value); }

    // Three letters followed by twelve digits; the digits are drawn first.
    QString next();

private:
    // The next value of the sequence, single precision, 0 <= r < 1.
    float nextRandom();
    QChar draw(const QString& table);

    std::mt19937 m_engine;
};

// A seed no other start of the program is likely to draw, even in the same second.
std::uint32_t freshRequestIdSeed();

// The generator that NewRequestId uses for the whole process.
RequestIdGenerator& requestIdGenerator();

} // namespace Module1
