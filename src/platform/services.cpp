#include "platform/services.h"

#include "platform/form.h"
#include "platform/paths.h"
#include "platform/titlebar.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// The window a box belongs to: the active window of the program, else the
// window that has the keyboard; none before any is shown.
QWidget* ownerWindow()
{
    if (Form* form = Form::activeForm(); form && form->Visible())
        return form->widget();
    return QApplication::activeWindow();
}

class RealServices final : public Services {
public:
    RealServices() = default;
    ~RealServices() override
    {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
    }
    RealServices(const RealServices&) = delete;
    RealServices& operator=(const RealServices&) = delete;

    void beep() override { QApplication::beep(); }

    int msgBox(const QString& text, int style, const QString& title) override
    {
        // The box belongs to the window that asked: it opens over it and the
        // window manager keeps it above it. It goes with its owner should the
        // owner go while it is open.
        QPointer<QMessageBox> box = new QMessageBox(ownerWindow());
        const auto drop = qScopeGuard([&box] { delete box.data(); });
        box->setWindowTitle(title);
        box->setText(text);
        switch (Msg::iconOf(style)) {
        case Msg::Critical: box->setIcon(QMessageBox::Critical); break;
        case Msg::Question: box->setIcon(QMessageBox::Question); break;
        case Msg::Exclamation: box->setIcon(QMessageBox::Warning); break;
        case Msg::Information: box->setIcon(QMessageBox::Information); break;
        default: box->setIcon(QMessageBox::NoIcon); break;
        }
        // A short text alone would make the box too narrow for its title.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(titleBarWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        switch (Msg::buttonsOf(style)) {
        case Msg::OkCancel: {
            QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            QPushButton* cancel = box->addButton(QStringLiteral("Mégse"), QMessageBox::RejectRole);
            box->setDefaultButton(ok);
            box->exec();
            return !box || box->clickedButton() == cancel ? Msg::AnswerCancel : Msg::AnswerOk;
        }
        case Msg::YesNo: {
            QPushButton* yes = box->addButton(QStringLiteral("Igen"), QMessageBox::YesRole);
            QPushButton* no = box->addButton(QStringLiteral("Nem"), QMessageBox::NoRole);
            box->setDefaultButton(yes);
            box->setEscapeButton(no);
            box->exec();
            return box && box->clickedButton() == yes ? Msg::AnswerYes : Msg::AnswerNo;
        }
        default:
            box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            box->exec();
            return Msg::AnswerOk;
        }
    }

    void sleep(int ms) override
    {
        // The screen shows what the windows hold for as long as the program waits.
        drawWaitingPaints();
        if (ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
    }

    QDateTime now() override { return QDateTime::currentDateTime(); }

    [[noreturn]] void endProgram(int exitCode) override
    {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }

    bool userName(QString& name, int& errorCode) override
    {
        errno = 0;
        const passwd* pw = getpwuid(geteuid());
        if (!pw || !pw->pw_name) {
            errorCode = errno ? errno : 1332; // "no mapping between account names and security IDs"
            return false;
        }
        name = QString::fromLocal8Bit(pw->pw_name);
        return true;
    }

    int timeBiasMinutes(const QDateTime& local) override
    {
        std::tm tm{};
        tm.tm_year = local.date().year() - 1900;
        tm.tm_mon = local.date().month() - 1;
        tm.tm_mday = local.date().day();
        tm.tm_hour = local.time().hour();
        tm.tm_min = local.time().minute();
        tm.tm_sec = local.time().second();
        tm.tm_isdst = -1;
        if (std::mktime(&tm) == static_cast<std::time_t>(-1))
            throw std::runtime_error("The time zone of the local time cannot be read");
        return static_cast<int>(-tm.tm_gmtoff / 60);
    }

    bool acquireInstanceLock() override
    {
        if (m_lockFd >= 0)
            return true;
        const QByteArray path = QFile::encodeName(rootFile(QStringLiteral("pelvor1.lock")));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return true; // a root we cannot write to cannot hold a lock either; the start goes on
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_lockFd = fd; // held until the process ends
        return true;
    }

private:
    int m_lockFd = -1;
};

Services* g_services = nullptr;

} // namespace

Services& services()
{
    if (!g_services) {
        static RealServices real;
        g_services = &real;
    }
    return *g_services;
}

std::unique_ptr<Services> createRealServices() { return std::make_unique<RealServices>(); }

Services* setServices(Services* s)
{
    Services* previous = g_services;
    g_services = s;
    return previous;
}

} // namespace platform
