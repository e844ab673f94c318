#pragma once

#include "platform/form.h"

class QLabel;

struct feldolgozasUi {
    QLabel* SSPanel1 = nullptr;
};

// The processing window.
class feldolgozas : public platform::FormWithUi<feldolgozasUi> {
    Q_OBJECT
protected:
    void createControls(QWidget* window) override;
    void Form_Activate() override;
};
