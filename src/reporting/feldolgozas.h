#pragma once

#include "platform/form.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace nav {
struct Answer;
}
namespace platform {
class DataControl;
class DBCombo;
class DBGrid;
class FileListBox;
class Timer;
} // namespace platform

// What the authority holds of invoices whose send answer was lost.
struct LostSend {
    enum Kind { Found, NotTaken, Unknown };
    Kind kind = Unknown;
    QString transactionId; // with Found
};

// What identifies one manageInvoice post at the authority. Kept in a file of
// the root from before the request goes out until the post is settled, so
// that a lost answer is looked up by the post's own facts after any cut.
struct PostRecord {
    // Composing: its rows are being numbered, nothing has gone out. Posted:
    // what became of it is not known yet. The others are settled and only
    // wait for their rows to be written.
    enum State { Composing, Posted, Refused, NotTaken, Found };
    State state = Posted;
    QString requestId;
    QDateTime postedAt;  // the machine's clock, UTC
    QDateTime tokenAt;   // the machine's clock when the token's answer came, UTC
    QDateTime tokenFrom; // the token's validity as its answer states it: the authority's clock, UTC
    QDateTime tokenTo;
    QList<int> rows;       // sorsz of the queue rows the request may hold
    QString transactionId; // with Found

    // "kuldes_<requestId>.txt" in the root.
    QString fileName() const;
    QByteArray toText() const;
    // Nothing when the text is not a record.
    static std::optional<PostRecord> fromText(const QByteArray& text);
};
struct feldolgozasUi {
    QLabel* SSPanel1 = nullptr;
    QLabel* SSPanel2 = nullptr;

    // Run and exit.
    QPushButton* SSCommand8 = nullptr; // "INDÍT"
    QPushButton* SSCommand9 = nullptr; // "LEÁLLÍT"
    QPushButton* SSCommand2 = nullptr; // "Kilépés"
    // The steps, each runnable by hand.
    QPushButton* SSCommand4 = nullptr;  // intake
    QPushButton* SSCommand11 = nullptr; // token with retries
    QPushButton* SSCommand5 = nullptr;  // one token attempt
    QPushButton* Command2 = nullptr;    // send with retries
    QPushButton* SSCommand6 = nullptr;  // one send attempt
    QPushButton* SSCommand7 = nullptr;  // status
    QPushButton* SSCommand10 = nullptr; // save
    QPushButton* SSCommand3 = nullptr;  // test reset, kept hidden

    platform::Timer* Timer1 = nullptr;
    platform::FileListBox* File1 = nullptr; // the inbox
    platform::FileListBox* File2 = nullptr; // the work folder
    QProgressBar* ProgressBar1 = nullptr;

    // Test data of the send step.
    QGroupBox* Frame1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLineEdit* Text9 = nullptr;
    QLineEdit* Text11 = nullptr;
    QLineEdit* Text12 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text13 = nullptr;
    QLineEdit* Text7 = nullptr;
    QLineEdit* Text10 = nullptr;

    // Step indicators.
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame6 = nullptr;

    // Signal fields and the fields beside them.
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text6 = nullptr;
    QLineEdit* Text14 = nullptr;
    QLineEdit* Text15 = nullptr;
    QLineEdit* Text16 = nullptr;
    QLineEdit* Text17 = nullptr;
    QLineEdit* Text18 = nullptr;

    platform::DataControl* Data1 = nullptr;     // the queue
    platform::DataControl* Data2 = nullptr;     // the archive
    platform::DataControl* Data3 = nullptr;     // the taxpayers
    platform::DataControl* Data4 = nullptr;     // archived invoices with a warning
    platform::DataControl* cycleRows = nullptr; // the queue rows a step of the cycle walks
    platform::DBGrid* DBGrid1 = nullptr;
    platform::DBGrid* DBGrid2 = nullptr;
    platform::DBCombo* DBCombo1 = nullptr;
};

// The processing window: takes invoice files from the inbox through the
// authority and files them away, one cycle per batch, driven by its timer.
// A cycle is one chain of nested calls: each step writes a signal field whose
// change handler runs the next step, inside the write.
class feldolgozas : public platform::FormWithUi<feldolgozasUi> {
    Q_OBJECT
public:
    // Run state.
    QString ChainEnabled;
    int16_t SkipNextActivate = 0;
    int16_t StopRequest = 0;
    bool ManualSave = false;
    bool CycleHalted = false;
    bool CycleSucceeded = false;

    // Run, stop, exit, tick.
    void SSCommand8_Click();
    void SSCommand9_Click();
    void SSCommand2_Click();
    void Timer1_Timer();

