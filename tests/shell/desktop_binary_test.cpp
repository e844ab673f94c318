// The real program started by hand on a desktop of its own (Xvfb with the
// openbox window manager), driven from outside by xdotool the way an operator
// drives it: the login window stays when the window manager is asked to close
// or to maximise it, and the keyboard alone logs in; the about window's title
// is shown whole; Tab leaves a grid; a whole invoice can be paged through; and
// keys typed into the processing window's signal boxes start nothing.

#include "support/realprogram.h"
#include "support/testenv.h"

#include "common/encoding.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetrics>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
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
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xwininfo", "xprop", "xwd"})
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
    QString run(const QString& program, const QStringList& args) const { return runOn(m_display, program, args); }

    // The size of a window's own area (without the frame), as the X server has it.
    QSize size(const QString& id) const
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
        const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
        if (!width.hasMatch() || !height.hasMatch())
            return {};
        return {width.captured(1).toInt(), height.captured(1).toInt()};
    }

    // What the window shows now, as the X server has its pixels.
    QByteArray picture(const QString& id) const
    {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), id});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        return p.readAllStandardOutput();
    }

    // The width openbox gives the caption in a window's title bar: its frame's
    // title bar is the child window as high as the frame's top edge without its
    // borders, and the caption's window the widest of the title bar's own
    // children that is as high as the bar without its padding. -1 when not found.
    int titleLabelWidth(const QString& id) const
    {
        const QString parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)"))
                .match(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id, QStringLiteral("-children")}))
                .captured(1);
        const QStringList extents =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                .match(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}))
                .capturedTexts();
        if (parent.isEmpty() || extents.size() != 5)
            return -1;
        const int border = extents[1].toInt();
        const int barHeight = extents[3].toInt() - 2 * border;
        const QStringList tree =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), parent, QStringLiteral("-tree")}).split('\n');
        const QRegularExpression line(QStringLiteral("^( +)0x[0-9a-f]+ .*\\)  (\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
        int barIndent = -1;
        int widest = -1;
        for (const QString& text : tree) {
            const auto m = line.match(text);
            if (!m.hasMatch())
                continue;
            const int indent = m.capturedLength(1);
            const int w = m.captured(2).toInt();
            const int h = m.captured(3).toInt();
            if (barIndent < 0) {
                if (h == barHeight && m.captured(5).toInt() == border)
                    barIndent = indent;
            } else if (indent <= barIndent) {
                break;
            } else if (indent > barIndent && h < barHeight && h > barHeight / 2 && w < 10000) {
                widest = qMax(widest, w);
            }
        }
        return widest;
    }

    // The shown window whose title is exactly `title` (the search itself ignores
    // case) and that is none of `known`; empty when none.
    QString window(const QString& title, const QStringList& known = {}) const
    {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QLatin1Char('^') + title + QLatin1Char('$')});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!known.contains(id) && xdotool({QStringLiteral("getwindowname"), id}) == title)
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

    // Waits for a shown window with exactly this title, none of `known`, while the program runs.
    QString waitForWindow(const QString& title, int ms, const QStringList& known = {})
    {
        QString id;
        program.waitFor([&] { return !(id = desktop.window(title, known)).isEmpty(); }, ms, 100);
        return id;
    }

    // Started by hand, the password typed and Enter pressed: the main window.
    QString loggedIn()
    {
        startByHand();
        const QString login = waitForWindow(QStringLiteral("Pelvor1"), 20000);
        if (login.isEmpty())
            return {};
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), login});
        desktop.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("titok")});
        keys(login, {QStringLiteral("Return")});
        return waitForWindow(QStringLiteral("PELVOR1"), 10000);
    }

    // A menu of the main window chosen with the keyboard: Alt, then the keys.
    QString fromMenu(const QString& main, const QStringList& path)
    {
        keys(main, {QStringLiteral("alt")});
        program.waitFor([] { return false; }, 300, 100);
        keys(main, path);
        return waitForWindow(QStringLiteral("Pelvor1"), 10000);
    }

    void pause(int ms)
    {
        program.waitFor([] { return false; }, ms, 100);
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

TEST_F(DesktopBinary, LoginKeepsItsSizeWhenTheWindowManagerIsAskedToMaximiseIt)
{
    startByHand();
    const QString login = waitForWindow(QStringLiteral("Pelvor1"), 20000);
    ASSERT_FALSE(login.isEmpty()) << "no login window; " << program.output();
    const QSize opened = desktop.size(login);
    ASSERT_TRUE(opened.isValid());

    // What the maximise box or a double click on the title bar asks for.
    desktop.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), login, QStringLiteral("-b"),
                                           QStringLiteral("add,maximized_vert,maximized_horz")});
    pause(1000);
    ASSERT_EQ(program.process().state(), QProcess::Running) << program.output();
    EXPECT_EQ(desktop.size(login), opened)
        << "maximised to " << desktop.size(login).width() << 'x' << desktop.size(login).height();
}

