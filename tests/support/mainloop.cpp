/*
 * Drives Qt's event loop for window tests: it closes a form's window as the window system would,
 * drains queued events, and runs exec() under a single-shot timer that exits with a chosen code.
 */
#include "support/mainloop.h"

#include "platform/form.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace mainloop {

void closeBox(platform::Form& form)
{
    QWindow* window = form.IsLoaded() ? form.widget()->windowHandle() : nullptr;
    if (!window || !form.Visible()) {
        ADD_FAILURE() << "no window shown to close";
        return;
    }
    window->close();
}

void settle()
{
    // Several passes, so that events posted while earlier ones were being handled are delivered
    // too.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

int runMainLoop(int ms, int timeoutCode)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [timeoutCode] { QCoreApplication::exit(timeoutCode); });
    timeout.start(ms);
    return QCoreApplication::exec();
}

} // namespace mainloop
