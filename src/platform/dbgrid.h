#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <utility>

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
// Whenever the rows are read again or change where they show, the columns
// are fitted to their captions and the contents of the rows on screen, up to
// a width that keeps one long text from crowding out the rest; the last
// column takes the room that is left. A move of the control is shown when
// the grid is next asked for its row, refreshed or back in the event loop,
// so that a walk through many rows does not select each of them on the way.
//
// While the grid has the focus its current cell is framed, in the colour of
// the text on the highlighted row.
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

    // How often the columns were fitted, for tests that a refresh fits them once.
    int fitCount() const { return m_fits; }
    // How many texts' widths are kept, for tests that they are those of one screen.
    int widthsKept() const { return static_cast<int>(m_textWidths.size()); }

signals:
    // A double click anywhere on the grid, after the clicked cell became current.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void followControl(int row);
    // Shows the control's current row now when a move is waiting.
    void catchUp() const;
    // Posts the one call that catches up and lays out the resized columns.
    void postCatchUp();
    void showRow(int row);
    void rowsChanged(int first, int last);
    // The rows the screen shows (or would show, before the grid is shown).
    std::pair<int, int> rowsOnScreen() const;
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
    int m_waitingRow = -1;
    bool m_waiting = false;
    bool m_posted = false;  // a catch-up waits in the event loop
    bool m_resized = false; // columns were resized since the view was last laid out
    int m_fits = 0;
    std::pair<int, int> m_fitted{0, -2}; // the rows on screen at the last fit
    QHash<QString, int> m_textWidths;    // the widths of the texts at the last fit, until the font or style changes
};

} // namespace platform