    // The queue grid, the warning grid and the taxpayer picker.
    void DBGrid1_DblClick();
    void DBGrid2_DblClick();
    void DBCombo1_Click();

    // Puts the test invoices back into the inbox with new numbers (hidden button).
    void SSCommand3_Click();

    // The steps.
    void SSCommand4_Click();  // intake
    void SSCommand5_Click();  // one token attempt
    void SSCommand11_Click(); // token step with retries
    void SSCommand6_Click();  // one send attempt
    void Command2_Click();    // send step with retries
    void SSCommand7_Click();  // status step
    void SSCommand10_Click(); // save

    // Signal handlers.
    void Text2_Change();
    void Text6_Change();
    void Text16_Change();
    void Text17_Change();
    void Text18_Change();
    void Text3_Change();

    // The file name up to its first operation marker ("_CR", "_ST", "_MO",
    // case-sensitive); empty when it holds none.
    static QString stemOf(const QString& fileName);
    // "CREATE", "MODIFY" or "STORNO" by the first of "_CR", "_MO", "_ST" the
    // name holds; empty when it holds none.
    static QString operationOf(const QString& fileName);
    // The queue's current row was accepted: immediate answer "OK" and status
    // "DONE", both exactly; a Null in either is not.
    static bool rowAccepted(platform::DataControl* queue);
    // Asks the authority which transaction of this post took exactly these
    // invoices (queue index -> the file's bytes): only the current technical
    // user's, within the post's token validity, not known to this program yet.
    // Not taken only when the token can carry no request any more and every
    // transaction that could be the post's was compared.
    LostSend findLostSend(const QMap<int, QByteArray>& invoices, const PostRecord& post);
    // The records of posts kept in the root.
    static QList<PostRecord> postRecords();
    // Writes a record durably; false (and logged) when it cannot be written.
    static bool writePost(const PostRecord& post);
    static void dropPost(const PostRecord& post);

    // The authority has not finished with an invoice of this status (received,
    // in processing, saved; no status yet counts too when `orNone`).
    static bool stillInProcessing(const QString& status, bool orNone = false);


protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;

private:
    void progressStep();
    // Re-queries the queue, redraws its grid and the window.
    void refreshQueue();
    void hideStepFrames();
    void pickTaxpayer();
    void exitSteps();
    void giveUpRetries(int variant);
    // The attempts of a network step (token, send) until its signal box is
    // written: at most five, two seconds apart, giving up with `erroredOut`'s
    // lines once more than five errors were counted and with `usedUp`'s once
    // the attempts ran out unanswered. The cycle is halted on a give-up.
    struct Attempts {
        enum Outcome { Answered, GaveUp, Ended } outcome;
        int made;
    };
    Attempts attemptUntilAnswered(QLineEdit* signal, void (feldolgozas::*attemptOnce)(), int erroredOut, int usedUp,
                                  bool (feldolgozas::*endsWithoutRetry)() const = nullptr);
    bool sendEndedWithoutRetry() const { return m_nothingToSend || m_resendLater; }
    void haltGivenUp();
    static void logGiveUp(const QString& firstLine, bool oneBlankBeforeNetwork, bool mayBeResent);
    void writeInvoiceStatus(const QString& transactionId, int index, const QString& status, const QString& warning);
    // The queue's rows that meet the condition ("?" bound in order), read
    // anew in the queue's order.
    platform::DataControl* queueRows(const QString& condition, const QVariantList& values = {});

    // A signal handler; inside a tick its error ends the cycle instead of
    // showing a box (see endCycleOnError).
    void runSignal(void (feldolgozas::*handler)());
    // The passes of one tick; Timer1_Timer catches what they raise.
    void tickPasses();
    // The error that cut the current cycle short, raised again at the tick.
    void rethrowCycleError();
    // Ends a cycle that an error cut short: one log line, no box, and the run
    // waits for the next tick, which finishes the cycle from its queue rows.
    void endCycleOnError(const QString& text);
    void logRepeating(const QString& line);
    // Files the work folder's invoices that an earlier cycle left there, by
    // their queue rows, before any intake; sends nothing again.
    void finishWorkFolder();
    // A file of the work folder without a queue row: never sent, put aside.
    void putAside(const QString& name);
    // Text2 follows the work folder without running its change handler: a
    // count that changes outside a cycle starts or stops nothing.
    void showWorkCount();
    // A log line of the save's filing for a file of an earlier cycle.
    void logFinished(const QString& name, const QString& folder, const QStringList& missingAnswers);

