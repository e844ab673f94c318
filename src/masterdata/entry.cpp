/*
 * Helpers for the data-entry windows. EnterKeys filters the key presses of registered controls and
 * hands Return or Enter to the control's handler, which can turn the key into a Tab through
 * enterToTab and sendTab. widenFor sizes a line edit to a sample text, and nonNull and boxText
 * keep null strings from being stored as Null.
 */
#include "masterdata/entry.h"

#include "platform/boundary.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace masterdata {

void EnterKeys::route(QWidget* control, std::function<void(int&)> keyPress)
{
    m_keyPress.insert(control, std::move(keyPress));
    // The entry is dropped when the control is destroyed, so a later object at the same address
    // does not inherit the handler.
    connect(control, &QObject::destroyed, this, [this, control] { m_keyPress.remove(control); });
    control->installEventFilter(this);
}

bool EnterKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto handler = m_keyPress.constFind(watched);
        // Return and the keypad's Enter both arrive as code 13; every other key passes through
        // unchanged.
        if (handler != m_keyPress.constEnd() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            int keyAscii = 13;
            const auto keyPress = handler.value();
            platform::guarded([&] { keyPress(keyAscii); });
            // The event is swallowed only when the handler set the code to 0; otherwise the
            // control gets Enter as well.
            return keyAscii == 0;
        }
    }
    return QObject::eventFilter(watched, event);
}

void sendTab(QWidget* window)
{
    QWidget* target = window->focusWidget();
    if (!target)
        target = window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // The press has usually moved focus to the next control, so the release goes to that control,
    // not to the one that got the press.
    QCoreApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &release);
}

void enterToTab(QWidget* window, int& keyAscii)
{
    if (keyAscii != 13)
        return;
    sendTab(window);
    keyAscii = 0;
}

void widenFor(QLineEdit* box, const QString& sample)
{
    // The frame and the line edit's own inner margin of 2 pixels a side, plus the cursor.
    const QMargins margins = box->textMargins();
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const int width =
        box->fontMetrics().horizontalAdvance(sample) + margins.left() + margins.right() + 2 * frame + 2 * 2 + 2;
    box->setMinimumWidth(qMax(box->minimumWidth(), width));
}

QString nonNull(const QString& text)
{
    // Only a default-constructed QString is null; an empty one that is not null passes through as
    // it is.
    return text.isNull() ? QStringLiteral("") : text;
}

QString boxText(const QLineEdit* box)
{
    return nonNull(box->text());
}

} // namespace masterdata
