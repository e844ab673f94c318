#pragma once

#include "common/detailsfeed.h"
#include "platform/form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

struct reszletekUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* SSCommand2 = nullptr;
    QPushButton* SSCommand1 = nullptr;
};

// The details window: a stored invoice or answer as numbered lines, with a
// filter that keeps the lines of one invoice of a several-invoice answer.
class reszletek : public platform::FormWithUi<reszletekUi>, public detailsfeed::DetailsView {
    Q_OBJECT
public:
    void SSCommand1_Click();
    void SSCommand2_Click();

    void showDetails(const QString& text) override;
    void addDetailsLine(const QString& line) override;

    // Whole-text wildcard match where "*" stands for any run of characters
    // and every other character matches itself exactly, case-sensitively.
    static bool likeMatch(const QString& text, const QString& pattern);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;
};

namespace Module1 {
// The one reszletek window, loaded on first touch.
::reszletek& reszletek();
} // namespace Module1
