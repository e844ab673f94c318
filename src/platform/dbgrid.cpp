#include "platform/dbgrid.h"

#include "platform/boundary.h"
#include "platform/datacontrol.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace platform {

// The grid's own captions and formats over the control's rows.
class GridColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QHash<int, QString> captions;
    QSet<int> yesNo;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && captions.contains(section))
            return captions.value(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && yesNo.contains(index.column())) {
            const QVariant value = QIdentityProxyModel::data(index, Qt::EditRole);
            if (value.isNull())
                return QString();
            return value.toLongLong() != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The current cell of the grid that has the focus is framed: the style's own
// focus frame is all but lost on a highlighted row, and without it nothing
// tells which grid the keys go to, or which column a double click acts on.
class FocusFrame final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (!(option.state & QStyle::State_HasFocus))
            return;
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor color = option.palette.color(
            group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Highlight);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        // Two pixels wide on each side, inside the cell.
        const QRect cell = option.rect;
        const int w = focusFrameWidth;
        painter->drawRect(QRect(cell.left(), cell.top(), cell.width(), w));
        painter->drawRect(QRect(cell.left(), cell.bottom() - w + 1, cell.width(), w));
        painter->drawRect(QRect(cell.left(), cell.top(), w, cell.height()));
        painter->drawRect(QRect(cell.right() - w + 1, cell.top(), w, cell.height()));
        painter->restore();
    }

    static constexpr int focusFrameWidth = 2;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_columns(new GridColumns(this))
{
    setItemDelegate(new FocusFrame(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab and Shift+Tab go on to the window's next and previous control; the
    // arrows, Home, End and the page keys move inside the grid.
    setTabKeyNavigation(false);
    setModel(m_columns);
    horizontalHeader()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &DBGrid::currentCellChanged);
    // The header forgets hidden columns when the rows are read again, and the
    // rows read again start on the first, where the grid goes with the control,
    // and with the first columns, where the key is.
    connect(m_columns, &QAbstractItemModel::modelReset, this, [this] {
        applyHidden();
        scrollToTop();
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        fitColumns();
    });
    connect(m_columns, &QAbstractItemModel::rowsRemoved, this, [this] { m_rowsGoing = false; });
    connect(m_columns, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsChanged(first, last); });
    connect(m_columns, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { rowsChanged(from.row(), to.row()); });
    connect(m_columns, &QAbstractItemModel::headerDataChanged, this, &DBGrid::fitColumns);
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataControl* control)
{
    if (m_control)
        disconnect(m_control, nullptr, this, nullptr);
    m_control = control;
    m_columns->setSourceModel(control ? control->model() : nullptr);
    if (!control)
        return;
    connect(control, &DataControl::currentChanged, this, &DBGrid::followControl);
    if (control->isOpen())
        followControl(control->AbsolutePosition());
}

void DBGrid::followControl(int row)
{
    m_waitingRow = row;
    m_waiting = true;
    postCatchUp();
}

void DBGrid::postCatchUp()
{
    // One call waits in the event loop at a time, however often the control
    // moves or the columns change before the loop comes round.
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            if (m_resized) {
                m_resized = false;
                updateGeometries();
                viewport()->update();
            }
            catchUp();
        },
        Qt::QueuedConnection);
}

void DBGrid::catchUp() const
{
    if (!m_waiting)
        return;
    // Showing a row changes the view, not what the grid holds.
    auto* self = const_cast<DBGrid*>(this);
    self->m_waiting = false;
    self->showRow(m_waitingRow);
}

void DBGrid::showRow(int row)
{
    m_following = true;
    if (row < 0 || row >= m_columns->rowCount()) {
        selectionModel()->clear();
    } else {
        const int column = qBound(0, m_col, qMax(0, m_columns->columnCount() - 1));
        const QModelIndex cell = m_columns->index(row, column);
        // The row comes into sight; the columns stay where they were, so that
        // rows read again show the key the reset scrolled back to.
        const int across = horizontalScrollBar()->value();
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(cell);
        horizontalScrollBar()->setValue(across);
    }
    m_following = false;
}

void DBGrid::currentCellChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (current.isValid())
        m_col = current.column();
    if (m_following || m_rowsGoing || !m_control || !current.isValid() || current.row() == previous.row())
        return;
    const int row = current.row();
    // A selection comes from the window system: an error (a bound edit the
    // database refuses) is shown there, and the grid goes back to the row
    // the control still has.
    guarded([this, row] { m_control->setAbsolutePosition(row); });
    if (m_control && m_control->AbsolutePosition() != row)
        followControl(m_control->AbsolutePosition());
    catchUp();
}

