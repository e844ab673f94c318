/*
 * Builds the bold, raised, centred, word-wrapping caption label for a window's title strip; the
 * parent widget owns it.
 */
#include "platform/panel.h"

namespace platform {

QLabel* makePanel(QWidget* parent, const QString& text)
{
    auto* panel = new QLabel(text, parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setAlignment(Qt::AlignCenter);
    QFont f = panel->font();
    f.setBold(true);
    // The inherited size scaled by 1.2, so a 10-point face becomes 12.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    panel->setFont(f);
    panel->setMinimumHeight(32);
    panel->setWordWrap(true);
    return panel;
}

} // namespace platform
