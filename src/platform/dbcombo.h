#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>

namespace platform {

class DataControl;

// A picker whose list is one field of a data control's rows, in their order,
// read again whenever the control's rows change. Its text can be typed or set
// and need not be in the list. Picking from the list does not move the control.
class DBCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DBCombo(QWidget* parent = nullptr);

    void setRowSource(DataControl* control, const QString& listField);
    DataControl* RowSource() const { return m_control; }
    QString ListField() const { return m_listField; }

    QString Text() const { return currentText(); }
    void setText(const QString& text);

signals:
    // The operator picked an entry of the list.
    void Click();

private:
    void fill();

    QPointer<DataControl> m_control;
    QString m_listField;
    bool m_filling = false;
};

} // namespace platform
