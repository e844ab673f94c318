/*
 * Runs window-system handlers behind one error boundary. guarded turns exceptions into reported
 * text, and turns a ProgramEnded into a stored pending end. The pending end exits every registered
 * modal loop and blocks further handlers until rethrowPendingEnd throws it.
 */
#include "platform/boundary.h"

#include "platform/errors.h"
#include "platform/services.h"

#include <QEventLoop>
#include <QVector>

namespace platform {
namespace {

std::exception_ptr g_pendingEnd;
std::function<void(const QString&)> g_logger;
QVector<QEventLoop*> g_loops;

} // namespace

QString describe(const std::exception& e)
{
    // An AppError gives its own description; any other exception's what() is decoded as local
    // 8-bit text.
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->description();
    return QString::fromLocal8Bit(e.what());
}

void setErrorLogger(std::function<void(const QString&)> logger)
{
    g_logger = std::move(logger);
}

void reportError(const QString& text)
{
    if (g_logger) {
        try {
            g_logger(text);
        } catch (...) {
            // a log that cannot be written must not hide the error itself
        }
    }
    services().msgBox(text, Msg::OkOnly | Msg::Critical, QStringLiteral("HIBA!"));
}

void guarded(const std::function<void()>& handler)
{
    guarded(handler, reportError);
}

void guarded(const std::function<void()>& handler, const std::function<void(const QString&)>& report)
{
    if (g_pendingEnd)
        return; // the program is ending; no further handler runs
    try {
        handler();
    } catch (const ProgramEnded&) {
        g_pendingEnd = std::current_exception();
        ModalLoopRegistry::quitAll();
    } catch (const std::exception& e) {
        report(describe(e));
    } catch (...) {
        report(QStringLiteral("Ismeretlen hiba"));
    }
}

bool hasPendingEnd()
{
    return static_cast<bool>(g_pendingEnd);
}

void rethrowPendingEnd()
{
    if (g_pendingEnd) {
        std::exception_ptr e = g_pendingEnd;
        // Cleared before the rethrow, so the end is thrown once and guarded runs handlers again
        // afterwards.
        g_pendingEnd = nullptr;
        std::rethrow_exception(e);
    }
}

void ModalLoopRegistry::push(QEventLoop* loop)
{
    g_loops.push_back(loop);
}

void ModalLoopRegistry::pop(QEventLoop* loop)
{
    // removeAll drops every entry for the loop, so a loop pushed twice is gone after one pop.
    g_loops.removeAll(loop);
}

void ModalLoopRegistry::quitAll()
{
    // Exits each loop without unlisting it; removal is left to pop.
    for (QEventLoop* loop : g_loops)
        loop->exit(0);
}

} // namespace platform
