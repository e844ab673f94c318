#pragma once

class QWidget;

namespace platform {

// The width a window needs for the window manager's title bar to show its
// caption whole: the caption in a bold face, beside the manager's icon and
// three buttons and a margin, each about as wide as the bar is high.
int titleBarWidth(const QWidget* window);

} // namespace platform
