#pragma once

#include "platform/services.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace platform {

// Services for tests: a virtual clock that sleeps advance, scripted message-box
// answers, a record of every box and beep, and an end that throws ProgramEnded.
// Installed for its lifetime (the previous services come back when it dies).
class FakeServices final : public Services {
public:
    struct Box {
        QString text;
        int style = 0;
        QString title;
        int answer = 0;
        int buttons() const { return Msg::buttonsOf(style); }
        int icon() const { return Msg::iconOf(style); }
    };
    // One event in call order: a beep or a box (index into boxes).
    struct Event {
        enum Kind { Beep, MsgBox } kind;
        int boxIndex = -1;
    };

    explicit FakeServices(const QDateTime& start = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
    ~FakeServices() override;
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // Scripting.
    void queueAnswer(int answer) { m_answers.push_back(answer); }
    // Called inside msgBox before it returns (e.g. to look at the windows); may
    // itself return an answer that takes precedence over the queue.
    std::function<std::optional<int>(const Box&)> onMsgBox;
    // Called at each sleep with the milliseconds, after the clock advanced.
    std::function<void(int)> onSleep;
    void setNow(const QDateTime& t) { m_now = t; }
    void setUser(const QString& name) { m_user = name; m_userError = 0; }
    void failUser(int errorCode) { m_userError = errorCode; }
    void setBias(int minutes) { m_bias = minutes; m_biasFails = false; }
    void failBias(const QString& description) { m_biasFails = true; m_biasError = description; }
    void setOtherInstanceRunning(bool running) { m_otherInstance = running; }

    // Records.
    QList<Box> boxes;
    QList<Event> events;
    int beeps = 0;
    qint64 sleptMs = 0;
    QList<int> sleeps;
    bool instanceLockTaken = false;

    // Services.
    void beep() override;
    int msgBox(const QString& text, int style, const QString& title) override;
    void sleep(int ms) override;
    QDateTime now() override { return m_now; }
    [[noreturn]] void endProgram(int exitCode) override;
    bool userName(QString& name, int& errorCode) override;
    int timeBiasMinutes(const QDateTime& local) override;
    bool acquireInstanceLock() override;

private:
    QDateTime m_now;
    std::deque<int> m_answers;
    QString m_user = QStringLiteral("tester");
    int m_userError = 0;
    int m_bias = -60;
    bool m_biasFails = false;
    QString m_biasError;
    bool m_otherInstance = false;
    Services* m_previous = nullptr;
};

} // namespace platform
