/*
 * Builds the main window's menu bar, tool bar, picture and status bar, and runs every action's
 * handler inside platform::guarded. Form_Load decides whether this run may go on. It takes an
 * instance lock and treats a leftover mappa1/FIND.txt as stale only when the lock was obtained. It
 * may show the login window, writes the status line and places the FUT.txt marker. Handlers open
 * other windows through open, which makes this window their opener. Processing starts only when
 * the master data are complete.
 */
#include "shell/fo00.h"

#include "common/module1.h"
#include "masterdata/felhasz_uj.h"
#include "masterdata/lekerdezo.h"
#include "masterdata/proxi.h"
#include "masterdata/torzs_program.h"
#include "platform/boundary.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "shell/belepo.h"
#include "shell/images.h"
#include "shell/keszult.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

::fo00& Module1::fo00() { return platform::formInstance<::fo00>(); }

namespace {

// Gives the system locale's short date followed by 24-hour time with no leading zero on the hour,
// e.g. "9:05:07".
QString generalDateTime(const QDateTime& t)
{
    const QLocale locale = QLocale::system();
    return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           t.time().toString(QStringLiteral("H:mm:ss"));
}

} // namespace

void fo00::createControls(QWidget* window)
{
    m_ui = std::make_unique<fo00Ui>();
    fo00Ui& u = *m_ui;
    window->resize(640, 420);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    u.menuBar = new QMenuBar(window);
    layout->setMenuBar(u.menuBar);
    u.a1 = u.menuBar->addMenu(QStringLiteral("Feldolgozás"));
    u.a11 = u.a1->addAction(QStringLiteral("Feldolgozás inditó"));
    u.a10 = u.a1->addSeparator();
    u.a12 = u.a1->addAction(QStringLiteral("Kilépés"));
    u.b1 = u.menuBar->addMenu(QStringLiteral("Törzsadat"));
    u.b11 = u.b1->addAction(QStringLiteral("Feladó adatai"));
    u.b12 = u.b1->addAction(QStringLiteral("Szoftver adatok"));
    u.b13 = u.b1->addAction(QStringLiteral("Proxi beállítás"));
    u.b13->setEnabled(false); // nothing switches it on
    u.c1 = u.menuBar->addMenu(QStringLiteral("Lista/Lekérdezés"));
    u.c11 = u.c1->addAction(QStringLiteral("Átadott számlákról"));
    u.c12 = u.c1->addAction(QStringLiteral("NAV-hoz beérkezett számlák"));
    // Added straight to the menu bar, so it is a clickable entry with no drop-down.
    u.d1 = u.menuBar->addAction(QStringLiteral("Készült"));

    u.Toolbar1 = new QToolBar(window);
    u.Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    u.gomb1 = u.Toolbar1->addAction(QIcon(images::exitButton()), QStringLiteral("Kilépés"));
    // Toolbar1_ButtonClick dispatches on this data string, so it must match the keys tested there.
    u.gomb1->setData(QStringLiteral("gomb1"));
    u.gomb2 = u.Toolbar1->addAction(QIcon(images::processButton()), QStringLiteral("Feldolgozás"));
    u.gomb2->setData(QStringLiteral("gomb2"));
    layout->addWidget(u.Toolbar1);

    u.Picture1 = new QLabel(window);
    u.Picture1->setAlignment(Qt::AlignCenter);
    layout->addWidget(u.Picture1, 1);

    u.StatusBar1 = new QStatusBar(window);
    u.StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(u.StatusBar1);

    // Each connection calls its member handler through platform::guarded, the same wrapper the
    // tool bar dispatch uses.
    auto on = [this](QAction* action, void (fo00::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    };
    on(u.a11, &fo00::a11_Click);
    on(u.a12, &fo00::a12_Click);
    on(u.b11, &fo00::b11_Click);
    on(u.b12, &fo00::b12_Click);
    on(u.b13, &fo00::b13_Click);
    on(u.c11, &fo00::c11_Click);
    on(u.c12, &fo00::c12_Click);
    on(u.d1, &fo00::d1_Click);
    // Both tool bar buttons share this one signal; the action's data key picks the handler.
    connect(u.Toolbar1, &QToolBar::actionTriggered, this, [this](QAction* action) {
        const QString key = action->data().toString();
        platform::guarded([&] { Toolbar1_ButtonClick(key); });
    });
}

void fo00::Form_Load()
{
    auto& sys = platform::services();
    Module1::DbPath = platform::databasePath();
    m_ui->Picture1->setPixmap(images::mainPicture());

    // The instance lock tells a live run from a killed one: the marker of a
    // run that holds no lock any more is stale.
    const bool alone = sys.acquireInstanceLock();
    if (QFile::exists(platform::rootFile(QStringLiteral("mappa1/FIND.txt")))) {
        // If the lock was taken, the marker is left over from a killed run, so it is deleted and
        // logged. Without the lock, the marker means another run is processing.
        if (!alone) {
            sys.beep();
            sys.msgBox(QStringLiteral("A feldolgozás fut!"), platform::Msg::OkOnly | platform::Msg::Critical,
                       QStringLiteral("HIBA!"));
            sys.endProgram(0);
        }
        platform::removeFileQuietly(platform::rootFile(QStringLiteral("mappa1/FIND.txt")));
        Module1::WriteLog(QString::fromUtf8("Leállt futás FIND.txt jelzője törölve"));
    }
    // Without the lock, even with no marker, a second copy refuses to run.
    if (!alone) {
        sys.beep();
        sys.msgBox(QStringLiteral("A program már fut! Egy gépen nem futhat két példány!"),
                   platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
        sys.endProgram(0);
    }
    platform::removeScratchFiles(platform::rootPath());
    Module1::WinUserName = Module1::GetWindowsUser();
    // The login window appears only in interactive mode (RunMode 0), and for every Windows user
    // but one, who starts without the password.
    if (Module1::WinUserName != QStringLiteral("dmorv") && Module1::RunMode == 0)
        Module1::belepo().Show(true);

    Module1::ProgVersion = QStringLiteral("1.090");
    setCaption(QStringLiteral("PELVOR1"));
    m_ui->StatusBar1->showMessage(QStringLiteral("Belépett:") + Module1::WinUserName + QStringLiteral("  ") +
                                  QStringLiteral("   Ver.:") + Module1::ProgVersion + QStringLiteral(" Dátum:") +
                                  generalDateTime(sys.now()));

    // Both markers are removed again here, so every run that gets this far starts with neither
    // FIND.txt nor END.txt in mappa1.
    platform::removeFileQuietly(platform::rootFile(QStringLiteral("mappa1/FIND.txt")));
    platform::removeFileQuietly(platform::rootFile(QStringLiteral("mappa1/END.txt")));
    // The root FUT.txt is placed into mappa1 as this run's marker; a12_Click removes it on exit.
    platform::placeMarker(platform::rootFile(QStringLiteral("FUT.txt")),
                          platform::rootFile(QStringLiteral("mappa1/FUT.txt")));
}

void fo00::a11_Click()
{
    auto& sys = platform::services();
    // Processing needs at least one sender in felhasznalok, plus both the identifier and the name
    // in sw_torzs. Any gap stops with an error before the window opens.
    if (Module1::CountRecords(QStringLiteral("felhasznalok"), QString()) == 0) {
        sys.beep();
        sys.msgBox(QStringLiteral("Nincsenek feladók törzsadatban!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    if (Module1::GetFieldValue(QString::fromUtf8("azonositó"), QStringLiteral("sw_torzs"), QString()).isEmpty() ||
        Module1::GetFieldValue(QStringLiteral("neve"), QStringLiteral("sw_torzs"), QString()).isEmpty()) {
        sys.beep();
        sys.msgBox(QStringLiteral("Szoftver adatok hiányosak!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    open(Module1::feldolgozas());
}

void fo00::a12_Click()
{
    platform::removeFileQuietly(platform::rootFile(QStringLiteral("mappa1/FUT.txt")));
    platform::services().endProgram(0);
}

void fo00::open(platform::Form& window)
{
    window.setOpener(*this);
    window.Show();
}

void fo00::b11_Click() { open(Module1::felhasz_uj()); }

void fo00::b12_Click() { open(Module1::torzs_program()); }

// Its menu entry stays switched off; the window is reached only from here.
void fo00::b13_Click() { open(Module1::proxi()); }

void fo00::c11_Click()
{
    // Of these handlers, only this one disables the main window before opening its window.
    setEnabled(false);
    open(Module1::lista());
}

void fo00::c12_Click() { open(Module1::lekerdezo()); }

// Shown directly rather than through open, so it gets no opener; keszult disables and re-enables
// the main window itself.
void fo00::d1_Click() { Module1::keszult().Show(); }

void fo00::Toolbar1_ButtonClick(const QString& key)
{
    // Any key other than gomb1 and gomb2 does nothing.
    if (key == QStringLiteral("gomb1"))
        a12_Click();
    else if (key == QStringLiteral("gomb2"))
        a11_Click();
}
