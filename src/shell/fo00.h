#pragma once

#include "platform/form.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

struct fo00Ui {
    QMenuBar* menuBar = nullptr;
    QMenu* a1 = nullptr;
    QAction* a11 = nullptr;
    QAction* a10 = nullptr;
    QAction* a12 = nullptr;
    QMenu* b1 = nullptr;
    QAction* b11 = nullptr;
    QAction* b12 = nullptr;
    QAction* b13 = nullptr;
    QMenu* c1 = nullptr;
    QAction* c11 = nullptr;
    QAction* c12 = nullptr;
    QAction* d1 = nullptr;
    QToolBar* Toolbar1 = nullptr;
    QAction* gomb1 = nullptr;
    QAction* gomb2 = nullptr;
    QLabel* Picture1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
};

// The main window: the operator's starting point in interactive mode.
class fo00 : public platform::FormWithUi<fo00Ui> {
    Q_OBJECT
public:
    void a11_Click();
    void a12_Click();
    void b11_Click();
    void b12_Click();
    void b13_Click();
    void c11_Click();
    void c12_Click();
    void d1_Click();
    void Toolbar1_ButtonClick(const QString& key);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    // Shows a window opened from this one, which takes and gives back its use.
    void open(platform::Form& window);
};

namespace Module1 {
// The one fo00 window, loaded on first touch.
::fo00& fo00();
} // namespace Module1