    // One queue row as the filing reads it.
    struct FilingRow {
        int sorsz = 0;
        QString name;
        QString stem;
        QString transactionId;
        QString answer;
        QString status;
        QVariant index;
        QDateTime queued; // kuld_ido: when the intake took it
        bool accepted = false;
    };
    static FilingRow filingRow(platform::DataControl* rows);
    // In a request, without the send's answer on its row and without a status.
    static bool lostSend(const FilingRow& row)
    {
        return row.index.toInt() > 0 && (row.answer != QLatin1String("OK") || row.transactionId.isEmpty()) &&
               row.status.isEmpty();
    }
    // Files one invoice by its row: accepted into mappa4 and the archive, any
    // other final status into mappa3, each with its own transaction's answers.
    // Every step can be repeated after a cut at any point. False when the file
    // or the row stays for a later try; `missing` gets the answers not copied.
    bool fileRow(const FilingRow& row, const std::function<void(const QString&)>& log, QStringList* missing = nullptr);
    // A copy of the work folder that was never in a request goes back to the
    // inbox (or only goes, when the inbox holds the same bytes), to be taken
    // with the next batch. False when it must stay.
    bool giveBack(const QString& name);
    // Invoices with an index but no transaction: the request may have been
    // posted and its answer lost. The authority is asked what became of them,
    // at most once a minute per post, by the post's record.
    LostSend askLostSend(const QList<FilingRow>& rows, const PostRecord& post);
    // Applies a settled post's verdict to its lost rows: found, the rows get the
    // transaction (returned); not taken, they go back to the inbox.
    QString applyLostVerdict(const QList<FilingRow>& lost, PostRecord post, const LostSend& found);
    // A copy of the work folder that was never taken goes back to the inbox, then its row goes.
    void returnUnsent(const FilingRow& row);
    // Drops the records of posts none of whose rows may still be the post's.
    void dropSettledPosts();
    // The queue's condition of a row whose post's fate is not known.
    static QString lostCondition();
    // What the authority tells of them: found, the rows get its transaction,
    // which is returned to be finished; not taken, they go with the next batch;
    // not known, they wait for a later tick.
    QString settleLostSend(const QList<FilingRow>& lost);
    QString settleSend(const QList<FilingRow>& sent, PostRecord& post);
    // A removal of the filing; one that fails is logged.
    static bool removeFiled(const QString& path);
    // An invoice filed in mappa3 that is accepted after all: its failed copy goes.
    static void dropFailedTwin(const QString& name, const QString& stem);
    // The answers of one transaction ("av", "do"), kept in the root until its
    // invoices are filed: the file's name in the root, empty without a usable transaction.
    static QString answerStore(const char* kind, const QString& transactionId);
    // Writes an answer into a file of the root; a failed write is logged. No name, no file.
    static void keepAnswer(const nav::Answer& answer, const QString& fileName);
    // Drops the kept answers of every transaction with no invoice left to file.
    void dropFiledAnswers(const QString& onlyTransaction = QString());

    // From the window's load on, what the inbox holds that is never taken is
    // logged once per name.
    void watchInbox();

    // Files the last intake took out of the inbox (to the work folder, or
    // aside when their name cannot be processed).
    int m_intakeRemoved = 0;
    // A tick is running its passes: no box may wait for an answer.
    bool m_inTick = false;
    // The first error of the current cycle, empty while there is none.
    QString m_cycleError;
    // The lines written by logRepeating in the last minute, with their time.
    QHash<QString, QDateTime> m_loggedAt;
    // When the authority was last asked about each post (by request id): it is
    // asked again a minute later, not at every tick, whatever kept it open.
    QHash<QString, QDateTime> m_lostAskedAt;
    // The last exchange token and its validity, as its answer stated it.
    struct TokenFacts {
        QString encoded;
        QDateTime from;
        QDateTime to;
        QDateTime receivedAt; // the machine's clock, UTC
    } m_token;
    // The send step settled a lost post as not taken: its invoices went back to
    // the inbox, and they go with the next batch under a fresh token.
    bool m_resendLater = false;
    // The transaction whose cycle is being finished at a tick, if any: the
    // save then files only its invoices.
    QString m_resumedTransaction;
    // The send attempt found no invoice it could send, and sent nothing.
    bool m_nothingToSend = false;
    // Inbox files waiting for a twin of theirs in the work folder, logged once.
    QSet<QString> m_twinsNoted;
};

namespace Module1 {
// The one feldolgozas window, loaded on first touch.
::feldolgozas& feldolgozas();
} // namespace Module1
