#pragma once

#include "platform/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct torzs_programUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Text6 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Text7 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Text8 = nullptr;
    QPushButton* SSCommand1 = nullptr;
};

// The software record window: the invoicing software's data that every
// request carries, and the program's login password.
class torzs_program : public platform::FormWithUi<torzs_programUi> {
    Q_OBJECT
public:
    void SSCommand1_Click();

    // Enter moves to the next control (keyAscii 13 becomes 0).
    void Combo1_KeyPress(int& keyAscii);
    void Text1_KeyPress(int& keyAscii);
    void Text2_KeyPress(int& keyAscii);
    void Text3_KeyPress(int& keyAscii);
    void Text4_KeyPress(int& keyAscii);
    void Text5_KeyPress(int& keyAscii);
    void Text6_KeyPress(int& keyAscii);
    void Text7_KeyPress(int& keyAscii);
    void Text8_KeyPress(int& keyAscii);

    static QString localSoftware() { return QStringLiteral("LOCAL_SOFTWARE"); }
    static QString onlineService() { return QStringLiteral("ONLINE_SERVICE"); }

protected:
    void createControls(QWidget* window) override;
    void Form_Activate() override;
    platform::OpenerUse openerUse() const override { return platform::OpenerUse::GivenBackOnExitOnly; }
};

namespace Module1 {
// The one torzs_program window, loaded on first touch.
::torzs_program& torzs_program();
} // namespace Module1
