#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "platform/panel.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "platform/timer.h"
#include "reporting/feldolgozas_folders.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

::feldolgozas& Module1::feldolgozas()
{
    return platform::formInstance<::feldolgozas>();
}

namespace files = feldolgozas_files;
using platform::setShown;

namespace {

const QString yes = QStringLiteral("IGEN");
const QString no = QStringLiteral("NEM");

// The fields of the queue grid, as every selection of the queue reads them.
const char* const kQueueFields =
    "SELECT feldolgozo.sorsz, feldolgozo.szamla_nev, feldolgozo.rovid_nev, feldolgozo.transactionId, "
    "feldolgozo.r_index, feldolgozo.kuld_ido, feldolgozo.valasz_azonnal, feldolgozo.feldolg_statusz, "
    "feldolgozo.torol, feldolgozo.\"index\", feldolgozo.warn\r\n";

// A marker in the inbox from its template in the root.
void placeMarker(const char* name)
{
    platform::placeMarker(files::rootFile(name), files::marker(name));
}

QPushButton* button(QWidget* parent, const char* caption, const char* tip = nullptr)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    if (tip)
        b->setToolTip(QString::fromUtf8(tip));
    return b;
}

QLineEdit* textBox(QWidget* parent, const QString& text = {})
{
    return new QLineEdit(text, parent);
}

} // namespace

