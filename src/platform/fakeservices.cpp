/*
 * Implements the test services. The constructor installs this object through setServices and keeps
 * the services it replaced, which the destructor puts back, so nested instances must be destroyed
 * in reverse order of creation. A message box takes its answer from the onMsgBox hook, then from
 * the queue, then from a default. Each beep and box is appended to events in call order.
 */
#include "platform/fakeservices.h"

#include "platform/errors.h"

namespace platform {

FakeServices::FakeServices(const QDateTime& start) : m_now(start) { m_previous = setServices(this); }

FakeServices::~FakeServices() { setServices(m_previous); }

void FakeServices::beep()
{
    ++beeps;
    events.push_back({Event::Beep, -1});
}

int FakeServices::msgBox(const QString& text, int style, const QString& title)
{
    Box box{text, style, title, 0};
    std::optional<int> answer;
    if (onMsgBox)
        answer = onMsgBox(box);
    // The queue is consumed only when the hook gave no answer, so a hook answer leaves queued
    // answers for later boxes.
    if (!answer && !m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    if (!answer) {
        // Unscripted: OK for OK boxes, No for questions (the cautious answer).
        answer = Msg::buttonsOf(style) == Msg::YesNo ? Msg::AnswerNo : Msg::AnswerOk;
    }
    box.answer = *answer;
    boxes.push_back(box);
    // The index is taken after the push, so size minus one is this box's place in boxes.
    events.push_back({Event::MsgBox, static_cast<int>(boxes.size()) - 1});
    return *answer;
}

void FakeServices::sleep(int ms)
{
    sleeps.push_back(ms);
    // A zero or negative sleep is still recorded in sleeps but moves neither the clock nor
    // sleptMs.
    if (ms > 0) {
        m_now = m_now.addMSecs(ms);
        sleptMs += ms;
    }
    if (onSleep)
        onSleep(ms);
}

void FakeServices::endProgram(int exitCode) { throw ProgramEnded{exitCode}; }

bool FakeServices::userName(QString& name, int& errorCode)
{
    if (m_userError) {
        errorCode = m_userError;
        return false;
    }
    name = m_user;
    return true;
}

int FakeServices::timeBiasMinutes(const QDateTime&)
{
    if (m_biasFails)
        throw AppError(m_biasError);
    return m_bias;
}

bool FakeServices::acquireInstanceLock()
{
    if (m_otherInstance)
        return false;
    instanceLockTaken = true;
    return true;
}

} // namespace platform