int DBGrid::Col() const
{
    return m_col;
}

void DBGrid::setCol(int column)
{
    catchUp();
    m_col = column;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != column) {
        m_following = true;
        selectionModel()->setCurrentIndex(m_columns->index(current.row(), column), QItemSelectionModel::NoUpdate);
        m_following = false;
        m_col = column;
    }
}

int DBGrid::Row() const
{
    catchUp();
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString DBGrid::columnText(int column) const
{
    const int row = Row();
    if (row < 0)
        return {};
    return m_columns->index(row, column).data(Qt::DisplayRole).toString();
}

int DBGrid::ApproxCount() const
{
    return m_columns->rowCount();
}

void DBGrid::setColumnCaption(int column, const QString& caption)
{
    m_columns->captions.insert(column, caption);
    emit m_columns->headerDataChanged(Qt::Horizontal, column, column);
}

QString DBGrid::columnCaption(int column) const
{
    return m_columns->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

void DBGrid::setColumnYesNo(int column)
{
    m_columns->yesNo.insert(column);
    viewport()->update();
}

void DBGrid::setColumnHidden(int column, bool hide)
{
    if (hide)
        m_hidden.insert(column);
    else
        m_hidden.remove(column);
    QTableView::setColumnHidden(column, hide);
}

void DBGrid::applyHidden()
{
    for (int column : std::as_const(m_hidden))
        QTableView::setColumnHidden(column, true);
}

// Wide enough for a warning code or a service address, not for a whole answer.
int DBGrid::widestColumn() const
{
    return fontMetrics().averageCharWidth() * 64;
}

std::pair<int, int> DBGrid::rowsOnScreen() const
{
    const int rows = m_columns->rowCount();
    if (rows == 0)
        return {0, -1};
    // A grid not shown yet has not laid out its viewport: its own height stands in.
    const int height = isVisible() ? viewport()->height() : this->height();
    const int top = qMax(0, rowAt(0));
    int bottom = rowAt(height - 1);
    if (bottom < 0)
        bottom = top + height / qMax(1, verticalHeader()->defaultSectionSize());
    return {top, qMin(bottom, rows - 1)};
}

// A change below or above the screen leaves the widths as they are.
void DBGrid::rowsChanged(int first, int last)
{
    const auto [top, bottom] = rowsOnScreen();
    if (last >= top && first <= bottom)
        fitColumns();
}

void DBGrid::fitColumns()
{
    ++m_fits;
    const int widest = widestColumn();
    const auto [top, bottom] = rowsOnScreen();
    m_fitted = {top, bottom};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The same texts come back at every refresh; laying one out is what costs.
    // Only the texts of this screen are kept: those of rows gone stay no longer.
    QHash<QString, int> onScreen;
    // The view keeps each resized column for a repaint until its event loop
    // runs, and a tick fed for days runs none: the header resizes unheard and
    // one lay-out waits for the loop.
    bool resized = false;
    QSignalBlocker unheard(horizontalHeader());
    for (int column = 0; column < m_columns->columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        int width = 0;
        for (int row = top; row <= bottom; ++row) {
            const QModelIndex cell = m_columns->index(row, column);
            const QString text = cell.data(Qt::DisplayRole).toString();
            const auto known = m_textWidths.constFind(text);
            const int textWidth =
                known != m_textWidths.cend() ? *known : itemDelegateForIndex(cell)->sizeHint(option, cell).width();
            onScreen.insert(text, textWidth);
            width = qMax(width, textWidth);
        }
        if (showGrid())
            ++width;
        width = qMax(width, horizontalHeader()->sectionSizeHint(column));
        width = qMin(width, widest);
        if (columnWidth(column) != width) {
            setColumnWidth(column, width);
            resized = true;
        }
    }
    unheard.unblock();
    m_textWidths = std::move(onScreen);
    if (resized) {
        m_resized = true;
        postCatchUp();
    }
}

void DBGrid::Refresh()
{
    if (m_control)
        followControl(m_control->AbsolutePosition());
    catchUp();
    // The rows were fitted when they changed; only a scroll since then asks for it again.
    if (rowsOnScreen() != m_fitted)
        fitColumns();
    viewport()->repaint();
}

// The view moves its current row off a row that goes; that is no selection
// of the operator's, and the control that deleted the row must not move to
// another one halfway through (it would take that one out of its rows).
void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    m_rowsGoing = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_textWidths.clear();
    QTableView::changeEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

} // namespace platform