TEST_F(DesktopBinary, AboutWindowShowsItsTitleWhole)
{
    const QString main = loggedIn();
    ASSERT_FALSE(main.isEmpty()) << program.output();
    const QString about = fromMenu(
        main, {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Return")});
    ASSERT_FALSE(about.isEmpty()) << "no about window; " << program.output();

    // The caption in openbox's own title font (sans, 8 points, bold) on this 100 dpi screen.
    QFont title(QStringLiteral("Sans"));
    title.setPixelSize(8 * 100 / 72 + 1);
    title.setBold(true);
    const int needed = QFontMetrics(title).horizontalAdvance(QStringLiteral("Pelvor1"));
    const int shown = desktop.titleLabelWidth(about);
    ASSERT_GT(shown, 0) << "no title bar found";
    EXPECT_GE(shown, needed) << "the title bar has " << shown << " pixels for a caption of " << needed;
    // And the window manager gave it the size it asked for: nothing of it is cut off.
    const QString hints =
        desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), about, QStringLiteral("WM_NORMAL_HINTS")});
    const QSize size = desktop.size(about);
    EXPECT_TRUE(hints.contains(QStringLiteral("minimum size: %1 by %2").arg(size.width()).arg(size.height())))
        << hints.toStdString();
    EXPECT_TRUE(hints.contains(QStringLiteral("maximum size: %1 by %2").arg(size.width()).arg(size.height())))
        << hints.toStdString();
}

// The accepted list with one invoice of 250 lines written with LF line ends.
class DesktopList : public DesktopBinary {
protected:
    void SetUp() override
    {
        DesktopBinary::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QByteArray invoice = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData>\n";
        for (int i = 1; i <= 247; ++i)
            invoice += "  <lineDescription>sor " + QByteArray::number(i) + "</lineDescription>\n";
        env.writeFile("mappa4/SZ1_CR.xml", invoice + "</InvoiceData>\n");
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", "
                 "kuld_ido, warn) VALUES ('SZ1', 'TX1', 'OK', 'DONE', 1, '2026-12-12 10:00:00', '')");
    }

    QString openList(const QString& main)
    {
        return fromMenu(
            main, {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Return")});
    }
    // A click (or two) in the middle of a window, where its list or grid is.
    void clickMiddle(const QString& id, int clicks = 1)
    {
        const QSize size = desktop.size(id);
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(size.width() / 2),
                         QString::number(size.height() / 2 + 40), QStringLiteral("click"), QStringLiteral("--repeat"),
                         QString::number(clicks), QStringLiteral("1")});
    }
};