QString feldolgozas::stemOf(const QString& fileName)
{
    qsizetype first = -1;
    for (const char* marker : {"_CR", "_ST", "_MO"}) {
        const qsizetype at = fileName.indexOf(QLatin1String(marker), 0, Qt::CaseSensitive);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first < 0 ? QString() : fileName.left(first);
}

QString feldolgozas::operationOf(const QString& fileName)
{
    if (fileName.contains(QLatin1String("_CR"), Qt::CaseSensitive))
        return QStringLiteral("CREATE");
    if (fileName.contains(QLatin1String("_MO"), Qt::CaseSensitive))
        return QStringLiteral("MODIFY");
    if (fileName.contains(QLatin1String("_ST"), Qt::CaseSensitive))
        return QStringLiteral("STORNO");
    return {};
}

bool feldolgozas::rowAccepted(platform::DataControl* queue)
{
    return queue->Fields(QStringLiteral("valasz_azonnal")).toString() == QLatin1String("OK") &&
           queue->Fields(QStringLiteral("feldolg_statusz")).toString() == QLatin1String("DONE");
}

// A walk of Data1 itself would read every failed row that earlier cycles left
// for the operator. Rows of the same time come by serial number, as in Data1,
// whose selection reads them through the index on kuld_ido. The few rows are
// sorted once found ("+"), rather than found by going through that index.
platform::DataControl* feldolgozas::queueRows(const QString& condition, const QVariantList& values)
{
    platform::DataControl* rows = ui().cycleRows;
    rows->setRecordSource(QLatin1String(kQueueFields) + QStringLiteral("FROM feldolgozo\r\nWHERE ") + condition +
                              QStringLiteral("\r\nORDER BY +feldolgozo.kuld_ido DESC, feldolgozo.sorsz;\r\n"),
                          QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
    rows->setParameters(values);
    rows->Refresh();
    return rows;
}

void feldolgozas::createControls(QWidget* window)
{
    m_ui = std::make_unique<feldolgozasUi>();
    feldolgozasUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    window->resize(1000, 720);
    auto* layout = new QVBoxLayout(window);

    u.SSPanel1 = platform::makePanel(window, QString::fromUtf8("FELDOLGOZÁS"));
    layout->addWidget(u.SSPanel1);

    // The taxpayer, the run and the exit.
    auto* runRow = new QHBoxLayout;
    u.Data3 = new platform::DataControl(window);
    u.Data3->setObjectName(QStringLiteral("Data3"));
    u.Data3->setRecordSource(QStringLiteral("SELECT * FROM felhasznalok ORDER BY fnev_rov"),
                             QStringLiteral("felhasznalok"), QStringLiteral("fszam"));
    u.DBCombo1 = new platform::DBCombo(window);
    u.DBCombo1->setObjectName(QStringLiteral("DBCombo1"));
    u.DBCombo1->setRowSource(u.Data3, QStringLiteral("fnev_rov"));
    u.DBCombo1->setToolTip(QString::fromUtf8("Felhasználóknál beállított rövid név kiválsztása."));
    u.Text14 = textBox(window);
    u.Text14->setReadOnly(true);
    u.SSCommand8 = button(window, "INDÍT", "Számlák feladásának indítása.");
    u.SSCommand9 = button(window, "LEÁLLÍT", "Feldolgozás leállítása.");
    u.SSCommand2 = button(window, "Kilépés", "Feldolgozásból kilépés");
    runRow->addWidget(u.DBCombo1, 1);
    runRow->addWidget(u.Text14, 2);
    runRow->addWidget(u.SSCommand8);
    runRow->addWidget(u.SSCommand9);
    runRow->addWidget(u.SSCommand2);
    layout->addLayout(runRow);
    // The run's buttons come and go; the picker and the address keep their width.
    for (QWidget* w : {u.SSCommand8, u.SSCommand9}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    u.ProgressBar1 = new QProgressBar(window);
    u.ProgressBar1->setRange(0, 100);
    u.ProgressBar1->setValue(0);
    layout->addWidget(u.ProgressBar1);

    // The steps, their indicators and the signal fields.
    auto* stepRow = new QHBoxLayout;
    u.SSCommand4 = button(window, "van-e számla");
    u.SSCommand11 = button(window, "tokenkérés ind");
    u.SSCommand5 = button(window, "tokenkeres");
    u.Command2 = button(window, "számla felad ind");
    u.SSCommand6 = button(window, "számla feladás");
    u.SSCommand7 = button(window, "ellenőrzése feladásnak");
    u.SSCommand10 = button(window, "mentések");
    u.SSCommand3 = button(window, "alap helyzet teszthez");
    for (QPushButton* b : {u.SSCommand4, u.SSCommand11, u.SSCommand5, u.Command2, u.SSCommand6, u.SSCommand7,
                           u.SSCommand10, u.SSCommand3})
        stepRow->addWidget(b);
    setShown(u.SSCommand3, false);
    layout->addLayout(stepRow);

    auto* frameRow = new QHBoxLayout;
    auto frame = [&](const char* title) {
        auto* f = new QGroupBox(QString::fromUtf8(title), window);
        frameRow->addWidget(f);
        return f;
    };
    u.Frame2 = frame("számlák");
    u.Frame3 = frame("tokenkérés");
    u.Frame4 = frame("számla feladás");
    u.Frame5 = frame("feladás lekérdezése");
    u.Frame6 = frame("mentések");
    layout->addLayout(frameRow);
    // The bar and the step frames show only during a run; their room is kept
    // meanwhile, so that the window does not jump when they come and go.
    for (QWidget* w :
         {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.Frame2), static_cast<QWidget*>(u.Frame3),
          static_cast<QWidget*>(u.Frame4), static_cast<QWidget*>(u.Frame5), static_cast<QWidget*>(u.Frame6)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    auto* signalGrid = new QGridLayout;
    u.Text1 = textBox(window);
    u.Text2 = textBox(window);
    u.Text4 = textBox(window);
    u.Text6 = textBox(window);
    u.Text15 = textBox(window);
    u.Text16 = textBox(window);
    u.Text17 = textBox(window);
    u.Text18 = textBox(window);
    int column = 0;
    // Only the program writes them: a keystroke would start a step.
    for (QLineEdit* t : {u.Text1, u.Text2, u.Text6, u.Text15, u.Text4, u.Text16, u.Text17, u.Text18}) {
        t->setReadOnly(true);
        signalGrid->addWidget(t, 0, column++);
    }
    layout->addLayout(signalGrid);

    // The folders.
    auto* folderRow = new QHBoxLayout;
    u.File1 = new platform::FileListBox(window);
    u.File2 = new platform::FileListBox(window);
    u.File2->setToolTip(QString::fromUtf8("Feldolgozó könyvtár mappa2."));
    folderRow->addWidget(u.File1);
    folderRow->addWidget(u.File2);

    // Test data of the send step.
    u.Frame1 = new QGroupBox(QString::fromUtf8("Teszthez adatok számla feladás"), window);
    auto* testGrid = new QGridLayout(u.Frame1);
    u.Check1 = new QCheckBox(QStringLiteral("Bekapcsolva"), u.Frame1);
    u.Text9 = textBox(u.Frame1, QStringLiteral("RIDU788460230"));
    u.Text11 = textBox(u.Frame1, QStringLiteral("2021-02-12T09:13:47.974Z"));
    u.Text12 = textBox(
        u.Frame1,
        QStringLiteral("GY8xk4zdygf6dV1sP7w54Vs2wLBA3UDTvbMowgtAm5Bq11CmrKIetRoJ72YZIbk7c8duAq58JfwQu2ZVqE2U/A=="));
    u.Text3 = textBox(u.Frame1);
    u.Text13 = textBox(u.Frame1);
    u.Text7 = textBox(u.Frame1);
    u.Text10 = textBox(u.Frame1);
    testGrid->addWidget(u.Check1, 0, 0);
    testGrid->addWidget(u.Text9, 0, 1);
    testGrid->addWidget(u.Text11, 0, 2);
    testGrid->addWidget(u.Text12, 1, 0, 1, 3);
    testGrid->addWidget(u.Text3, 2, 0, 1, 3);
    testGrid->addWidget(u.Text13, 3, 0);
    testGrid->addWidget(u.Text7, 3, 1);
    testGrid->addWidget(u.Text10, 3, 2);
    folderRow->addWidget(u.Frame1, 2);
    layout->addLayout(folderRow);

    // The queue, the archived warnings and the help text.
    u.Data1 = new platform::DataControl(window);
    u.Data1->setObjectName(QStringLiteral("Data1"));
    u.Data1->setRecordSource(QLatin1String(kQueueFields) + QStringLiteral("FROM feldolgozo\r\n"
                                                                          "ORDER BY feldolgozo.kuld_ido DESC;\r\n"),
                             QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
    // The scroll bar spans every failed row left, and the last is one jump away.
    u.Data1->setWholeLength(true);
    u.cycleRows = new platform::DataControl(window);
    u.cycleRows->setObjectName(QStringLiteral("cycleRows"));
    u.DBGrid1 = new platform::DBGrid(window);
    u.DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    u.DBGrid1->setDataSource(u.Data1);
    u.DBGrid1->setToolTip(QString::fromUtf8("Számlák feldolgozása. 2*katt részletek. Részletek kérhetők a Számla, "
                                            "Válasz, Feldolgozás státusza, oszlop során. Csak az marad bent ami nem "
                                            "ment át!"));
    layout->addWidget(u.DBGrid1, 3);

    u.Data4 = new platform::DataControl(window);
    u.Data4->setObjectName(QStringLiteral("Data4"));
    u.Data4->setRecordSource(
        QStringLiteral("SELECT szamlak.kuld_ido, szamlak.rovid_nev, szamlak.warn, szamlak.\"index\"\r\n"
                       "FROM szamlak\r\n"
                       "WHERE (((szamlak.warn)<>''))\r\n"
                       "ORDER BY szamlak.kuld_ido DESC;"),
        QStringLiteral("szamlak"));
    u.Data4->setWholeLength(true);
    u.DBGrid2 = new platform::DBGrid(window);
    u.DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    u.DBGrid2->setDataSource(u.Data4);
    u.DBGrid2->setToolTip(QString::fromUtf8("Befogadott számlák hibaüzenete. 2*katt részletek első két oszlopnál, az "
                                            "üzeneten 2*katt törlés!"));
    layout->addWidget(u.DBGrid2, 2);

    // The archive is only ever added to here: no rows need to be read.
    u.Data2 = new platform::DataControl(window);
    u.Data2->setObjectName(QStringLiteral("Data2"));
    u.Data2->setRecordSource(QStringLiteral("SELECT * FROM szamlak WHERE szsz IS NULL"), QStringLiteral("szamlak"),
                             QStringLiteral("szsz"));

    u.SSPanel2 =
        new QLabel(QString::fromUtf8(
                       "XML feldolgozásban, csak a hibásak maradnak táblában láthatóak, amik nem mentek át NAV-hoz. "
                       "Három oszlop mezőnél lehet lekérdezni a hibásakat, Számla, Válasz, Feldolgozás st. oszlopban "
                       "mezőre 2*kattintva mutatja a részleteket. TÖRLŐ mezőre kattintva törli a feldolgozóból! "
                       "Feldolgozás csak műveletek végén áll le, nem azonnal. DONE = feldolgozva, befogadva de lehet "
                       "hiaüzenete,  ABORTED = nem fogadta be hibás. Alsó táblában a befogadott (DONE) számlák "
                       "hibaüzenetei vannak."),
                   window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    layout->addWidget(u.SSPanel2);
    // At its narrowest the window still shows the whole help text, as high as it wraps there.
    const QMargins margins = layout->contentsMargins();
    u.SSPanel2->setMinimumHeight(
        u.SSPanel2->heightForWidth(layout->minimumSize().width() - margins.left() - margins.right()));

    u.Timer1 = new platform::Timer(window);

    // The handlers.
    auto click = [this](QPushButton* b, void (feldolgozas::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    };
    click(u.SSCommand8, &feldolgozas::SSCommand8_Click);
    click(u.SSCommand9, &feldolgozas::SSCommand9_Click);
    click(u.SSCommand2, &feldolgozas::SSCommand2_Click);
    click(u.SSCommand4, &feldolgozas::SSCommand4_Click);
    click(u.SSCommand11, &feldolgozas::SSCommand11_Click);
    click(u.SSCommand5, &feldolgozas::SSCommand5_Click);
    click(u.Command2, &feldolgozas::Command2_Click);
    click(u.SSCommand6, &feldolgozas::SSCommand6_Click);
    click(u.SSCommand7, &feldolgozas::SSCommand7_Click);
    click(u.SSCommand10, &feldolgozas::SSCommand10_Click);
    click(u.SSCommand3, &feldolgozas::SSCommand3_Click);

    // A text box's change signal comes inside setText and only when the text
    // differs: exactly when the signal field's handler has to run.
    auto change = [this](QLineEdit* t, void (feldolgozas::*handler)()) {
        connect(t, &QLineEdit::textChanged, this, [this, handler] { runSignal(handler); });
    };
    change(u.Text2, &feldolgozas::Text2_Change);
    change(u.Text6, &feldolgozas::Text6_Change);
    change(u.Text16, &feldolgozas::Text16_Change);
    change(u.Text17, &feldolgozas::Text17_Change);
    change(u.Text18, &feldolgozas::Text18_Change);
    change(u.Text3, &feldolgozas::Text3_Change);

    connect(u.DBGrid1, &platform::DBGrid::DblClick, this,
            [this] { platform::guarded([this] { DBGrid1_DblClick(); }); });
    connect(u.DBGrid2, &platform::DBGrid::DblClick, this,
            [this] { platform::guarded([this] { DBGrid2_DblClick(); }); });
    connect(u.DBCombo1, &platform::DBCombo::Click, this, [this] { platform::guarded([this] { DBCombo1_Click(); }); });
    // The timer's tick already comes through the handler boundary.
    connect(u.Timer1, &platform::Timer::tick, this, [this] { Timer1_Timer(); });
}

void feldolgozas::Form_Load()
{
    Module1::DbPath = platform::databasePath();
    Module1::WriteLog(QString::fromUtf8("*********Újra indítás Pelvor1**********"));
    ChainEnabled = no;
    SkipNextActivate = 0;
    watchInbox();

    feldolgozasUi& u = *m_ui;
    u.Data1->Refresh();
    u.Data3->Refresh();
    u.Data4->Refresh();
    u.Data2->Refresh();
    const char* captions[] = {"sorsz",  "szamla_nev",      "Számla", "TransactionId", "Index", "Feladás",
                              "Válasz", "Feldolgozás st.", "",       "index",         "warn"};
    int col = 0;
    for (const char* caption : captions)
        u.DBGrid1->setColumnCaption(col++, QString::fromUtf8(caption));
    col = 0;
    for (const char* caption : {"Küldve", "Számla", "Üzenet (warn)", "index"})
        u.DBGrid2->setColumnCaption(col++, QString::fromUtf8(caption));
}

void feldolgozas::Form_Activate()
{
    auto& sys = platform::services();
    Module1::DbPath = platform::databasePath();
    if (SkipNextActivate == 1) {
        SkipNextActivate = 0;
        return;
    }
    if (Module1::CountRecords(QStringLiteral("felhasznalok"), QString()) == 0) {
        sys.beep();
        sys.msgBox(QString::fromUtf8("Hiányos törzsadat! (felhasználók)"),
                   platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
        return;
    }
    feldolgozasUi& u = *m_ui;
    u.File1->setPattern(files::pattern());
    u.File1->setPath(platform::rootFile(QStringLiteral("mappa1")));
    u.Text1->setText(QString::number(u.File1->ListCount()));
    u.File2->setPattern(files::pattern());
    u.File2->setPath(platform::rootFile(QStringLiteral("mappa2")));
    ChainEnabled = no;
    u.Text2->setText(QString::number(u.File2->ListCount()));

    // In the automatic mode this loads the opener, the main window, and so runs its start-up checks.
    takeOpener();

    setShown(u.File2, true);
    if (u.File2->ListCount() > 0)
        u.File2->Refresh();
    u.Text16->setText(QString());
    u.Text13->setText(u.File2->List(0));

    for (QWidget* w : std::initializer_list<QWidget*>{u.ProgressBar1, u.Frame1, u.Frame2, u.Frame3, u.Frame4, u.Frame5,
                                                      u.Frame6, u.File1, u.Text1, u.SSCommand8, u.SSCommand9})
        setShown(w, false);
    u.Timer1->setEnabled(false);
    u.Timer1->setInterval(0);
    ChainEnabled = no;

    platform::removeFileQuietly(files::marker("FIND.txt"));
    placeMarker("FUT.txt");

    if (Module1::RunMode == 9) {
        u.DBCombo1->setText(Module1::UserShortName);
        pickTaxpayer();
        setShown(u.SSCommand9, true);
        SSCommand8_Click();
    }
    StopRequest = 0;
}

void feldolgozas::DBCombo1_Click()
{
    pickTaxpayer();
}

// The picked taxpayer's service address, and the run can be started.
void feldolgozas::pickTaxpayer()
{
    feldolgozasUi& u = *m_ui;
    const QString value = u.DBCombo1->Text();
    if (value.isEmpty())
        return;
    // The engine compares texts without regard to case, as the start-up's check did.
    if (!u.Data3->FindFirst(QStringLiteral("fnev_rov"), value, Qt::CaseInsensitive))
        return;
    u.Text14->setText(platform::displayText(u.Data3->Fields(QStringLiteral("nav_szerv"))));
    setShown(u.SSCommand8, true);
    u.SSCommand8->setEnabled(true);
}

void feldolgozas::SSCommand8_Click()
{
    feldolgozasUi& u = ui();
    CycleHalted = false;
    ChainEnabled = yes;
    Module1::LoadSettings(u.DBCombo1->Text());
    u.File2->Refresh();
    Module1::WriteLog(QString::fromUtf8("*********feldolgozás indítása********"));
    placeMarker("FIND.txt");
    setShown(u.SSCommand8, false);
    setShown(u.SSCommand9, true);
    u.SSCommand2->setEnabled(false);
    setShown(u.ProgressBar1, true);
    u.ProgressBar1->setValue(0);
    u.DBCombo1->setEnabled(false);
    platform::removeFileQuietly(files::rootFile("do.xml"));
    platform::removeFileQuietly(files::rootFile("tcs.xml"));
    platform::removeFileQuietly(files::rootFile("av.xml"));
    // The answers kept for transactions whose invoices are all filed.
    dropFiledAnswers();
    // The records of posts that are settled.
    dropSettledPosts();
    StopRequest = 0;
    u.Timer1->setInterval(1000);
    u.Timer1->setEnabled(true);
}

void feldolgozas::SSCommand9_Click()
{
    hideStepFrames();
    ChainEnabled = no;
    Module1::WriteLog(QString::fromUtf8("*********feldolgozás leáll********"));
    StopRequest = 1;
}

void feldolgozas::Timer1_Timer()
{
    if (!IsLoaded())
        return; // a tick that was already on its way when the window closed
    try {
        tickPasses();
    } catch (const std::exception& e) {
        endCycleOnError(platform::describe(e));
    }
}

void feldolgozas::tickPasses()
{
    feldolgozasUi& u = *m_ui;
    auto& sys = platform::services();
    m_inTick = true;
    const auto leave = qScopeGuard([this] {
        m_inTick = false;
        m_cycleError.clear();
    });
    // A pass whose intake took nothing out of the inbox (a file that cannot be
    // read or moved) does not start another intake in this tick.
    bool intakeStuck = false;
    // What an earlier cycle left in the work folder is finished at the tick's
    // first pass, before any intake.
    bool firstPass = true;
    for (;;) {
        u.Timer1->setInterval(2000);
        u.Timer1->setEnabled(true);
        setShown(u.SSCommand9, true);
        progressStep();

        if (QFile::exists(files::marker("END.txt"))) {
            setShown(u.ProgressBar1, false);
            platform::removeFileQuietly(files::marker("FIND.txt"));
            platform::removeFileQuietly(files::marker("FUT.txt"));
            platform::removeFileQuietly(files::marker("END.txt"));
            sys.endProgram(0);
        }

        if (StopRequest == 1) {
            u.DBCombo1->setEnabled(true);
            StopRequest = 0;
            u.Timer1->setEnabled(false);
            u.Timer1->setInterval(0);
            setShown(u.SSCommand9, false);
            setShown(u.SSCommand8, true);
            u.SSCommand8->setEnabled(true);
            ChainEnabled = no;
            setShown(u.ProgressBar1, false);
            u.SSCommand2->setEnabled(true);
            platform::removeFileQuietly(files::marker("FIND.txt"));
            return;
        }

        // Without its database the cycle ends here, before a file is taken or the authority asked.
        Module1::CheckDatabase();

        // Every signal starts empty, so that each step's result is a change.
        ChainEnabled = no;
        u.Text6->setText(QString());
        u.Text16->setText(QString());
        u.Text17->setText(QString());
        u.Text18->setText(QString());
        u.File2->Refresh();
        u.Text2->setText(QString::number(u.File2->ListCount()));
        ChainEnabled = yes;
        rethrowCycleError(); // the handlers re-read the queue

        if (firstPass && u.Text2->text().toInt() > 0 && !CycleHalted) {
            finishWorkFolder();
            rethrowCycleError();
        }
        firstPass = false;

        if (u.Text2->text().toInt() == 0) {
            sys.sleep(500);
            u.File1->Refresh();
            u.Text1->setText(QString::number(u.File1->ListCount()));
            u.Text1->repaint();
            if (u.File1->ListCount() > 0 && !intakeStuck) {
                u.SSCommand8->setEnabled(false);
                CycleHalted = false;
                setShown(u.SSCommand9, false);
                setShown(u.SSCommand8, false);
                SSCommand4_Click();
                rethrowCycleError();
                intakeStuck = m_intakeRemoved == 0;
                if (intakeStuck && !CycleHalted) {
                    // Nothing came of this pass; the file is tried again at a later tick.
                    u.Timer1->setInterval(2000);
                    u.Timer1->setEnabled(true);
                    setShown(u.SSCommand9, true);
                    return;
                }
                continue;
            }
        }

        if (CycleHalted) {
            CycleHalted = false;
            if (CycleSucceeded) {
                StopRequest = 0;
                hideStepFrames();
                CycleSucceeded = false;
                setShown(u.SSCommand9, true);
                setShown(u.SSCommand8, false);
                continue;
            }
            StopRequest = 1;
            hideStepFrames();
            setShown(u.ProgressBar1, false);
            u.ProgressBar1->setValue(0);
            setShown(u.SSCommand9, false);
            setShown(u.SSCommand8, true);
            u.SSCommand2->setEnabled(true);
            return;
        }
        return;
    }
}

void feldolgozas::rethrowCycleError()
{
    if (!m_cycleError.isEmpty())
        throw platform::AppError(m_cycleError);
}

void feldolgozas::endCycleOnError(const QString& text)
{
    feldolgozasUi& u = *m_ui;
    m_cycleError.clear();
    m_resumedTransaction.clear();
    CycleHalted = false;
    CycleSucceeded = false;
    ManualSave = false;
    // A row half edited when the error came is not written later by chance.
    u.Data1->CancelUpdate();
    u.Data2->CancelUpdate();
    hideStepFrames();
    ChainEnabled = yes;
    setShown(u.SSCommand8, false);
    setShown(u.SSCommand9, true);
    u.Timer1->setInterval(2000);
    u.Timer1->setEnabled(true);
    try {
        showWorkCount();
    } catch (const std::exception&) {
        // the next tick reads the folder again
    }

    try {
        logRepeating(QString::fromUtf8("Hiba, a menet megszakadt: ") + text);
    } catch (const std::exception&) {
        // a full disk takes the log too; the run goes on all the same
    }
}

// The same line at every tick (a lock held for long, a disk that stays full)
// is written once a minute.
void feldolgozas::logRepeating(const QString& line)
{
    const QDateTime now = platform::services().now();
    for (auto it = m_loggedAt.begin(); it != m_loggedAt.end();)
        it = it.value().secsTo(now) >= 60 ? m_loggedAt.erase(it) : std::next(it);
    if (m_loggedAt.contains(line))
        return;
    m_loggedAt.insert(line, now);
    Module1::WriteLog(line);
}

// ---- signal handlers ----

void feldolgozas::runSignal(void (feldolgozas::*handler)())
{
    if (!m_inTick) {
        platform::guarded([&] { (this->*handler)(); });
        return;
    }
    platform::guarded([&] { (this->*handler)(); },
                      [this](const QString& text) {
                          // The steps still to come see the cycle over and return.
                          if (m_cycleError.isEmpty())
                              m_cycleError = text.isEmpty() ? QStringLiteral("Ismeretlen hiba") : text;
                          CycleHalted = true;
                          CycleSucceeded = false;
                      });
}

void feldolgozas::Text2_Change()
{
    if (CycleHalted)
        return;
    refreshQueue();
    if (m_ui->Text2->text().toInt() > 0 && ChainEnabled == yes)
        SSCommand11_Click();
    else if (!QFile::exists(files::rootFile("do.xml")))
        StopRequest = 1;
}

void feldolgozas::Text6_Change()
{
    if (CycleHalted)
        return;
    refreshQueue();
    if (ChainEnabled == yes && m_ui->Text6->text() == QLatin1String("OK") && !m_ui->Text15->text().isEmpty())
        Command2_Click();
}

void feldolgozas::Text16_Change()
{
    if (CycleHalted)
        return;
    refreshQueue();
    if (ChainEnabled == yes && !m_ui->Text16->text().isEmpty())
        SSCommand7_Click();
}

void feldolgozas::Text17_Change()
{
    if (CycleHalted)
        return;
    refreshQueue();
    if (ChainEnabled == yes && !m_ui->Text17->text().isEmpty())
        SSCommand10_Click();
}

// The end of a saved cycle. Clearing the field for the next cycle is not one.
void feldolgozas::Text18_Change()
{
    if (m_ui->Text18->text().isEmpty())
        return;
    refreshQueue();
    hideStepFrames();
    Refresh();
    StopRequest = 0;
    CycleSucceeded = true;
    CycleHalted = true;
}

void feldolgozas::Text3_Change()
{
    m_ui->Text15->setText(m_ui->Text3->text());
}

// ---- exit and closing ----

void feldolgozas::SSCommand2_Click()
{
    Unload();
    exitSteps();
}

void feldolgozas::exitSteps()
{
    if (Module1::RunMode == 9) {
        platform::removeFileQuietly(files::marker("FUT.txt"));
        platform::removeFileQuietly(files::marker("FIND.txt"));
        platform::removeFileQuietly(files::marker("END.txt"));
        platform::services().endProgram(0);
    }
    platform::removeFileQuietly(files::marker("FIND.txt"));
}

void feldolgozas::Form_Unload(int& cancel)
{
    (void)cancel; // the closing is never refused
    feldolgozasUi& u = *m_ui;
    // Whatever follows, no tick may come to a closing window.
    u.Timer1->setEnabled(false);
    if (platform::isShown(u.SSCommand9)) {
        // Without the running marker only the run is stopped, except in the
        // automatic mode, where a program without its window must not stay.
        if (QFile::exists(files::marker("FUT.txt")) || Module1::RunMode == 9)
            exitSteps();
        else
            SSCommand9_Click();
    } else {
        exitSteps();
    }
}

// ---- shared by the steps ----

void feldolgozas::progressStep()
{
    QProgressBar* bar = m_ui->ProgressBar1;
    bar->setValue(bar->value() >= 94 ? 5 : bar->value() + 5);
}

void feldolgozas::refreshQueue()
{
    m_ui->Data1->Refresh();
    m_ui->DBGrid1->Refresh();
    Refresh();
}

void feldolgozas::showWorkCount()
{
    m_ui->File2->Refresh();
    const QSignalBlocker quiet(m_ui->Text2);
    m_ui->Text2->setText(QString::number(m_ui->File2->ListCount()));
}

void feldolgozas::hideStepFrames()
{
    feldolgozasUi& u = ui();
    for (QWidget* w : {u.Frame2, u.Frame3, u.Frame4, u.Frame5, u.Frame6})
        setShown(w, false);
}
