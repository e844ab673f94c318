#include "platform/datacontrol.h"

#include "platform/boundary.h"
#include "platform/dbconnection.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlIndex>
#include <QSqlRecord>

namespace platform {

namespace {

AppError noCurrentRecord()
{
    return AppError(3021, QStringLiteral("No current record."));
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace('"', "\"\"") + QLatin1Char('"');
}

bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The comparison of a condition "field = 'value' ": a Null never matches.
bool matches(const QVariant& stored, const QVariant& wanted, Qt::CaseSensitivity cs)
{
    if (stored.isNull() || wanted.isNull())
        return false;
    if (isNumeric(stored) || isNumeric(wanted)) {
        bool okStored = false;
        bool okWanted = false;
        const double a = stored.toDouble(&okStored);
        const double b = wanted.toDouble(&okWanted);
        if (okStored && okWanted)
            return a == b;
    }
    return stored.toString().compare(storedValue(wanted).toString(), cs) == 0;
}

} // namespace

QString displayText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

namespace {

const char* const kTypingLimit = "typingLimit";

// The box's own length limit, widened just enough for the text it holds.
void fitLimit(QLineEdit* box, qsizetype length)
{
    const int limit = box->property(kTypingLimit).toInt();
    box->setMaxLength(static_cast<int>(qMax<qsizetype>(limit, length)));
}

} // namespace

void setTypingLimit(QLineEdit* box, int limit)
{
    const bool hooked = box->property(kTypingLimit).isValid();
    box->setProperty(kTypingLimit, limit);
    fitLimit(box, box->text().size());
    if (!hooked)
        QObject::connect(box, &QLineEdit::textEdited, box, [box] { fitLimit(box, box->text().size()); });
}

void setWholeText(QLineEdit* box, const QString& text)
{
    if (!box->property(kTypingLimit).isValid()) {
        box->setText(text);
        return;
    }
    // Widened before and narrowed after, so that neither text is ever cut.
    if (text.size() > box->maxLength())
        fitLimit(box, text.size());
    box->setText(text);
    fitLimit(box, text.size());
}

// ---------------------------------------------------------------- model

DataControlModel::DataControlModel(DataControl* control) : QAbstractTableModel(control), m_control(control) {}

int DataControlModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_control->m_viewRows;
}

bool DataControlModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_control->m_open && !m_control->m_complete && !m_control->m_farRows;
}

// A view asks for more as it scrolls down; a failure shows the way a handler's
// does, and the rows read so far are all the view gets until the next Refresh.
void DataControlModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    bool read = false;
    guarded([this, &read] {
        m_control->fetchChunk();
        read = true;
    });
    if (!read)
        m_control->m_complete = true;
}

int DataControlModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_control->m_fields.size());
}

QVariant DataControlModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_control->m_viewRows || index.column() >= m_control->m_fields.size())
        return {};
    // A page that cannot be read shows the way a handler's failure does, and its rows empty.
    QVariant value;
    guarded([&] { value = m_control->rowAt(index.row()).value(index.column()); });
    if (role == Qt::DisplayRole)
        return displayText(value);
    if (role == Qt::EditRole)
        return value;
    return {};
}

QVariant DataControlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 &&
        section < m_control->m_fields.size())
        return m_control->m_fields.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- bound boxes

struct DataControl::Binding {
    QPointer<QLineEdit> box;
    QString field;
    QString shown; // what the row held when it was shown
    QString text;  // what the box holds now, kept even after the box is gone
    bool loading = false;
};

// ---------------------------------------------------------------- control

DataControl::DataControl(QObject* parent) : QObject(parent), m_model(new DataControlModel(this)) {}

DataControl::~DataControl()
{
    // What was typed into the bound boxes is not lost with the window; a
    // destructor cannot pass an error on, so it is shown the way a handler's is.
    try {
        if (m_open)
            flushBound();
    } catch (const std::exception& e) {
        try {
            reportError(describe(e));
        } catch (...) {
        }
    } catch (...) {
    }
    m_db.reset();
}

