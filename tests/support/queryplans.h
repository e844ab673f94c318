#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <utility>

// What statements ask of the engine, for tests and benches that count the
// statements going through a whole table.
namespace queryplans {

// The statements run while it lives, each text once with the values it first had.
class StatementLog {
public:
    StatementLog();
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    qint64 count = 0; // every statement run, repeats among them
    QList<std::pair<QString, QVariantList>> statements;

private:
    QSet<QString> m_seen;
};

// The statements whose plan goes through the whole queue or archive of the
// database file: the table itself, or a full index without a LIMIT to end
// it; a partial index holds only the rows its condition selects. Each as
// its text and the step that does it.
QStringList throughWholeTable(const QString& file, const StatementLog& log);

} // namespace queryplans
