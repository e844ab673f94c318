#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

class QLineEdit;

namespace platform {

class DataControl;
class DbConnection;

// The rows of a data control as a table for views: one column per field of
// the record source, in its order; a Null shows as the empty text.
class DataControlModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataControlModel(DataControl* control);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class DataControl;
    DataControl* m_control;
};

// A data source of a window: its own database connection while it exists,
// a record source (SQL) whose rows it holds with a current row, and the
// recordset operations the windows use (move, read, edit, add, delete, find).
//
// The rows are read as they are needed: a first screen at Refresh, more as
// a grid scrolls down, all the rest when a walk or a find goes past them;
// they are kept until the next Refresh, so a long history costs only the
// rows looked at. No statement stays open between calls, so the control
// never holds a lock that would keep another connection (the shared
// procedures, another window) from writing. Changes made through the control
// are written at once and kept in its rows; changes made elsewhere (Execute,
// the shared procedures) show after the next Refresh in the rows already
// read. A selection longer than the first screen is counted when RecordCount
// first asks. Deleting a row through the control, or editing a field its
// selection sorts or filters by, reads the rest of the rows first, and a row
// added through it is known by its key where the selection would sort it,
// so that the rows held stay those of the last Refresh.
//
// Bound entry boxes (bindText) show the current row; what is typed into them
// is written to that row when the current row moves to another row, when
// Refresh re-reads, on UpdateRecord, and when the control is destroyed with
// its window. A window that wants a failure of that last write to reach its
// handler calls UpdateRecord in its unload handler.
//
// Errors of the engine and of the recordset ("No current record.") are
// thrown as AppError.
class DataControl : public QObject {
    Q_OBJECT
public:
    // Created with the window's controls, as a child of the window. The
    // database is the program's at the first use unless a name is set before.
    explicit DataControl(QObject* parent = nullptr);
    ~DataControl() override;

    void setDatabaseName(const QString& path);
    QString DatabaseName() const;
    // The name of the control's own connection (opens it when needed), for a
    // window that runs a query of its own on it.
    QString connectionName();

    // The SQL whose rows the control holds, or a table name alone (all its
    // fields). Edits, additions and deletions go to baseTable by keyField.
    // An empty baseTable is taken from a single-table "FROM name"; an empty
    // keyField is the table's primary key. A table without one can use
    // "rowid", selected explicitly in the SQL. Takes effect at Refresh.
    void setRecordSource(const QString& sql, const QString& baseTable = {}, const QString& keyField = {});
    QString RecordSource() const { return m_recordSource; }
    // The values of the record source's "?" marks, bound in order at every
    // read of its rows. Take effect at Refresh.
    void setParameters(const QVariantList& values) { m_parameters = values; }

    // Views see every row of the selection from the first screen on: it is
    // counted when the event loop comes round after a Refresh, once however
    // many Refreshes a handler or a tick ran before, and a row below those
    // read is read with its page when a view shows it or makes it current,
    // without the rows before it (a few pages are kept). A row added through
    // the control leaves the views the rows read and the added rows until the
    // next Refresh. Takes effect at Refresh.
    void setWholeLength(bool on) { m_wholeLength = on; }

    // Writes pending bound edits, re-runs the record source and makes the
    // first row current. The first recordset call opens it in the same way.
    void Refresh();
    // The rows have been read (by Refresh or a first recordset call).
    bool isOpen() const { return m_open; }

    // ---- recordset ----
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Past the last row / before the first row; both with no rows.
    bool Eof();
    bool Bof();
    int RecordCount();
    // Whether the selection holds a row, from the first screen: no count.
    bool hasRows();
    // The current row (0-based), -1 when there is none (no rows, at either
    // end, or the current row was just deleted).
    int AbsolutePosition();
    // Makes that row current (the way a grid selects it).
    void setAbsolutePosition(int row);

    QStringList fieldNames();
    // The column of a field, without regard to case; -1 when there is none.
    int fieldIndex(const QString& name);
    // The current row's value; a Null is a null QVariant. During Edit and
    // AddNew, a value already set is returned.
    QVariant Fields(const QString& name);

    void Edit();
    void AddNew();
    void setField(const QString& name, const QVariant& value);
    // Writes the row begun with Edit (UPDATE by key) or AddNew (INSERT; the
    // new row joins the end of the rows, the current row stays what it was).
    void Update();
    void CancelUpdate();
    // Deletes the current row; there is no current row until the next move.
    void Delete();