void DataControl::setDatabaseName(const QString& path)
{
    if (path == m_databaseName)
        return;
    m_databaseName = path;
    m_db.reset();
    m_open = false;
}

QString DataControl::DatabaseName() const
{
    return m_databaseName.isEmpty() ? programDatabase : m_databaseName;
}

const QString& DataControl::ensureConnection()
{
    // A file deleted or replaced under an open connection is not written on
    // unseen: the control opens what is there now, or fails as a missing file does.
    if (m_db && m_db->fileReplaced())
        m_db.reset();
    if (!m_db)
        m_db = std::make_unique<DbConnection>(DatabaseName());
    return m_db->name();
}

QString DataControl::connectionName()
{
    return ensureConnection();
}

void DataControl::setRecordSource(const QString& sql, const QString& baseTable, const QString& keyField)
{
    static const QRegularExpression tableOnly(QStringLiteral(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*$)"));
    static const QRegularExpression singleTable(
        QStringLiteral(R"re(^\s*SELECT\b.*?\bFROM\s+"?([A-Za-z_][A-Za-z0-9_]*)"?\s*(?:$|;|\bWHERE\b|\bORDER\b))re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

    m_recordSource = sql;
    m_sql = sql;
    m_baseTable = baseTable;
    m_keyField = keyField;
    if (const auto m = tableOnly.match(sql); m.hasMatch()) {
        m_sql = QStringLiteral("SELECT * FROM ") + quoted(m.captured(1));
        if (m_baseTable.isEmpty())
            m_baseTable = m.captured(1);
    } else if (m_baseTable.isEmpty()) {
        if (const auto f = singleTable.match(sql); f.hasMatch())
            m_baseTable = f.captured(1);
    }
}

QString DataControl::keyFieldFor(const QString& table)
{
    const QSqlIndex primary = QSqlDatabase::database(ensureConnection(), false).primaryIndex(table);
    if (primary.count() == 1)
        return primary.fieldName(0);
    return QStringLiteral("rowid");
}

void DataControl::ensureOpen()
{
    if (!m_open)
        requery();
}

void DataControl::Refresh()
{
    if (m_open)
        flushBound();
    requery();
}

namespace {

// A screen of a grid; a grid scrolling down reads ever larger chunks, so
// that a long scroll takes few statements.
constexpr int kFirstChunk = 48;
constexpr int kLargestChunk = 8192;
// The rows below those read come a page at a time, and only so many pages stay.
constexpr int kPage = 256;
constexpr int kPagesKept = 8;

} // namespace

QSqlQuery DataControl::run(const QString& sql, const QVariantList& binds)
{
    ++m_statementsRun;
    return execOn(ensureConnection(), sql, binds);
}

void DataControl::readRows(QSqlQuery& q, QList<QVector<QVariant>>& into)
{
    const int columns = q.record().count();
    while (q.next()) {
        QVector<QVariant> row(columns);
        for (int i = 0; i < columns; ++i)
            row[i] = q.value(i);
        into.append(std::move(row));
        ++m_rowsRead;
    }
    if (q.lastError().isValid())
        throw sqlError(q.lastError());
}

void DataControl::requery()
{
    if (m_sql.trimmed().isEmpty())
        throw AppError(QStringLiteral("The data control has no record source."));
    static const QRegularExpression closing(QStringLiteral(R"([\s;]+$)"));
    static const QRegularExpression ownLimit(QStringLiteral(R"(\bLIMIT\b)"), QRegularExpression::CaseInsensitiveOption);
    QString body = m_sql;
    body.remove(closing);
    // On a line of its own, so that a closing comment of the statement cannot swallow it.
    m_pagedSql = ownLimit.match(body).hasMatch() ? QString() : body + QStringLiteral("\nLIMIT ? OFFSET ?");

    QStringList fields;
    QList<QVector<QVariant>> rows;
    {
        QSqlQuery q = m_pagedSql.isEmpty() ? run(m_sql, m_parameters)
                                           : run(m_pagedSql, m_parameters + QVariantList{kFirstChunk, 0});
        const QSqlRecord shape = q.record();
        for (int i = 0; i < shape.count(); ++i)
            fields << shape.fieldName(i);
        readRows(q, rows);
    }
    if (!m_baseTable.isEmpty() && m_keyField.isEmpty())
        m_keyField = keyFieldFor(m_baseTable);
    const bool complete = m_pagedSql.isEmpty() || rows.size() < kFirstChunk;
    const int total = complete ? static_cast<int>(rows.size()) : -1;

    m_model->beginResetModel();
    m_fields = fields;
    m_rows = std::move(rows);
    m_complete = complete;
    m_total = total;
    m_read = static_cast<int>(m_rows.size());
    m_viewRows = m_read;
    m_farRows = false;
    m_pages.clear();
    m_consumed = m_read;
    m_addedKeys.clear();
    m_readKeys.clear();
    m_pos = 0;
    m_deleted = false;
    m_mode = EditMode::None;
    m_open = true;
    m_model->endResetModel();
    loadBound();
    emit refreshed();
    emit currentChanged(AbsolutePosition());
    if (m_wholeLength && !complete)
        postSpread();
}

// A tick refreshes a control at every step without the event loop coming
// round: counting the selection each time would go through it each time.
void DataControl::postSpread()
{
    if (m_spreadPosted)
        return;
    m_spreadPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_spreadPosted = false;
            try {
                spread();
            } catch (const std::exception&) {
                // The views keep the rows read and read on as they scroll; a
                // failing database shows there, in a handler, not at a count
                // nobody asked for (a program left alone waits on no box).
            }
        },
        Qt::QueuedConnection);
}

void DataControl::spread()
{
    // Rows added since the Refresh join the end of the rows read, where the
    // rows below them would go: the views keep to those until the next Refresh.
    if (!m_wholeLength || !m_open || m_complete || m_farRows || !m_addedKeys.isEmpty() || m_mode == EditMode::Add)
        return;
    if (m_total < 0)
        m_total = countSelection();
    if (m_total <= m_viewRows)
        return;
    m_model->beginInsertRows({}, m_viewRows, m_total - 1);
    m_viewRows = m_total;
    m_farRows = true;
    m_model->endInsertRows();
}

void DataControl::gather()
{
    if (!m_farRows)
        return;
    const int held = static_cast<int>(m_rows.size());
    m_model->beginRemoveRows({}, held, m_viewRows - 1);
    m_viewRows = held;
    m_farRows = false;
    m_pages.clear();
    m_model->endRemoveRows();
}

bool DataControl::fetchChunk(bool rest)
{
    if (!m_open || m_complete)
        return false;
    // A walk that goes beyond the first screen mostly goes to the end: the
    // rest in one statement spares the engine going through the rows read.
    const int limit = rest ? -1 : qBound(kFirstChunk, m_consumed, kLargestChunk);
    QList<QVector<QVariant>> rows;
    {
        QSqlQuery q = run(m_pagedSql, m_parameters + QVariantList{limit, m_consumed});
        readRows(q, rows);
    }
    const auto fetched = rows.size();
    m_consumed += static_cast<int>(fetched);
    if (rest || fetched < limit)
        m_complete = true;
    if (!m_addedKeys.isEmpty()) {
        const int key = fieldIndex(m_keyField);
        rows.removeIf([&](const QVector<QVariant>& row) {
            const QVariant& value = row.at(key);
            if (m_addedKeys.contains(value) || m_readKeys.contains(value.toLongLong()))
                return true;
            m_readKeys.insert(value.toLongLong());
            return false;
        });
    }
    if (m_farRows) {
        // Views already count these rows: only a selection that changed
        // since its count changes their number.
        for (auto& row : rows)
            m_rows.insert(m_read++, std::move(row));
        const int held = static_cast<int>(m_rows.size());
        if (held > m_viewRows) {
            m_model->beginInsertRows({}, m_viewRows, held - 1);
            m_viewRows = held;
            m_model->endInsertRows();
        } else if (m_complete && held < m_viewRows) {
            m_model->beginRemoveRows({}, held, m_viewRows - 1);
            m_viewRows = held;
            m_model->endRemoveRows();
        }
        if (m_complete) {
            m_pages.clear();
            m_farRows = false;
        }
    } else if (!rows.isEmpty()) {
        const int at = m_read;
        const int count = static_cast<int>(rows.size());
        m_model->beginInsertRows({}, at, at + count - 1);
        for (auto& row : rows)
            m_rows.insert(m_read++, std::move(row));
        m_viewRows += count;
        if (m_pos >= at) // on an added row
            m_pos += count;
        m_model->endInsertRows();
    }
    return fetched > 0;
}

bool DataControl::haveRow(int row)
{
    while (row >= m_read && fetchChunk(true)) {
    }
    return row >= 0 && row < m_rows.size();
}

bool DataControl::keyRowsRead()
{
    const int key = fieldIndex(m_keyField);
    if (key < 0)
        return false;
    if (!m_addedKeys.isEmpty())
        return true;
    QSet<qint64> keys;
    for (int i = 0; i < m_read; ++i) {
        bool whole = false;
        keys.insert(m_rows.at(i).at(key).toLongLong(&whole));
        if (!whole)
            return false;
    }
    m_readKeys = std::move(keys);
    return true;
}

void DataControl::fetchAll()
{
    fetchChunk(true);
}

int DataControl::countSelection()
{
    // The count does not depend on the order: a closing ORDER BY is left out.
    static const QRegularExpression closingOrder(QStringLiteral(R"(\bORDER\s+BY\b[^()'"]*$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QString body = m_pagedSql;
    body.chop(QStringLiteral("\nLIMIT ? OFFSET ?").size());
    body.remove(closingOrder);
    // Rows added through the control since the last Refresh are counted apart.
    QString added;
    QVariantList binds = m_parameters;
    if (!m_addedKeys.isEmpty()) {
        added = QStringLiteral(" WHERE ") + quoted(m_fields.at(fieldIndex(m_keyField))) + QStringLiteral(" NOT IN (") +
                placeholders(m_addedKeys.size()) + QLatin1Char(')');
        binds += m_addedKeys;
    }
    QSqlQuery q = run(QStringLiteral("SELECT COUNT(*) FROM (") + body + QStringLiteral("\n)") + added, binds);
    if (!q.next())
        throw sqlError(q.lastError());
    return q.value(0).toInt();
}

bool DataControl::isFar(int row) const
{
    return m_farRows && !m_complete && row >= m_read && row < m_viewRows;
}

const QVector<QVariant>& DataControl::rowAt(int row)
{
    static const QVector<QVariant> none;
    if (row < m_rows.size())
        return m_rows.at(row);
    if (!isFar(row))
        return none;
    const int page = row / kPage;
    auto found = m_pages.constFind(page);
    if (found == m_pages.cend()) {
        QList<QVector<QVariant>> rows;
        QSqlQuery q = run(m_pagedSql, m_parameters + QVariantList{kPage, page * kPage});
        readRows(q, rows);
        if (m_pages.size() >= kPagesKept)
            m_pages.clear();
        found = m_pages.insert(page, std::move(rows));
    }
    const int at = row - page * kPage;
    return at < found->size() ? found->at(at) : none;
}

bool DataControl::shapesSelection(const QString& field) const
{
    static const QRegularExpression from(QStringLiteral(R"(\bFROM\b)"), QRegularExpression::CaseInsensitiveOption);
    const auto at = from.match(m_sql);
    if (!at.hasMatch())
        return true;
    const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(field) +
                                      QStringLiteral("(?![A-Za-z0-9_])"),
                                  QRegularExpression::CaseInsensitiveOption);
    return word.match(m_sql, at.capturedEnd()).hasMatch();
}

bool DataControl::hasCurrent() const
{
    return m_open && !m_deleted && m_pos >= 0 && m_pos < m_viewRows;
}

void DataControl::requireCurrent() const
{
    if (!hasCurrent())
        throw noCurrentRecord();
}

template <class F> void DataControl::move(F&& step)
{
    ensureOpen();
    flushBound();
    step();
    if (m_pos >= 0 && !isFar(m_pos))
        haveRow(m_pos);
    m_mode = EditMode::None;
    afterMove();
}

void DataControl::afterMove()
{
    loadBound();
    emit currentChanged(AbsolutePosition());
}

void DataControl::MoveFirst()
{
    move([this] {
        if (!haveRow(0))
            throw noCurrentRecord();
        m_pos = 0;
        m_deleted = false;
    });
}

void DataControl::MoveLast()
{
    move([this] {
        fetchAll();
        if (m_rows.isEmpty())
            throw noCurrentRecord();
        m_pos = static_cast<int>(m_rows.size()) - 1;
        m_deleted = false;
    });
}

void DataControl::MoveNext()
{
    move([this] {
        if (m_deleted) {
            m_deleted = false; // already on the row that followed the deleted one
        } else if (m_pos >= 0 && !haveRow(m_pos)) {
            throw noCurrentRecord();
        } else {
            // The rest is read while the current row is one already read.
            haveRow(m_pos + 1);
            ++m_pos;
        }
    });
}

void DataControl::MovePrevious()
{
    move([this] {
        if (m_deleted) {
            m_deleted = false;
            --m_pos;
        } else if (m_pos < 0 || !haveRow(0)) {
            throw noCurrentRecord();
        } else {
            --m_pos;
        }
    });
}

bool DataControl::Eof()
{
    ensureOpen();
    return m_pos >= 0 && !haveRow(m_pos);
}

bool DataControl::Bof()
{
    ensureOpen();
    return !haveRow(0) || m_pos < 0;
}

int DataControl::RecordCount()
{
    ensureOpen();
    if (m_complete)
        return static_cast<int>(m_rows.size());
    if (m_total < 0)
        m_total = countSelection();
    return qMax(m_total + static_cast<int>(m_addedKeys.size()), static_cast<int>(m_rows.size()));
}

bool DataControl::hasRows()
{
    ensureOpen();
    return !m_rows.isEmpty() || haveRow(0);
}

int DataControl::AbsolutePosition()
{
    ensureOpen();
    return hasCurrent() ? m_pos : -1;
}

void DataControl::setAbsolutePosition(int row)
{
    ensureOpen();
    if (row < 0 || !(isFar(row) || haveRow(row)))
        throw AppError(3001, QStringLiteral("Invalid argument."));
    if (hasCurrent() && row == m_pos)
        return;
    move([this, row] {
        m_pos = row;
        m_deleted = false;
    });
}

QStringList DataControl::fieldNames()
{
    ensureOpen();
    return m_fields;
}

int DataControl::fieldIndex(const QString& name)
{
    ensureOpen();
    // A walk asks for the same few fields at every row, mostly spelt as selected.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i) == name)
            return i;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataControl::requireField(const QString& name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw AppError(3265, QStringLiteral("Item not found in this collection."));
    return i;
}

QVariant DataControl::Fields(const QString& name)
{
    const int i = requireField(name);
    if (m_mode != EditMode::None && m_changed.at(i))
        return m_buffer.at(i);
    if (m_mode == EditMode::Add)
        return {};
    requireCurrent();
    return rowAt(m_pos).value(i);
}

void DataControl::Edit()
{
    ensureOpen();
    requireCurrent();
    if (m_baseTable.isEmpty() || fieldIndex(m_keyField) < 0)
        throw AppError(3027, QStringLiteral("Cannot update. Database or object is read-only."));
    m_mode = EditMode::Edit;
    m_buffer = QVector<QVariant>(m_fields.size());
    m_changed = QVector<bool>(m_fields.size(), false);
}

void DataControl::AddNew()
{
    ensureOpen();
    if (m_baseTable.isEmpty())
        throw AppError(3027, QStringLiteral("Cannot update. Database or object is read-only."));
    // The new row joins the end of the rows, wherever the selection would sort it.
    if (!m_complete) {
        // Known by its key, the row is left out of a count asked for later.
        // The views give up the rows below those read, unless the current
        // row is among them.
        if (!isFar(m_pos))
            gather();
        if (m_farRows || !keyRowsRead())
            fetchAll();
    }
    m_mode = EditMode::Add;
    m_buffer = QVector<QVariant>(m_fields.size());
    m_changed = QVector<bool>(m_fields.size(), false);
}

void DataControl::setField(const QString& name, const QVariant& value)
{
    if (m_mode == EditMode::None)
        throw AppError(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    const int i = requireField(name);
    m_buffer[i] = value;
    m_changed[i] = true;
}

void DataControl::CancelUpdate()
{
    m_mode = EditMode::None;
}

// Writes the fields set since Edit to the current row; returns how many rows
// the database changed (0 when someone else deleted the row meanwhile).
int DataControl::writeEdit()
{
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_changed.at(i))
            continue;
        sets << quoted(m_fields.at(i)) + QStringLiteral(" = ?");
        binds << m_buffer.at(i);
    }
    if (sets.isEmpty()) {
        m_mode = EditMode::None;
        return 1;
    }
    if (isFar(m_pos)) {
        fetchAll();
        requireCurrent();
    }
    for (int i = 0; i < m_fields.size() && !m_complete; ++i)
        if (m_changed.at(i) && shapesSelection(m_fields.at(i)))
            fetchAll();
    binds << m_rows.at(m_pos).at(fieldIndex(m_keyField));
    const QString sql = QStringLiteral("UPDATE ") + quoted(m_baseTable) + QStringLiteral(" SET ") +
                        sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoted(m_keyField) +
                        QStringLiteral(" = ?");
    int changed = 0;
    {
        QSqlQuery q = run(sql, binds);
        changed = q.numRowsAffected();
    }
    if (changed > 0) {
        QVector<QVariant>& row = m_rows[m_pos];
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_changed.at(i))
                row[i] = storedValue(m_buffer.at(i));
        emit m_model->dataChanged(m_model->index(m_pos, 0), m_model->index(m_pos, m_fields.size() - 1));
    }
    m_mode = EditMode::None;
    return changed;
}

