#pragma once

#include <QString>

#include <exception>
#include <functional>

class QEventLoop;

namespace platform {

// Runs one handler entry point (a click, a tick, an activation) coming from the
// window system. An error that reaches here is logged and shown in a critical
// "HIBA!" box with its text; the program goes on. A test's ProgramEnded is kept
// and every modal loop of ours is left, so that the code that opened the loop
// (and through it the test) sees it: see rethrowPendingEnd().
void guarded(const std::function<void()>& handler);
// The same boundary for a handler that runs inside an unattended cycle: the
// error's text goes to report in place of the box, and nobody has to answer.
void guarded(const std::function<void()>& handler, const std::function<void(const QString&)>& report);

// Rethrows a ProgramEnded that guarded() caught inside a modal loop.
void rethrowPendingEnd();
bool hasPendingEnd();

// Shows an error the way the boundary does: logged, beep-less critical box "HIBA!".
void reportError(const QString& text);

// The log writer the boundary uses (the daily log, once the shared module is up).
void setErrorLogger(std::function<void(const QString&)> logger);

// Our modal loops register here so that a pending end can leave all of them.
class ModalLoopRegistry {
public:
    static void push(QEventLoop* loop);
    static void pop(QEventLoop* loop);
    static void quitAll();
};

} // namespace platform
