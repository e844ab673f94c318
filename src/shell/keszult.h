#pragma once

#include "platform/form.h"

class QLabel;
class QPushButton;

struct keszultUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* SSCommand1 = nullptr;
};

// The about window: the period of making.
class keszult : public platform::FormWithUi<keszultUi> {
    Q_OBJECT
public:
    void SSCommand1_Click();

protected:
    void createControls(QWidget* window) override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;
};

namespace Module1 {
// The one keszult window, loaded on first touch.
::keszult& keszult();
} // namespace Module1
