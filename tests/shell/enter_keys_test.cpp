// The keyboard on the program's buttons: Enter and the keypad's Enter press
// the focused button of every window, as Space does, while Enter in a box
// keeps its own meaning.

#include "desk_windows.h"

#include "support/qtprinters.h"
#include "support/testenv.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "masterdata/felhasz_uj.h"
#include "masterdata/lekerdezo.h"
#include "masterdata/proxi.h"
#include "masterdata/torzs_program.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "platform/paths.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/belepo.h"
#include "shell/fo00.h"
#include "shell/keszult.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <string>

namespace {

using Keys = DeskWindows;

// A key pressed and let go where the keyboard reaches a window: its focus widget.
void typeKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    // The key goes to the window's focus widget, or to the window itself when nothing has focus,
    // and QCoreApplication::sendEvent delivers it at once, so whatever the key does has happened
    // before typeKey returns.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    // The focus widget is looked up again rather than reusing target: when the press moves the
    // focus, as Tab does, the release reaches the new focus widget, the way a real keyboard's
    // release would.
    QCoreApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &release);
}

void enter(QWidget* window)
{
    // The main keyboard's Enter is Qt::Key_Return with "\r" as its text.
    typeKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}
void keypadEnter(QWidget* window)
{
    // The keypad's Enter is a different key, Qt::Key_Enter with KeypadModifier, so a window that
    // handles only Key_Return fails the keypad check.
    typeKey(window, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
}
void space(QWidget* window)
{
    typeKey(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
}

// The first QPushButton anywhere under the window whose text equals the caption exactly, or
// nullptr; a caption with a mnemonic '&' or different accents does not match.
QPushButton* buttonOf(QWidget* window, const QString& caption)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// ---------------------------------------------------------------- every window

struct ButtonCase {
    // Used as the test's name suffix, so every name must be unique and made only of letters,
    // digits and underscores.
    const char* name;
    platform::Form& (*open)(); // brings the button up; returns its window
    const char* caption;
};
// Google Test finds this overload by argument lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

platform::Form& loginWindow()
{
    // Shown first so the test can check Visible() on the same instance it returns.
    Module1::belepo().Show();
    return Module1::belepo();
}

platform::Form& aboutWindow()
{
    // The main window's handler is called directly, with no click; the window returned is the one
    // the handler is expected to show.
    Module1::fo00().d1_Click();
    return Module1::keszult();
}

platform::Form& softwareWindow()
{
    Module1::fo00().b12_Click();
    return Module1::torzs_program();
}

platform::Form& taxpayersOnTab(int index)
{
    Module1::fo00().b11_Click();
    // Tab indices used here: 0 for adding, 1 for editing, 2 for the list grid and 3 for deleting.
    Module1::felhasz_uj().ui().TabStrip1->setCurrentIndex(index);
    return Module1::felhasz_uj();
}
platform::Form& taxpayersAdd()
{
    return taxpayersOnTab(0);
}
platform::Form& taxpayersEdit()
{
    return taxpayersOnTab(1);
}
platform::Form& taxpayersDelete()
{
    return taxpayersOnTab(3);
}

platform::Form& proxyWindow()
{
    Module1::fo00().b13_Click();
    return Module1::proxi();
}

platform::Form& lookupWindow()
{
    Module1::fo00().c12_Click();
    return Module1::lekerdezo();
}

platform::Form& acceptedList()
{
    Module1::fo00().c11_Click();
    return Module1::lista();
}

platform::Form& detailsWindow()
{
    // The details are opened for a fixed file under the program's root, with "A" and 1 as
    // arguments.
    Module1::ShowFileDetails(platform::rootFile(QStringLiteral("mappa3/A_AZH_.xml")), QStringLiteral("A"), 1);
    return Module1::reszletek();
}

platform::Form& processingWindow()
{
    Module1::fo00().a11_Click();
    feldolgozas& w = Module1::feldolgozas();
    // The taxpayer is chosen by setting the combo's text and calling its click handler by hand, as
    // a pick from the list would.
    w.ui().DBCombo1->setText(QStringLiteral("ceg1"));
    w.DBCombo1_Click();
    return w;
}

// Each case gets a fresh DeskWindows setup, so no window state carries over from one case to the
// next.
class EveryButton : public Keys, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(EveryButton, EnterKeypadEnterAndSpacePressTheFocusedButton)
{
    const ButtonCase& c = GetParam();
    platform::Form& form = c.open();
    QWidget* window = form.widget();
    ASSERT_TRUE(form.Visible());
    // Captions are UTF-8 literals such as "Belépés", so they are decoded with fromUtf8 before
    // comparison.
    QPushButton* button = buttonOf(window, QString::fromUtf8(c.caption));
    ASSERT_NE(button, nullptr);
    // A hidden or disabled button would ignore the keys, and the failure would say nothing about
    // the keyboard.
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    // What the button does is the window's business; here only that it is pressed.
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    int pressed = 0;
    // The counter counts clicks only; pressed outlives the connection because both end with the
    // test.
    QObject::connect(button, &QAbstractButton::clicked, [&pressed] { ++pressed; });
    button->setFocus(Qt::TabFocusReason);
    // typeKey sends to the focus widget, so this check makes sure the keys really reach the
    // button.
    ASSERT_EQ(window->focusWidget(), button);

    enter(window);
    // The count must rise by exactly one per key: a button that clicked on both press and release
    // would show 2 here.
    EXPECT_EQ(pressed, 1) << "Enter";
    keypadEnter(window);
    EXPECT_EQ(pressed, 2) << "the keypad's Enter";
    space(window);
    EXPECT_EQ(pressed, 3) << "Space";
    // Enter with a modifier is some other command's, not the button's.
    typeKey(window, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
    // The count stays at 3, so Ctrl+Enter did not press the button.
    EXPECT_EQ(pressed, 3) << "Ctrl+Enter";
}

// Both "Mentés" and "Kilépés" of the taxpayer window are checked on the add tab.
INSTANTIATE_TEST_SUITE_P(Windows, EveryButton,
                         ::testing::Values(ButtonCase{"LoginBelepes", &loginWindow, "Belépés"},
                                           ButtonCase{"LoginKilepes", &loginWindow, "Kilépés"},
                                           ButtonCase{"AboutKilepes", &aboutWindow, "Kilépés"},
                                           ButtonCase{"SoftwareKilepesMentes", &softwareWindow, "Kilépés, mentés"},
                                           ButtonCase{"TaxpayersMentes", &taxpayersAdd, "Mentés"},
                                           ButtonCase{"TaxpayersTokenkeres", &taxpayersEdit, "Tokenkérés"},
                                           ButtonCase{"TaxpayersTorles", &taxpayersDelete, "Törlés"},
                                           ButtonCase{"TaxpayersKilepes", &taxpayersAdd, "Kilépés"},
                                           ButtonCase{"ProxyKilepes", &proxyWindow, "Kilépés"},
                                           ButtonCase{"LookupMehet", &lookupWindow, "Mehet az ellenőrzés"},
                                           ButtonCase{"LookupKilepes", &lookupWindow, "Kilépés"},
                                           ButtonCase{"ListKilepes", &acceptedList, "Kilépés"},
                                           ButtonCase{"DetailsFilter", &detailsWindow, "Csak hiba"},
                                           ButtonCase{"DetailsBezar", &detailsWindow, "Bezár"},
                                           ButtonCase{"ProcessingIndit", &processingWindow, "INDÍT"},
                                           ButtonCase{"ProcessingStep", &processingWindow, "van-e számla"},
                                           ButtonCase{"ProcessingKilepes", &processingWindow, "Kilépés"}),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- from a box onto a button

// The key that leaves a window's last box moves the focus onto its button
// without pressing it; Enter there presses it.
struct BoxThenButtonCase {
    const char* name;
    QLineEdit* (*open)(); // fills the window's boxes; returns the box the focus starts in
    int leaveKey;         // the key that moves on from the box
    const char* caption;
    void (*pressed)(const testenv::TempRoot& env); // what pressing the button did
};
void PrintTo(const BoxThenButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

QLineEdit* loginPassword()
{
    Module1::belepo().Show();
    // Text1 is the login's password box, filled with "titok".
    QLineEdit* box = Module1::belepo().ui().Text1;
    box->setText(QStringLiteral("titok"));
    return box;
}

QLineEdit* softwarePassword()
{
    Module1::fo00().b12_Click();
    torzs_programUi& u = Module1::torzs_program().ui();
    // The name and password boxes are filled; the focus starts in Text8, the password.
    u.Text2->setText(QStringLiteral("Uj szamlazo"));
    u.Text8->setText(QStringLiteral("uj"));
    return u.Text8;
}

QLineEdit* taxpayerAddress()
{
    Module1::fo00().b11_Click();
    felhasz_ujUi& u = Module1::felhasz_uj().ui();
    // Text1 to Text6 all get "ceg2", and Text7 is where the focus starts.
    for (QLineEdit* box : {u.Text1, u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
        box->setText(QStringLiteral("ceg2"));
    return u.Text7;
}

class BoxThenButton : public Keys, public ::testing::WithParamInterface<BoxThenButtonCase> {};

TEST_P(BoxThenButton, LeavingTheLastBoxFocusesTheButtonAndEnterPressesIt)
{
    const BoxThenButtonCase& c = GetParam();
    QLineEdit* box = c.open();
    QWidget* window = box->window();
    box->setFocus(Qt::OtherFocusReason);
    // Tab carries "\t" as its text and every other leave key carries "\r", so this only fits Tab
    // and Return.
    typeKey(window, c.leaveKey, Qt::NoModifier,
            c.leaveKey == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"));
    // Each button here either closes its window or saves, so a window that vanished at this point
    // means the leave key itself pressed the button.
    ASSERT_TRUE(window->isVisible()) << "leaving the box pressed the button";
    QPushButton* button = buttonOf(window, QString::fromUtf8(c.caption));
    ASSERT_NE(button, nullptr);
    // The focus on the button shows that the leave key moved on from the box without pressing
    // anything.
    ASSERT_EQ(window->focusWidget(), button);

    enter(window);
    // The check lives in the case, since each window's button leaves different traces.
    c.pressed(env);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BoxThenButton,
    ::testing::Values(
        // The password box's own Enter logs in at once; Tab is the way onto the button.
        BoxThenButtonCase{"LoginTabOntoBelepes", &loginPassword, Qt::Key_Tab, "Belépés",
                          [](const testenv::TempRoot&) {
                              // A successful login unloads the login window and enables the main
                              // window.
                              EXPECT_FALSE(Module1::belepo().IsLoaded());
                              EXPECT_TRUE(Module1::fo00().Enabled());
                          }},
        BoxThenButtonCase{"SoftwarePasswordEnterOntoKilepesMentes", &softwarePassword, Qt::Key_Return,
                          "Kilépés, mentés",
                          [](const testenv::TempRoot& env) {
                              EXPECT_FALSE(Module1::torzs_program().IsLoaded());
                              // The list compare needs exactly one sw_torzs row, holding the new
                              // name and the encoded new password.
                              EXPECT_EQ(env.column("SELECT neve || '|' || belepo FROM sw_torzs"),
                                        QStringList{"Uj szamlazo|" + Module1::EncodeStoredPassword("uj")});
                          }},
        BoxThenButtonCase{"TaxpayerAddressEnterOntoMentes", &taxpayerAddress, Qt::Key_Return, "Mentés",
                          [](const testenv::TempRoot& env) {
                              // "Mentés" keeps the taxpayer window loaded and adds ceg2 next to
                              // the ceg1 already present.
                              EXPECT_TRUE(Module1::felhasz_uj().IsLoaded());
                              EXPECT_EQ(env.column("SELECT fnev_rov FROM felhasznalok ORDER BY fnev_rov"),
                                        QStringList({"ceg1", "ceg2"}));
                          }}),
    [](const ::testing::TestParamInfo<BoxThenButtonCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- out of a grid

// Tab and Shift+Tab leave every grid of the program for the controls beside it.
struct GridCase {
    const char* name;
    platform::DBGrid* (*open)();
    // When this is nullptr, only that the focus left the grid is checked.
    const char* next; // the caption of the button Tab reaches, when it is one
};
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridTab : public Keys, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridTab, TabAndShiftTabLeaveTheGrid)
{
    // Rows in every grid: a grid without one has no cell for Tab to walk to.
    env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido, "
             "warn) VALUES ('SZ1', 'TX1', 'OK', 'DONE', 1, '2026-12-12 10:00:00', 'WARN')");
    // One row each in szamlak and feldolgozo, so every grid in the cases below has at least one
    // row.
    env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, kuld_ido) VALUES ('SZ2_CR.xml', 'SZ2', "
             "'2026-12-12 10:00:00')");
    const GridCase& c = GetParam();
    platform::DBGrid* grid = c.open();
    ASSERT_GT(grid->ApproxCount(), 0);
    QWidget* window = grid->window();
    ASSERT_TRUE(grid->isVisible());
    // Tab is tried first and then Shift+Tab, and the focus goes back to the grid before each.
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        grid->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(window->focusWidget(), grid);
        if (forward)
            typeKey(window, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        else
            typeKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = window->focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, grid);
        // A focus that moved into a cell editor or another child of the grid has not left the grid
        // either.
        EXPECT_FALSE(grid->isAncestorOf(now));
        // Only Tab has a fixed button to check; Shift+Tab only has to leave the grid.
        if (forward && c.next) {
            EXPECT_EQ(now, buttonOf(window, QString::fromUtf8(c.next)));
        }
    }
}

// The lambdas capture nothing, so they convert to the plain function pointers that GridCase holds.
INSTANTIATE_TEST_SUITE_P(Windows, GridTab,
                         ::testing::Values(GridCase{"AcceptedList",
                                                    [] {
                                                        acceptedList();
                                                        return Module1::lista().ui().DBGrid1;
                                                    },
                                                    "Kilépés"},
                                           GridCase{"Queue",
                                                    [] {
                                                        processingWindow();
                                                        return Module1::feldolgozas().ui().DBGrid1;
                                                    },
                                                    nullptr},
                                           GridCase{"Warnings",
                                                    [] {
                                                        processingWindow();
                                                        return Module1::feldolgozas().ui().DBGrid2;
                                                    },
                                                    nullptr},
                                           GridCase{"TaxpayersList",
                                                    [] {
                                                        // Tab 2 is the one that shows DBGrid1.
                                                        taxpayersOnTab(2);
                                                        return Module1::felhasz_uj().ui().DBGrid1;
                                                    },
                                                    nullptr},
                                           GridCase{"TaxpayersDelete",
                                                    [] {
                                                        taxpayersDelete();
                                                        return Module1::felhasz_uj().ui().DBGrid2;
                                                    },
                                                    "Törlés"}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

} // namespace
