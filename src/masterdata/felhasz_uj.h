#pragma once

#include "platform/form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QToolButton;

namespace platform {
class DataControl;
class DBGrid;
} // namespace platform

struct felhasz_ujUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    QTabBar* TabStrip1 = nullptr;
    QFrame* Frame1 = nullptr;
    QFrame* Frame2 = nullptr;
    QFrame* Frame3 = nullptr;
    QFrame* Frame4 = nullptr;
    QFrame* Frame5 = nullptr;
    platform::DataControl* Data1 = nullptr;
    platform::DataControl* Data2 = nullptr;

    // Frame1: a new taxpayer.
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Text6 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Text7 = nullptr;
    QLabel* Label17 = nullptr;
    QLineEdit* Text17 = nullptr;
    QLabel* Label18 = nullptr;
    QLineEdit* Text18 = nullptr;
    QPushButton* SSCommand2 = nullptr;

    // Frame2: the current row of Data2, the navigator and the credential test.
    QLabel* Label16 = nullptr;
    QLineEdit* Text16 = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* Text15 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Text14 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Text13 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Text12 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* Text11 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* Text10 = nullptr;
    QLabel* Label19 = nullptr;
    QLineEdit* Text19 = nullptr;
    QLabel* Label20 = nullptr;
    QLineEdit* Text20 = nullptr;
    QFrame* Data2Navigator = nullptr;
    QLabel* Data2Caption = nullptr;
    QToolButton* Data2First = nullptr;
    QToolButton* Data2Previous = nullptr;
    QToolButton* Data2Next = nullptr;
    QToolButton* Data2Last = nullptr;
    QPushButton* SSCommand4 = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* Text21 = nullptr;
    QLineEdit* Text22 = nullptr;

    // Frame3: the list.
    platform::DBGrid* DBGrid1 = nullptr;

    // Frame4: deletion.
    platform::DBGrid* DBGrid2 = nullptr;
    QPushButton* SSCommand3 = nullptr;

    // Frame5: no taxpayers.
    QLabel* Label21 = nullptr;

    QPushButton* SSCommand1 = nullptr;
};

// The taxpayers window: adds, edits, lists and deletes the taxpayers and
// tests a taxpayer's credentials with a token request.
class felhasz_uj : public platform::FormWithUi<felhasz_ujUi> {
    Q_OBJECT
public:
    void SSCommand1_Click();
    void SSCommand2_Click();
    void SSCommand3_Click();
    void TabStrip1_Click();

    // The credential test: one token request, and the test with its retries.
    void Command1_Click();
    void SSCommand4_Click();

    // Enter moves to the next box (keyAscii 13 becomes 0).
    void Text1_KeyPress(int& keyAscii);
    void Text2_KeyPress(int& keyAscii);
    void Text3_KeyPress(int& keyAscii);
    void Text4_KeyPress(int& keyAscii);
    void Text5_KeyPress(int& keyAscii);
    void Text6_KeyPress(int& keyAscii);
    void Text7_KeyPress(int& keyAscii);
    void Text10_KeyPress(int& keyAscii);
    void Text11_KeyPress(int& keyAscii);
    void Text12_KeyPress(int& keyAscii);
    void Text13_KeyPress(int& keyAscii);
    void Text14_KeyPress(int& keyAscii);
    void Text15_KeyPress(int& keyAscii);
    void Text16_KeyPress(int& keyAscii);
    void Text17_KeyPress(int& keyAscii);
    void Text18_KeyPress(int& keyAscii);
    void Text19_KeyPress(int& keyAscii);
    void Text20_KeyPress(int& keyAscii);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;
    platform::OpenerUse openerUse() const override { return platform::OpenerUse::TakenFromLoad; }

private:
    void createAddFrame(QFrame* frame);
    void createEditFrame(QFrame* frame);
    void createGrids();
    void routeEnterKeys(QWidget* window);
    // Shows the frames whose flag is set and hides the others (Frame1 to Frame5).
    void showFrames(bool f1, bool f2, bool f3, bool f4, bool f5);
    // Writes what was typed into the edit frame before the window goes; a
    // refused write is reported and dropped.
    void writePendingEdits();
};

namespace Module1 {
// The one felhasz_uj window, loaded on first touch.
::felhasz_uj& felhasz_uj();
} // namespace Module1
