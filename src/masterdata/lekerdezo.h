#pragma once

#include "platform/form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class DataControl;
class DBCombo;
} // namespace platform

struct lekerdezoUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    platform::DataControl* Data1 = nullptr;
    platform::DBCombo* DBCombo1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QFrame* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* SSCommand2 = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPushButton* SSCommand1 = nullptr;
};

// The invoice lookup: asks the authority whether it knows an outgoing
// invoice number of the chosen taxpayer.
class lekerdezo : public platform::FormWithUi<lekerdezoUi> {
    Q_OBJECT
public:
    void DBCombo1_Click();
    // The check: up to eight attempts, 1000 ms apart.
    void SSCommand2_Click();
    // One request and its answer; Text3 holds the answer's truth value when it was OK.
    void Command1_Click();
    void SSCommand1_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    platform::OpenerUse openerUse() const override { return platform::OpenerUse::TakenFromLoad; }
};

namespace Module1 {
// The one lekerdezo window, loaded on first touch.
::lekerdezo& lekerdezo();
} // namespace Module1
