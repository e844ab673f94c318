/*
 * Estimates the room a window's caption needs in its title bar.
 */
#include "platform/titlebar.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

namespace platform {

int titleBarWidth(const QWidget* window)
{
    QFont font = window->font();
    font.setBold(true);
    const int bar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // A 120-pixel caption beside a 20-pixel bar gives 220.
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + 5 * bar;
}

} // namespace platform