void DataControl::Update()
{
    switch (m_mode) {
    case EditMode::None:
        throw AppError(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    case EditMode::Edit:
        if (writeEdit() == 0)
            throw AppError(3167, QStringLiteral("Record is deleted."));
        return;
    case EditMode::Add:
        break;
    }

    QStringList names;
    QVariantList binds;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_changed.at(i))
            continue;
        names << quoted(m_fields.at(i));
        binds << m_buffer.at(i);
    }
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO ") + quoted(m_baseTable) + QStringLiteral(" DEFAULT VALUES")
                            : QStringLiteral("INSERT INTO ") + quoted(m_baseTable) + QStringLiteral(" (") +
                                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                  placeholders(binds.size()) + QLatin1Char(')');
    QVariant rowid;
    {
        QSqlQuery q = run(sql, binds);
        rowid = q.lastInsertId();
    }
    // The new row as the table holds it, defaults and the database's key included.
    QSqlRecord stored;
    {
        QSqlQuery q = run(QStringLiteral("SELECT rowid AS \"rowid\", * FROM ") + quoted(m_baseTable) +
                              QStringLiteral(" WHERE rowid = ?"),
                          {rowid});
        if (q.next())
            stored = q.record();
    }
    QVector<QVariant> row(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i) {
        int at = -1;
        for (int j = stored.count() - 1; j >= 0; --j) // a field of the table before the rowid alias
            if (stored.fieldName(j).compare(m_fields.at(i), Qt::CaseInsensitive) == 0) {
                at = j;
                break;
            }
        if (at >= 0)
            row[i] = stored.value(at);
        else if (m_changed.at(i))
            row[i] = storedValue(m_buffer.at(i));
    }
    m_mode = EditMode::None;
    if (!m_complete)
        m_addedKeys << row.at(fieldIndex(m_keyField));
    const int oldSize = static_cast<int>(m_rows.size());
    m_model->beginInsertRows({}, oldSize, oldSize);
    m_rows.append(row);
    m_viewRows = oldSize + 1;
    if (m_pos >= oldSize)
        m_pos = oldSize + 1; // past the end stays past the end
    m_model->endInsertRows();
}

