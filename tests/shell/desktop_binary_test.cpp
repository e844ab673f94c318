// The real program started by hand on a desktop of its own (Xvfb with the
// openbox window manager), driven from outside by xdotool the way an operator
// drives it: the login window stays when the window manager is asked to close
// or to maximise it, and the keyboard alone logs in; the about window's title
// is shown whole; Tab leaves a grid; a whole invoice can be paged through; and
// keys typed into the processing window's signal boxes start nothing.

#include "shell/desktop.h"

#include <QFont>
#include <QFontMetrics>

namespace {

using desktop::Desktop;
using desktop::DesktopBinary;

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
    const QStringList logBefore = env.logLines(QDate::currentDate());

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
    EXPECT_EQ(env.logLines(QDate::currentDate()), logBefore) << "a step ran";
}

} // namespace
