#pragma once

#include "support/testauthority.h"
#include "support/testenv.h"

#include "reporting/feldolgozas.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace processing {

// The processing window in a fresh root, its taxpayer "ceg1" pointed at a test
// authority that follows the virtual clock. The window is opened the way the
// main window opens it (interactive mode, an operator who needs no login).
class ProcessingTest : public ::testing::Test {
protected:
    ProcessingTest();
    ~ProcessingTest() override;

    feldolgozas& window();
    feldolgozasUi& ui() { return window().ui(); }

    // Shows the window (load and activation).
    void open();
    // Shows the window, picks "ceg1" and starts a run.
    void openAndStart();
    // One tick of the timer, as the timer would run it.
    void tick();
    // After a given-up cycle: the stop is pending, the start shown but not
    // usable, the progress hidden; the next tick stops the run.
    void expectGivenUpAndStopped();

    // A small invoice file in the inbox; its modification time is spaced a
    // second apart per file so the queue's order is known (later = newer).
    QString dropInvoice(const QString& name);
    // A queue row as an earlier cycle or the intake left it; no file is written.
    void queueRow(const QString& name, const QVariant& index, const QVariant& answer, const QVariant& status,
                  const QVariant& mark, const QVariant& transactionId = {});
    // The record the send step keeps of a post holding these queued files,
    // whose token came `secsAgo` seconds before now (the authority's clock
    // following the machine's) and was valid for five minutes.
    void recordPost(const QStringList& names, int secsAgo);
    // The queue's rows as "field" values ordered by szamla_nev.
    QStringList queue(const QString& field) const;
    QStringList archive(const QString& field) const;
    // The daily log's texts (without the time stamps and "--").
    QStringList log() const;
    // The log from the first line equal to `from` on.
    QStringList logFrom(const QString& from) const;
    // Files of a folder under the root, sorted.
    QStringList files(const QString& folder) const;
    // The invoice numbers of each manageInvoice request, in order.
    QList<QStringList> sent() const;
    // The bytes the authority got for an invoice number (the last time it came).
    QByteArray sentData(const QString& number) const;

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
    testauthority::TestAuthority authority;

private:
    int m_dropped = 0;
};

// A log's texts: each line without its time stamp and "--"; a day's first
// line as it stands.
QStringList logTexts(const QStringList& lines);

// The five lines of a network step that gives up, for variant 1 to 4.
QStringList giveUpLines(int variant);

} // namespace processing
