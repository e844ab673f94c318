#pragma once

#include "platform/form.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace platform {
class DataControl;
class DBGrid;
} // namespace platform

struct listaUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    platform::DataControl* Data1 = nullptr;
    platform::DBGrid* DBGrid1 = nullptr;
    QPushButton* SSCommand1 = nullptr;
};

// The accepted-invoice list: the invoices the authority took in, newest
// first, all of them or only those with a warning.
class lista : public platform::FormWithUi<listaUi> {
    Q_OBJECT
public:
    void Option1_Click();
    void Option2_Click();
    void DBGrid1_DblClick();
    void SSCommand1_Click();

    // The accepted invoice's file of a stem in a folder given with its closing
    // separator, by the suffixes in their order of preference ("?" one
    // character, the last that finds a file wins); the empty text when none.
    static QString findInvoiceFile(const QString& folder, const QString& stem);
    // Folder entries the search above has read one by one, for tests that a
    // full folder is not listed to find a file by its name.
    static qint64 listedEntries();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Activate() override;

private:
    void select(const QString& sql);
};

namespace Module1 {
// The one lista window, loaded on first touch.
::lista& lista();
} // namespace Module1
