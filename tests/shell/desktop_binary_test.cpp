// The real program started by hand on a desktop of its own (Xvfb with the
// openbox window manager), driven from outside by xdotool the way an operator
// drives it: the login window stays when the window manager is asked to close
// it, and the keyboard alone logs in.

#include "support/realprogram.h"
#include "support/testenv.h"

#include "common/encoding.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

// Runs one command on the desktop; its output, or a null text when it failed.
QString runOn(const QString& display, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// An X server on a free display with openbox on it; both end with the object.
class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop()
    {
        for (QProcess* p : {&m_windowManager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    // The tools a desktop needs that are not installed.
    static QStringList missingTools()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        return missing;
    }

    // False with the reason when the desktop did not come up.
    bool start(const QString& configHome, std::string& why)
    {
        // The server picks a free display itself and names it on its output.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        QDeadlineTimer deadline(15000);
        while (!m_server.canReadLine() && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning)
            m_server.waitForReadyRead(200);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (number.isEmpty()) {
            why = "Xvfb did not start";
            return false;
        }
        m_display = QLatin1Char(':') + number;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        // The window manager's own key bindings (Alt+F4 closes), whatever the account's settings.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!waitUntil([this] { return !xdotool({QStringLiteral("get_num_desktops")}).isNull(); }, 15000)) {
            why = "openbox did not take the display";
            return false;
        }
        return true;
    }

    QString display() const { return m_display; }
    QString xdotool(const QStringList& args) const { return runOn(m_display, QStringLiteral("xdotool"), args); }

    // The shown window whose title is exactly `title` (the search itself ignores case); empty when none.
    QString window(const QString& title) const
    {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QLatin1Char('^') + title + QLatin1Char('$')});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (xdotool({QStringLiteral("getwindowname"), id}) == title)
                return id;
        return {};
    }

    bool shown(const QString& id) const
    {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QStringLiteral(".")});
        return ids.split(QLatin1Char('\n')).contains(id);
    }

    template <class Condition> static bool waitUntil(Condition condition, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(100);
        }
        return true;
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

class DesktopBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PROGRAM();
        if (const QStringList missing = Desktop::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << "a desktop needs " << missing.join(QStringLiteral(", ")).toStdString()
                         << " (scripts/deps.sh installs them)";
        env.exec(QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, belepo) VALUES ('HU12345678-0001', "
                                   "'Szamlazo', ?)"),
                 {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        std::string why;
        ASSERT_TRUE(desktop.start(env.path("xdg"), why)) << why;
    }

    void startByHand()
    {
        QProcessEnvironment screen;
        screen.insert(QStringLiteral("DISPLAY"), desktop.display());
        screen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(program.start(env.root(), {}, screen)) << program.error();
    }

    // Gives the window the keyboard, then presses the keys.
    void keys(const QString& window, const QStringList& keys)
    {
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
    }

    // Waits for a shown window with exactly this title while the program runs.
    QString waitForWindow(const QString& title, int ms)
    {
        QString id;
        program.waitFor([&] { return !(id = desktop.window(title)).isEmpty(); }, ms, 100);
        return id;
    }

    testenv::TempRoot env;
    Desktop desktop;
    realprogram::RealProgram program;
};

TEST_F(DesktopBinary, LoginStaysOnAltF4AndTheKeyboardAloneLogsIn)
{
    startByHand();
    const QString login = waitForWindow(QStringLiteral("Pelvor1"), 20000);
    ASSERT_FALSE(login.isEmpty()) << "no login window; " << program.output();

    keys(login, {QStringLiteral("alt+F4")});
    // The window manager's request takes its time to arrive; the window must still be there after it.
    program.waitFor([] { return false; }, 1500, 100);
    ASSERT_EQ(program.process().state(), QProcess::Running) << program.output();
    EXPECT_TRUE(desktop.shown(login)) << "Alt+F4 closed the login window";
    EXPECT_TRUE(desktop.window(QStringLiteral("PELVOR1")).isEmpty()) << "the main window came without a login";

    // The password, Tab onto "Belépés", Enter.
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), login});
    desktop.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("titok")});
    keys(login, {QStringLiteral("Tab"), QStringLiteral("Return")});
    const QString main = waitForWindow(QStringLiteral("PELVOR1"), 10000);
    ASSERT_FALSE(main.isEmpty()) << "Enter on Belépés did not log in; " << program.output();
    EXPECT_FALSE(desktop.shown(login));

    // Only an enabled main window takes the window manager's close: the program ends,
    // leaving its run marker as a main window closed by its title bar does.
    keys(main, {QStringLiteral("alt+F4")});
    ASSERT_TRUE(program.process().waitForFinished(10000)) << "the main window stayed disabled";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_TRUE(env.exists("mappa1/FUT.txt"));
}

} // namespace
