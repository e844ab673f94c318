#pragma once

#include "platform/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class DataControl;
}

struct proxiUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    platform::DataControl* Data1 = nullptr;
    QCheckBox* Check1 = nullptr;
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
    QPushButton* SSCommand1 = nullptr;
};

// The proxy settings window: the settings row with key 1. Nothing else in the
// program reads these settings.
class proxi : public platform::FormWithUi<proxiUi> {
    Q_OBJECT
public:
    void SSCommand1_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Activate() override;
    platform::OpenerUse openerUse() const override { return platform::OpenerUse::TakenFromLoad; }

private:
    // Makes the settings row current; false (after telling the operator) when it is missing.
    bool moveToSettingsRow();
};

namespace Module1 {
// The one proxi window, loaded on first touch.
::proxi& proxi();
} // namespace Module1
