#include "platform/dbcombo.h"

#include "platform/datacontrol.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QScopeGuard>

namespace platform {

DBCombo::DBCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this] { emit Click(); });
}

void DBCombo::setRowSource(DataControl* control, const QString& listField)
{
    if (m_control)
        disconnect(m_control->model(), nullptr, this, nullptr);
    m_control = control;
    m_listField = listField;
    if (control) {
        QAbstractItemModel* rows = control->model();
        connect(rows, &QAbstractItemModel::modelReset, this, &DBCombo::fill);
        connect(rows, &QAbstractItemModel::rowsInserted, this, &DBCombo::fill);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &DBCombo::fill);
        connect(rows, &QAbstractItemModel::dataChanged, this, &DBCombo::fill);
    }
    fill();
}

// The list is read again; the text shown stays as it was.
void DBCombo::fill()
{
    // Reading the rest of the rows below announces them again.
    if (m_filling)
        return;
    m_filling = true;
    const auto done = qScopeGuard([this] { m_filling = false; });
    const QString text = currentText();
    const bool wasBlocked = blockSignals(true);
    clear();
    if (m_control && m_control->isOpen()) {
        const int column = m_control->fieldIndex(m_listField);
        QAbstractItemModel* rows = m_control->model();
        // The list is the whole selection, not only the rows a grid has shown.
        while (rows->canFetchMore({}))
            rows->fetchMore({});
        if (column >= 0)
            for (int row = 0; row < rows->rowCount(); ++row)
                addItem(rows->index(row, column).data(Qt::DisplayRole).toString());
    }
    setText(text);
    blockSignals(wasBlocked);
}

void DBCombo::setText(const QString& text)
{
    const int at = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(at);
    if (lineEdit())
        lineEdit()->setText(text);
}

} // namespace platform
