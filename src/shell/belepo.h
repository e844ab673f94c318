#pragma once

#include "platform/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

struct belepoUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* SSCommand1 = nullptr;
    QPushButton* SSCommand2 = nullptr;
};

// The login window: asks for the program's password before the main window can be used.
class belepo : public platform::FormWithUi<belepoUi> {
    Q_OBJECT
public:
    void SSCommand1_Click();
    void SSCommand2_Click();
    // keyAscii 13 runs "Belépés" and is swallowed (set to 0).
    void Text1_KeyPress(int& keyAscii);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

namespace Module1 {
// The one belepo window, loaded on first touch.
::belepo& belepo();
} // namespace Module1