void DataControl::Delete()
{
    ensureOpen();
    requireCurrent();
    const int key = fieldIndex(m_keyField);
    if (m_baseTable.isEmpty() || key < 0)
        throw AppError(3027, QStringLiteral("Cannot update. Database or object is read-only."));
    m_mode = EditMode::None;
    // The rows after it keep their places only when all of them are held.
    fetchAll();
    requireCurrent(); // the selection may have changed since views were told its count
    run(QStringLiteral("DELETE FROM ") + quoted(m_baseTable) + QStringLiteral(" WHERE ") + quoted(m_keyField) +
            QStringLiteral(" = ?"),
        {m_rows.at(m_pos).at(key)});
    m_model->beginRemoveRows({}, m_pos, m_pos);
    m_rows.removeAt(m_pos);
    m_viewRows = static_cast<int>(m_rows.size());
    if (m_pos < m_read)
        --m_read;
    m_deleted = true;
    m_model->endRemoveRows();
    afterMove();
}

bool DataControl::FindFirst(const QString& field, const QVariant& value, Qt::CaseSensitivity cs)
{
    const int col = requireField(field);
    for (int i = 0; haveRow(i); ++i) {
        if (matches(m_rows.at(i).at(col), value, cs)) {
            move([this, i] {
                m_pos = i;
                m_deleted = false;
            });
            m_noMatch = false;
            return true;
        }
    }
    m_noMatch = true;
    return false;
}