TEST_F(DesktopList, TabFromTheGridReachesTheExitButton)
{
    const QString main = loggedIn();
    ASSERT_FALSE(main.isEmpty()) << program.output();
    const QString list = openList(main);
    ASSERT_FALSE(list.isEmpty()) << "no accepted list; " << program.output();
    clickMiddle(list);
    // Tab onto "Kilépés", Space presses it: the list closes.
    keys(list, {QStringLiteral("Tab"), QStringLiteral("space")});
    EXPECT_TRUE(program.waitFor([&] { return !desktop.shown(list); }, 3000, 100)) << "Tab stayed in the grid";
}

TEST_F(DesktopList, PageDownReachesTheLastLineOfAWholeInvoice)
{
    const QString main = loggedIn();
    ASSERT_FALSE(main.isEmpty()) << program.output();
    const QString list = openList(main);
    ASSERT_FALSE(list.isEmpty()) << "no accepted list; " << program.output();
    clickMiddle(list, 2);
    const QString details = waitForWindow(QStringLiteral("Pelvor1"), 10000, {list});
    ASSERT_FALSE(details.isEmpty()) << "no details window; " << program.output();
    clickMiddle(details);
    pause(300);

    // Each Page Down shows more of the invoice until its end, where the view stops.
    const QByteArray top = desktop.picture(details);
    ASSERT_FALSE(top.isEmpty());
    QByteArray shown = top;
    int pages = 0;
    for (; pages < 40; ++pages) {
        keys(details, {QStringLiteral("Next")});
        pause(150);
        const QByteArray now = desktop.picture(details);
        if (now == shown && pages > 0)
            break;
        shown = now;
    }
    EXPECT_NE(shown, top) << "Page Down did not move the view";
    EXPECT_GT(pages, 3) << "the view stopped after " << pages << " pages";
    EXPECT_LT(pages, 40) << "the view did not come to an end";
    // At the end: End shows nothing further.
    keys(details, {QStringLiteral("End")});
    pause(150);
    EXPECT_EQ(desktop.picture(details), shown);
}

TEST_F(DesktopBinary, KeysTypedIntoTheProcessingWindowStartNothing)
{
    env.exec("UPDATE sw_torzs SET mukodes = 'LOCAL_SOFTWARE', fo_ver = '1.0', f_neve = 'Fejleszto', "
             "f_email = 'info@example.hu', orszag = 'HU', f_adoszam = '12345678'");
    env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
             "requestVersion, headerVersion) VALUES ('ceg1', 'user', 'pass', 'sign', 'exchange16chars!', "
             "'12345678', 'http://127.0.0.1:9/', '3.0', '1.0')");
    QProcessEnvironment screen;
    screen.insert(QStringLiteral("DISPLAY"), desktop.display());
    screen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_TRUE(program.start(env.root(), {QStringLiteral("titok"), QStringLiteral("ceg1")}, screen))
        << program.error();
    const QString processing = waitForWindow(QStringLiteral("Pelvor1"), 20000);
    ASSERT_FALSE(processing.isEmpty()) << "no processing window; " << program.output();
    ASSERT_TRUE(program.waitFor([&] { return env.exists("mappa1/FIND.txt"); }, 5000, 100)) << "the run did not start";
    pause(1500); // the first tick has set the signals
    const QDate firstDay = QDate::currentDate();
    const QStringList logBefore = env.logLinesSince(firstDay);

    // Every control the keyboard reaches gets "xyz", the signal boxes among them.
    QStringList walk;
    for (int i = 0; i < 40; ++i)
        walk << QStringLiteral("Tab") << QStringLiteral("x") << QStringLiteral("y") << QStringLiteral("z")
             << QStringLiteral("BackSpace");
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), processing});
    desktop.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                                QStringLiteral("10")} +
                    walk);
    pause(2500); // a tick or more

    ASSERT_EQ(program.process().state(), QProcess::Running) << program.output();
    EXPECT_TRUE(env.exists("mappa1/FIND.txt")) << "the run was stopped";
    EXPECT_EQ(env.logLinesSince(firstDay), logBefore) << "a step ran";
}

} // namespace
