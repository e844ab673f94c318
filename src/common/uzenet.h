#pragma once

#include "platform/form.h"

class QGroupBox;
class QLabel;

struct uzenetUi {
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
};

// The wait window: shows Module1::MessageText for three seconds, then closes itself.
class uzenet : public platform::FormWithUi<uzenetUi> {
    Q_OBJECT
protected:
    void createControls(QWidget* window) override;
    void Form_Activate() override;
};

namespace Module1 {
// The one uzenet window, loaded on first touch.
::uzenet& uzenet();
} // namespace Module1
