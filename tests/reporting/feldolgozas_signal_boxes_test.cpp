// The signal boxes of the processing window take no typing: a keystroke in one
// of them would start a step of the cycle.

#include "support/processing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using processing::ProcessingTest;

class SignalBoxes : public ProcessingTest {};

void type(QWidget* box, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(box, &release);
}

TEST_F(SignalBoxes, TypingDuringARunChangesNothingAndSendsNothing)
{
    openAndStart();
    feldolgozasUi& u = ui();
    const QStringList logBefore = log();
    const struct {
        const char* name;
        QLineEdit* box;
    } boxes[] = {{"Text2", u.Text2},   {"Text6", u.Text6},   {"Text15", u.Text15}, {"Text4", u.Text4},
                 {"Text16", u.Text16}, {"Text17", u.Text17}, {"Text18", u.Text18}};
    for (const auto& [name, box] : boxes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(platform::isShown(box));
        const QString before = box->text();
        box->setFocus(Qt::MouseFocusReason);
        box->end(false);
        for (const char* letter : {"X", "Y", "Z"})
            type(box, Qt::Key_X + (letter[0] - 'X'), QString::fromLatin1(letter));
        type(box, Qt::Key_Backspace, QString());
        type(box, Qt::Key_Home, QString());
        type(box, Qt::Key_Delete, QString());
        EXPECT_EQ(box->text(), before);
    }
    EXPECT_TRUE(authority.requests().isEmpty());
    EXPECT_EQ(log(), logBefore);
    EXPECT_EQ(window().StopRequest, 0);
    EXPECT_FALSE(window().CycleHalted);
}

// The program's own writes still run the change handlers: a transaction
// identifier written into the send's box starts the status step.
TEST_F(SignalBoxes, TheProgramsOwnWriteStillStartsTheNextStep)
{
    openAndStart();
    ui().Text16->setText(QStringLiteral("TX1"));
    EXPECT_GE(authority.requestCount(testauthority::Operation::QueryTransactionStatus), 1);
}

} // namespace
