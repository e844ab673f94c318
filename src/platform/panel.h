#pragma once

#include <QLabel>

namespace platform {

// A raised three-dimensional caption panel, the windows' title strips.
QLabel* makePanel(QWidget* parent, const QString& text);

} // namespace platform
