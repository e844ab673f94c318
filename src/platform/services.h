#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

namespace platform {

// Message box styles and answers, with the numbers the program's boxes use.
namespace Msg {
constexpr int OkOnly = 0;
constexpr int OkCancel = 1;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;

constexpr int AnswerOk = 1;
constexpr int AnswerCancel = 2;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

constexpr int buttonsOf(int style) { return style & 0x0F; }
constexpr int iconOf(int style) { return style & 0xF0; }
} // namespace Msg

// What the program takes from its operating system. Production uses the real
// thing; tests install a fake with a virtual clock and scripted answers.
class Services {
public:
    virtual ~Services() = default;

    virtual void beep() = 0;
    // Modal message box; returns the answer code (Msg::Answer*).
    virtual int msgBox(const QString& text, int style, const QString& title) = 0;
    virtual void sleep(int ms) = 0;
    // Current local date and time.
    virtual QDateTime now() = 0;
    // Ends the process at once: no further handler runs.
    [[noreturn]] virtual void endProgram(int exitCode) = 0;
    // The logged-on user's name; false with an error code when it cannot be read.
    virtual bool userName(QString& name, int& errorCode) = 0;
    // Minutes such that UTC = local + bias, for the given local time. Throws on failure.
    virtual int timeBiasMinutes(const QDateTime& local) = 0;
    // Takes the per-machine, per-root instance lock for the life of the process.
    // False when another running instance holds it.
    virtual bool acquireInstanceLock() = 0;
};

Services& services();
// Installs the services; the previous ones are returned (not deleted).
Services* setServices(Services* s);
// A separate instance of the real services (tests); its instance lock goes with it.
std::unique_ptr<Services> createRealServices();

} // namespace platform