    // Searches from the first row for a row whose field equals value, the
    // way the condition "field = 'value' " selects: a Null never matches,
    // texts compare exactly (case-sensitively unless cs says otherwise) and
    // numbers by value. Found: that row is current and NoMatch() is false;
    // not found: the current row stays and NoMatch() is true.
    bool FindFirst(const QString& field, const QVariant& value, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    bool NoMatch() const { return m_noMatch; }

    // Runs a statement on the control's connection, "?" bound in order;
    // returns the number of rows it changed. The rows held show it after
    // the next Refresh.
    int Execute(const QString& sql, const QVariantList& binds = {});

    // ---- bound entry boxes ----
    void bindText(QLineEdit* box, const QString& field);
    // Writes what was typed into the bound boxes to the current row now.
    void UpdateRecord();
    // Shows the current row in the bound boxes again, dropping what was typed.
    void UpdateControls();

    QAbstractItemModel* model() const;

    // Rows read from the database and statements run since the control was
    // made, for tests that a long history costs only what is shown.
    qint64 rowsRead() const { return m_rowsRead; }
    qint64 statementsRun() const { return m_statementsRun; }

signals:
    // The current row changed (a move, a find, a refresh, a deletion); -1
    // when there is none.
    void currentChanged(int row);
    // The rows were read again.
    void refreshed();

private:
    friend class DataControlModel;
    enum class EditMode { None, Edit, Add };
    struct Binding;

    const QString& ensureConnection();
    void ensureOpen();
    void requery();
    // Reads the next chunk of the selection, or all the rest; false when every row was read.
    bool fetchChunk(bool rest = false);
    // Whether the row exists, reading up to it when needed.
    bool haveRow(int row);
    void fetchAll();
    // The selection's count, in one statement.
    int countSelection();
    // A row as views see it: read, or on a page of rows below those read.
    const QVector<QVariant>& rowAt(int row);
    // A row views see that lies below the rows read, with rows not read before it.
    bool isFar(int row) const;
    // Views are told the selection's whole length when the event loop comes round.
    void postSpread();
    void spread();
    // Views are told of the rows read and added only, as without the whole length.
    void gather();
    // Every statement of the control goes through here.
    QSqlQuery run(const QString& sql, const QVariantList& binds = {});
    void readRows(QSqlQuery& q, QList<QVector<QVariant>>& into);
    // Editing a field the selection sorts or filters by could move rows not yet read.
    bool shapesSelection(const QString& field) const;
    // Gets ready to add a row before all are read; false when the rows have no whole-number key.
    bool keyRowsRead();
    void requireCurrent() const;
    bool hasCurrent() const;
    // Every move goes through here: pending bound edits first, then the move.
    template <class F> void move(F&& step);
    void afterMove();
    int writeEdit();
    void loadBound();
    bool boundPending() const;
    void flushBound();
    int requireField(const QString& name);
    QString keyFieldFor(const QString& table);

    QString m_databaseName;
    std::unique_ptr<DbConnection> m_db;
    QString m_recordSource;
    QString m_sql;
    QVariantList m_parameters;
    QString m_baseTable;
    QString m_keyField;
    bool m_open = false;

    QStringList m_fields;
    QList<QVector<QVariant>> m_rows; // the rows read so far, in order, then the rows added
    QString m_pagedSql;              // the selection with "LIMIT ? OFFSET ?"; empty when it has a limit of its own
    bool m_complete = false;         // every row of the selection is in m_rows
    int m_total = -1;                // the selection's count at the last Refresh, when known
    int m_read = 0;                  // rows of m_rows read from the selection; the added ones follow
    int m_consumed = 0;              // rows of the selection gone through, skipped ones included
    int m_viewRows = 0;              // the rows views were told of
    bool m_wholeLength = false;
    bool m_farRows = false;                       // views count rows below those read (the whole length)
    bool m_spreadPosted = false;                  // a spread waits for the event loop
    QHash<int, QList<QVector<QVariant>>> m_pages; // pages of rows below those read, by number
    // Rows added before all were read come again in later chunks, where the
    // selection sorts them, and push rows read before into them: by key,
    // neither is taken twice.
    QVariantList m_addedKeys;
    QSet<qint64> m_readKeys;
    qint64 m_rowsRead = 0;
    qint64 m_statementsRun = 0;
    int m_pos = 0;          // -1 before the first row, m_rows.size() past the last
    bool m_deleted = false; // m_pos stands on the row after a deleted current row
    EditMode m_mode = EditMode::None;
    QVector<QVariant> m_buffer;
    QVector<bool> m_changed;
    bool m_noMatch = false;

    std::vector<std::unique_ptr<Binding>> m_bindings;
    DataControlModel* m_model;
};

// The text a value shows: the empty text for a Null.
QString displayText(const QVariant& value);

// A character limit of an entry box that holds for typing only: a longer
// text the program puts in (a stored value) shows and stays whole, and
// typing cannot make the text longer than the limit, or than it already is.
void setTypingLimit(QLineEdit* box, int limit);
// Puts a text into a box whole, whatever its typing limit.
void setWholeText(QLineEdit* box, const QString& text);

} // namespace platform
