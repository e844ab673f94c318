#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>

class QIdentityProxyModel;

namespace platform {

class DataControl;
class GridColumns;

// A read-only grid on a data control. Its current row is the control's
// current row both ways: selecting a row in the grid makes it current in the
// control (pending bound edits are written first), and a move of the control
// selects the row in the grid. Captions and formats are the grid's own, so
// two grids on one control can name the same columns differently.
//
// Whenever the rows are read again or change, the columns are fitted to
// their captions and contents, up to a width that keeps one long text from
// crowding out the rest; the last column takes the room that is left.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataControl* control);
    DataControl* DataSource() const { return m_control; }

    // The current column (the one last clicked or set), the current row
    // (0-based, -1 when the grid has none).
    int Col() const;
    void setCol(int column);
    int Row() const;
    // The text of a column in the current row; the empty text when there is no current row.
    QString columnText(int column) const;
    int ApproxCount() const;

    void setColumnCaption(int column, const QString& caption);
    QString columnCaption(int column) const;
    // Shows a whole-number field as "Yes" (not 0) or "No" (0); a Null stays empty.
    void setColumnYesNo(int column);
    // Hides a column for good: it stays hidden when the rows are read again.
    void setColumnHidden(int column, bool hide);

    // Shows the control's rows and current row as they are now.
    void Refresh();

signals:
    // A double click anywhere on the grid, after the clicked cell became current.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void followControl(int row);
    void currentCellChanged(const QModelIndex& current, const QModelIndex& previous);
    void applyHidden();
    void fitColumns();
    // The widest a column is fitted to.
    int widestColumn() const;

    QPointer<DataControl> m_control;
    GridColumns* m_columns;
    QSet<int> m_hidden;
    int m_col = 0;
    bool m_following = false;
    bool m_rowsGoing = false; // between the model's notices before and after rows are removed
};

} // namespace platform