int DataControl::Execute(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = run(sql, binds);
    return q.numRowsAffected();
}

// ---------------------------------------------------------------- bound boxes

void DataControl::bindText(QLineEdit* box, const QString& field)
{
    auto binding = std::make_unique<Binding>();
    Binding* b = binding.get();
    b->box = box;
    b->field = field;
    m_bindings.push_back(std::move(binding));
    connect(box, &QLineEdit::textChanged, this, [b](const QString& text) {
        if (!b->loading)
            b->text = text;
    });
    if (m_open)
        loadBound();
}

void DataControl::loadBound()
{
    for (auto& b : m_bindings) {
        QString text;
        if (hasCurrent()) {
            const int i = fieldIndex(b->field);
            if (i >= 0)
                text = displayText(rowAt(m_pos).value(i));
        }
        b->shown = text;
        b->text = text;
        if (b->box) {
            b->loading = true;
            setWholeText(b->box, text);
            b->loading = false;
        }
    }
}

bool DataControl::boundPending() const
{
    for (const auto& b : m_bindings)
        if (b->text != b->shown)
            return true;
    return false;
}

void DataControl::flushBound()
{
    if (!boundPending() || !hasCurrent())
        return;
    Edit();
    for (const auto& b : m_bindings)
        if (b->text != b->shown)
            setField(b->field, b->text);
    try {
        // A row someone else deleted meanwhile has nowhere to take the edits.
        writeEdit();
    } catch (...) {
        CancelUpdate();
        throw;
    }
    for (auto& b : m_bindings)
        b->shown = b->text;
}

void DataControl::UpdateRecord()
{
    ensureOpen();
    flushBound();
}

void DataControl::UpdateControls()
{
    ensureOpen();
    loadBound();
}

QAbstractItemModel* DataControl::model() const
{
    return m_model;
}

} // namespace platform
