#pragma once

#include "platform/fakeservices.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace testenv {

// A fresh installed root folder for one test: PELVOR1_ROOT points at it,
// DbPath at its database, the shared state and the windows start anew, and
// the fake services are installed. Everything is undone at the end.
class TempRoot {
public:
    explicit TempRoot(bool install = true);
    ~TempRoot();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    platform::FakeServices& services() { return *m_services; }

    // Writes a file (creating folders); returns its full path.
    QString writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    bool exists(const QString& relative) const;
    // The lines of today's daily log (by the fake clock), without line ends.
    QStringList logLines() const;
    QStringList logLines(const QDate& day) const;
    // The lines of every day's log from `first` to today by the real clock:
    // what a real program wrote during a run that began on `first`, even when
    // the run went past midnight.
    QStringList logLinesSince(const QDate& first) const;
    // Runs one SQL statement on the database (test set-up), failing the test on error.
    void exec(const QString& sql, const QVariantList& binds = {}) const;
    // The first column of every row of a query.
    QStringList column(const QString& sql) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousRoot;
    bool m_hadRoot = false;
    std::unique_ptr<platform::FakeServices> m_services;
};

// A complete set of taxpayer and software values, as LoadSettings leaves them.
void fillSharedState();

// The authority's schemas and samples, or an empty text when the folder is absent.
QString navDir();

} // namespace testenv

// Skips the test cleanly when the authority's reference files are not there.
#define REQUIRE_NAV_DIR()                                                                                              \
    do {                                                                                                               \
        if (testenv::navDir().isEmpty())                                                                               \
            GTEST_SKIP() << "the authority's schemas and samples are not available";                                   \
    } while (0)
