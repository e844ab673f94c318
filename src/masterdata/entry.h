#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace masterdata {

// Hands the Enter key of the data-entry controls to their KeyPress handlers
// (key code 13); the key is swallowed when the handler sets the code to 0.
class EnterKeys final : public QObject {
public:
    explicit EnterKeys(QObject* parent) : QObject(parent) {}

    void route(QWidget* control, std::function<void(int&)> keyPress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QObject*, std::function<void(int&)>> m_keyPress;
};

// Sends one Tab key press to the window: the control that has its focus
// passes it on to the next control in tab order.
void sendTab(QWidget* window);

// Enter-to-Tab, the body of every KeyPress handler of the data-entry windows.
void enterToTab(QWidget* window, int& keyAscii);

// Makes a box at least wide enough to show the sample text whole.
void widenFor(QLineEdit* box, const QString& sample);

// The service address a new taxpayer is offered: the authority's test service.
inline QString testServiceAddress()
{
    return QStringLiteral("https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/");
}

// A text as a value to store: the empty text, never Null (a null QString binds as Null).
QString nonNull(const QString& text);
// A box's text as a value to store.
QString boxText(const QLineEdit* box);

} // namespace masterdata
