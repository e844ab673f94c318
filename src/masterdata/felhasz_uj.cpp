/*
 * Builds and runs the taxpayers window: a tab bar switches between five stacked frames for adding,
 * editing a bound record, listing, deleting, and a notice shown when the table is empty. Two data
 * controls read the felhasznalok table. Data1 takes new rows from the add frame. Data2, ordered by
 * short name, feeds the edit boxes, the record navigator and both grids. createControls must run
 * before any handler, because every handler reaches its widgets through the ui struct it fills,
 * and the frame builders need Data1 and Data2 to exist already. Edits typed into the edit frame
 * are written back when the window is left.
 */
#include "masterdata/felhasz_uj.h"

#include "common/module1.h"
#include "masterdata/entry.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/panel.h"
#include "platform/services.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

::felhasz_uj& Module1::felhasz_uj()
{
    return platform::formInstance<::felhasz_uj>();
}

namespace {

// Both data controls and every record count in this file use this one table name, so the add path,
// the edit path and the emptiness checks always look at the same table.
const QString kTable = QStringLiteral("felhasznalok");

// One field of a taxpayer as the entry frames show it.
struct TaxpayerField {
    const char* label;
    const char* tip;
    int maxLength; // 0: none
};

// The add frame and the edit frame share each descriptor, so a field has the same caption, tip and
// typing limit in both; for example, the short name is capped at 15 characters in Text1 and in
// Text16.
const TaxpayerField kShortName{"Neve:", "Rövid név (becenév). Kötelező!", 15};
const TaxpayerField kTechUser{"Tech. felhasználó:", "NAV-tól kapott technikai felhasználónév! Kötelező!", 20};
const TaxpayerField kTechPassword{"Tech.jelszó", "NAV-tól kapott technikai jelszó! Kötelező!", 20};
const TaxpayerField kSignKey{"Aláírókulcs:", "NAV-tól kapott XML aláírókulcs! Kötelező!", 40};
const TaxpayerField kExchangeKey{"Cserekulcs:", "NAV-tól kapott cserekulcs! Kötelező!", 20};
const TaxpayerField kTaxNumber{"Adószám (rövid):", "Cég rövid adószáma! Kötelező! Kötőjeles rész nélkül!", 12};
// A limit of 0 makes addEntry skip setTypingLimit, so the server box accepts text of any length.
const TaxpayerField kServer{"NAV szerver:", "NAV szerver elérhetősége, végén a verzió jelöléssel! (/v3/)", 0};

// Creates a caption and a box owned by the grid's widget and stores both through the reference
// parameters, which fills the matching ui fields. It places them in columns 0 and 1 of the given
// row and links the caption to the box as its buddy. The box is returned so that callers can chain
// setText to give a default value.
QLineEdit* addEntry(QGridLayout* grid, int row, QLabel*& label, QLineEdit*& box, const char* name,
                    const QString& caption, const QString& tip, int maxLength)
{
    // The grid must already be installed on a widget, because parentWidget() supplies the owner of
    // both controls; each caller creates its grid with the frame as parent before calling this.
    QWidget* parent = grid->parentWidget();
    label = new QLabel(caption, parent);
    box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    if (maxLength > 0)
        platform::setTypingLimit(box, maxLength);
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

QLineEdit* addEntry(QGridLayout* grid, int row, QLabel*& label, QLineEdit*& box, const char* name,
                    const TaxpayerField& f)
{
    // The descriptor strings contain accented characters, so they are converted with fromUtf8
    // rather than fromLatin1.
    return addEntry(grid, row, label, box, name, QString::fromUtf8(f.label), QString::fromUtf8(f.tip), f.maxLength);
}

// Links each widget to the one after it in list order, so a list of n widgets makes n-1 calls; for
// {A, B, C} it calls setTabOrder(A, B) and then setTabOrder(B, C).
void chainTabOrder(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace

void felhasz_uj::createControls(QWidget* window)
{
    // The ui struct is created here, and every other method reaches its widgets through it, so it
    // must exist before any handler or frame builder runs.
    m_ui = std::make_unique<felhasz_ujUi>();
    felhasz_ujUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    window->resize(760, 520);
    auto* layout = new QVBoxLayout(window);
    u.SSPanel1 = platform::makePanel(window, QStringLiteral("FELHASZNÁLÓK"));
    layout->addWidget(u.SSPanel1);
    u.SSPanel2 = new QLabel(
        QStringLiteral("Felhasználók (technika) adatai. Javításnál ellenőrizhetők az adatok [tokenkérés] gombbal!"),
        window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    layout->addWidget(u.SSPanel2);

    // Data1 opens the whole table and is used to append rows. Data2 runs an ordered query, names
    // felhasznalok as its table and fszam as its key, and drives the edit boxes, the navigator and
    // the grids. The column order of this SELECT fixes the grid indexes used in createGrids:
    // column 8 is elsodleges, and columns 9 and 10 are the two versions.
    u.Data1 = new platform::DataControl(window);
    u.Data1->setRecordSource(kTable);
    u.Data2 = new platform::DataControl(window);
    u.Data2->setRecordSource(QStringLiteral("SELECT fszam, fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, "
                                            "nav_szerv, elsodleges, requestVersion, headerVersion FROM felhasznalok "
                                            "ORDER BY fnev_rov"),
                             kTable, QStringLiteral("fszam"));

    // TabStrip1_Click adds 1 to the current index and maps tabs 0 to 3 onto Frame1 to Frame4, so
    // the order of these addTab calls must match the frame order.
    u.TabStrip1 = new QTabBar(window);
    u.TabStrip1->addTab(QStringLiteral("Felvétel"));
    u.TabStrip1->addTab(QStringLiteral("Javítás"));
    u.TabStrip1->addTab(QStringLiteral("Lista"));
    u.TabStrip1->addTab(QStringLiteral("Törlés"));
    layout->addWidget(u.TabStrip1);

    // The five frames share one place; the handlers decide which one shows.
    auto* page = new QWidget(window);
    auto* pageLayout = new QGridLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // Pointers to the ui fields let one loop create and store all five frames; n numbers their
    // object names Frame1 to Frame5 to match the field names.
    QFrame** frames[] = {&u.Frame1, &u.Frame2, &u.Frame3, &u.Frame4, &u.Frame5};
    int n = 1;
    for (QFrame** f : frames) {
        *f = new QFrame(page);
        (*f)->setObjectName(QStringLiteral("Frame%1").arg(n++));
        (*f)->setFrameStyle(QFrame::Box | QFrame::Sunken);
        // Every frame goes into cell (0,0), so the frames overlap, and only the visibility flags
        // set later decide which one is seen.
        pageLayout->addWidget(*f, 0, 0);
    }
    // Stretch factor 1 gives the frame area all of the window's extra height.
    layout->addWidget(page, 1);

    // These builders depend on the steps above: createEditFrame binds boxes to Data2, and
    // createGrids uses Data2 together with Frame3 and Frame4 from the loop.
    createAddFrame(u.Frame1);
    createEditFrame(u.Frame2);
    createGrids();
    auto* emptyLayout = new QVBoxLayout(u.Frame5);
    u.Label21 = new QLabel(QStringLiteral("Nincs törzsadat!"), u.Frame5);
    u.Label21->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(u.Label21);

    u.SSCommand1 = new QPushButton(QStringLiteral("Kilépés"), window);
    layout->addWidget(u.SSCommand1);

    // This must run after all the frame builders, because it names widgets that they create.
    chainTabOrder({u.TabStrip1, u.Text1,   u.Text2,      u.Text3,      u.Text4,  u.Text5,  u.Text6,
                   u.Text17,    u.Text18,  u.Text7,      u.SSCommand2, u.Text11, u.Text19, u.Text20,
                   u.Text12,    u.Text10,  u.Text13,     u.Text14,     u.Text15, u.Text16, u.SSCommand4,
                   u.DBGrid1,   u.DBGrid2, u.SSCommand3, u.SSCommand1});
    // routeEnterKeys attaches to the Text boxes, so it also has to wait until the frame builders
    // have created them.
    routeEnterKeys(window);

    // Every button handler runs inside platform::guarded; the member-function pointer selects
    // which handler a button runs.
    auto click = [this](QPushButton* button, void (felhasz_uj::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    };
    click(u.SSCommand1, &felhasz_uj::SSCommand1_Click);
    click(u.SSCommand2, &felhasz_uj::SSCommand2_Click);
    click(u.SSCommand3, &felhasz_uj::SSCommand3_Click);
    click(u.SSCommand4, &felhasz_uj::SSCommand4_Click);
    click(u.Command1, &felhasz_uj::Command1_Click);
    connect(u.TabStrip1, &QTabBar::currentChanged, this, [this] { platform::guarded([this] { TabStrip1_Click(); }); });
    // A click on the tab already selected counts as well.
    connect(u.TabStrip1, &QTabBar::tabBarClicked, this, [this](int index) {
        // Index -1 means the click landed outside any tab. A click on any tab other than the
        // current one is left to currentChanged.
        if (m_ui && index >= 0 && index == m_ui->TabStrip1->currentIndex())
            platform::guarded([this] { TabStrip1_Click(); });
    });
}

// Rows 0 to 8 hold the nine fields that SSCommand2_Click requires. The server and the two versions
// receive defaults, so a new row needs only the six credential fields to be typed.
void felhasz_uj::createAddFrame(QFrame* frame)
{
    felhasz_ujUi& u = *m_ui;
    auto* grid = new QGridLayout(frame);
    addEntry(grid, 0, u.Label1, u.Text1, "Text1", kShortName);
    addEntry(grid, 1, u.Label2, u.Text2, "Text2", kTechUser);
    addEntry(grid, 2, u.Label3, u.Text3, "Text3", kTechPassword);
    addEntry(grid, 3, u.Label4, u.Text4, "Text4", kSignKey);
    addEntry(grid, 4, u.Label5, u.Text5, "Text5", kExchangeKey);
    addEntry(grid, 5, u.Label6, u.Text6, "Text6", kTaxNumber);
    addEntry(grid, 6, u.Label7, u.Text7, "Text7", kServer)->setText(masterdata::testServiceAddress());
    // The versions get no typing limit, and their defaults are 3.0 and 1.0.
    addEntry(grid, 7, u.Label17, u.Text17, "Text17", QStringLiteral("RequestVersion:"),
             QStringLiteral("Hármas verziónál 3.0"), 0)
        ->setText(QStringLiteral("3.0"));
    addEntry(grid, 8, u.Label18, u.Text18, "Text18", QStringLiteral("HeaderVersion:"),
             QStringLiteral("Normál esetben 1.0"), 0)
        ->setText(QStringLiteral("1.0"));
    u.SSCommand2 = new QPushButton(QStringLiteral("Mentés"), frame);
    grid->addWidget(u.SSCommand2, 9, 0, 1, 2);
    // The stretch on the empty row 10 keeps rows 0 to 9 packed at the top of the frame.
    grid->setRowStretch(10, 1);
}

// Builds the same seven fields as the add frame, in boxes numbered from Text16 down to Text10, and
// binds them to Data2, so the boxes show and edit Data2's current row.
void felhasz_uj::createEditFrame(QFrame* frame)
{
    felhasz_ujUi& u = *m_ui;
    auto* grid = new QGridLayout(frame);
    addEntry(grid, 0, u.Label16, u.Text16, "Text16", kShortName);
    addEntry(grid, 1, u.Label15, u.Text15, "Text15", kTechUser);
    addEntry(grid, 2, u.Label14, u.Text14, "Text14", kTechPassword);
    addEntry(grid, 3, u.Label13, u.Text13, "Text13", kSignKey);
    addEntry(grid, 4, u.Label12, u.Text12, "Text12", kExchangeKey);
    addEntry(grid, 5, u.Label11, u.Text11, "Text11", kTaxNumber);
    addEntry(grid, 6, u.Label10, u.Text10, "Text10", kServer)->setText(masterdata::testServiceAddress());
    // Not tied to a field: a row's versions are set only when it is added.
    addEntry(grid, 7, u.Label19, u.Text19, "Text19", QStringLiteral("RequestVersion:"), QStringLiteral("Jelenleg 3.0"),
             0)
        ->setText(QStringLiteral("3.0"));
    addEntry(grid, 8, u.Label20, u.Text20, "Text20", QStringLiteral("HeaderVersion:"), QStringLiteral("Jelenleg 1.0"),
             0)
        ->setText(QStringLiteral("1.0"));

    // These column names must match the SELECT in createControls; writePendingEdits writes the
    // bound boxes back through Data2's UpdateRecord.
    u.Data2->bindText(u.Text16, QStringLiteral("fnev_rov"));
    u.Data2->bindText(u.Text15, QStringLiteral("t_tfnev"));
    u.Data2->bindText(u.Text14, QStringLiteral("t_jelszo"));
    u.Data2->bindText(u.Text13, QStringLiteral("xml_ala"));
    u.Data2->bindText(u.Text12, QStringLiteral("xml_csere"));
    u.Data2->bindText(u.Text11, QStringLiteral("adoszam"));
    u.Data2->bindText(u.Text10, QStringLiteral("nav_szerv"));

    // The record navigator of Data2: first, previous, next, last.
    u.Data2Navigator = new QFrame(frame);
    u.Data2Navigator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* bar = new QHBoxLayout(u.Data2Navigator);
    bar->setContentsMargins(2, 2, 2, 2);
    // Texts, not arrows: an arrow alone makes first and previous look alike.
    auto navButton = [&](QToolButton*& button, const QString& text) {
        button = new QToolButton(u.Data2Navigator);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setText(text);
        // Without focus the buttons stay out of the tab chain, and clicking one leaves focus where
        // it was.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    bar->addWidget(navButton(u.Data2First, QStringLiteral("|<")));
    bar->addWidget(navButton(u.Data2Previous, QStringLiteral("<")));
    u.Data2Caption = new QLabel(QStringLiteral("Léptetés a felhasználók között"), u.Data2Navigator);
    u.Data2Caption->setAlignment(Qt::AlignCenter);
    bar->addWidget(u.Data2Caption, 1);
    bar->addWidget(navButton(u.Data2Next, QStringLiteral(">")));
    bar->addWidget(navButton(u.Data2Last, QStringLiteral(">|")));
    grid->addWidget(u.Data2Navigator, 9, 0, 1, 2);

    // Data2 is captured by value so that the handlers do not need to go through the ui struct.
    platform::DataControl* data = u.Data2;
    auto nav = [this, data](QToolButton* button, std::function<void()> move) {
        connect(button, &QToolButton::clicked, this, [data, move] {
            platform::guarded([&] {
                // When there are no rows every move is skipped, so an empty recordset is never
                // stepped.
                if (data->RecordCount() > 0)
                    move();
            });
        });
    };
    nav(u.Data2First, [data] { data->MoveFirst(); });
    nav(u.Data2Last, [data] { data->MoveLast(); });
    // Stepping past either end stays on the last or the first row.
    nav(u.Data2Next, [data] {
        data->MoveNext();
        // For example, on the last of three rows MoveNext goes past the end, Eof becomes true, and
        // MoveLast puts the cursor back on row three.
        if (data->Eof())
            data->MoveLast();
    });
    nav(u.Data2Previous, [data] {
        data->MovePrevious();
        if (data->Bof())
            data->MoveFirst();
    });

    u.SSCommand4 = new QPushButton(QStringLiteral("Tokenkérés"), frame);
    u.SSCommand4->setToolTip(QStringLiteral("Adatok ellenőrzése tokenkéréssel!"));
    grid->addWidget(u.SSCommand4, 10, 0, 1, 2);
    // Command1, Text21 and Text22 are hidden helpers of the credential test. Command1_Click makes
    // one token request, Text21 receives the answer's status and Text22 the token, and
    // SSCommand4_Click reads both to decide whether to retry and which verdict to show.
    u.Command1 = new QPushButton(frame);
    u.Text21 = new QLineEdit(frame);
    u.Text21->setObjectName(QStringLiteral("Text21"));
    u.Text22 = new QLineEdit(frame);
    u.Text22->setObjectName(QStringLiteral("Text22"));
    for (QWidget* hidden :
         {static_cast<QWidget*>(u.Command1), static_cast<QWidget*>(u.Text21), static_cast<QWidget*>(u.Text22)})
        platform::setShown(hidden, false);
    // The stretch on row 11 keeps the edit rows, the navigator and the buttons at the top of the
    // frame.
    grid->setRowStretch(11, 1);
}

// Both grids take Data2 as their source, the same control the edit boxes are bound to and the one
// SSCommand3_Click deletes from.
void felhasz_uj::createGrids()
{
    felhasz_ujUi& u = *m_ui;
    auto* listLayout = new QVBoxLayout(u.Frame3);
    u.DBGrid1 = new platform::DBGrid(u.Frame3);
    listLayout->addWidget(u.DBGrid1);
    auto* deleteLayout = new QVBoxLayout(u.Frame4);
    u.DBGrid2 = new platform::DBGrid(u.Frame4);
    deleteLayout->addWidget(u.DBGrid2);
    u.SSCommand3 = new QPushButton(QStringLiteral("Törlés"), u.Frame4);
    deleteLayout->addWidget(u.SSCommand3);

    // Captions are assigned by position, so captions[c] labels SELECT column c; the nine captions
    // cover columns 0 to 8.
    const QStringList listCaptions = {QStringLiteral("fszam"),
                                      QStringLiteral("Neve"),
                                      QStringLiteral("Tech.felhasználó"),
                                      QStringLiteral("Tech.jelszó"),
                                      QStringLiteral("Xml_aláírókulcs"),
                                      QStringLiteral("Xml_cserekulcs"),
                                      QStringLiteral("Adószám"),
                                      QStringLiteral("NAV_szerver"),
                                      QStringLiteral("Elsődleges")};
    const QStringList deleteCaptions = {
        QStringLiteral("fszam"),           QStringLiteral("Neve"),      QStringLiteral("Tech.felhasz.neve"),
        QStringLiteral("Tech.fel.jelszó"), QStringLiteral("xml_ala"),   QStringLiteral("xml_csere"),
        QStringLiteral("adoszam"),         QStringLiteral("nav_szerv"), QStringLiteral("elsodleges")};
    auto setUp = [&](platform::DBGrid* grid, const QStringList& captions) {
        grid->setDataSource(u.Data2);
        for (int c = 0; c < captions.size(); ++c)
            grid->setColumnCaption(c, captions.at(c));
        // The two versions are in the rows for the record source's sake only.
        grid->setColumnHidden(9, true);
        grid->setColumnHidden(10, true);
    };
    setUp(u.DBGrid1, listCaptions);
    setUp(u.DBGrid2, deleteCaptions);
    // Only the list grid shows elsodleges (column 8) as yes or no; the delete grid shows the
    // column's raw value.
    u.DBGrid1->setColumnYesNo(8);
}

void felhasz_uj::routeEnterKeys(QWidget* window)
{
    felhasz_ujUi& u = *m_ui;
    // EnterKeys is owned by the window. Each routed box passes its key code by reference to its
    // own KeyPress handler, and Text21 and Text22 are not routed.
    auto* keys = new masterdata::EnterKeys(window);
    keys->route(u.Text1, [this](int& k) { Text1_KeyPress(k); });
    keys->route(u.Text2, [this](int& k) { Text2_KeyPress(k); });
    keys->route(u.Text3, [this](int& k) { Text3_KeyPress(k); });
    keys->route(u.Text4, [this](int& k) { Text4_KeyPress(k); });
    keys->route(u.Text5, [this](int& k) { Text5_KeyPress(k); });
    keys->route(u.Text6, [this](int& k) { Text6_KeyPress(k); });
    keys->route(u.Text7, [this](int& k) { Text7_KeyPress(k); });
    keys->route(u.Text10, [this](int& k) { Text10_KeyPress(k); });
    keys->route(u.Text11, [this](int& k) { Text11_KeyPress(k); });
    keys->route(u.Text12, [this](int& k) { Text12_KeyPress(k); });
    keys->route(u.Text13, [this](int& k) { Text13_KeyPress(k); });
    keys->route(u.Text14, [this](int& k) { Text14_KeyPress(k); });
    keys->route(u.Text15, [this](int& k) { Text15_KeyPress(k); });
    keys->route(u.Text16, [this](int& k) { Text16_KeyPress(k); });
    keys->route(u.Text17, [this](int& k) { Text17_KeyPress(k); });
    keys->route(u.Text18, [this](int& k) { Text18_KeyPress(k); });
    keys->route(u.Text19, [this](int& k) { Text19_KeyPress(k); });
    keys->route(u.Text20, [this](int& k) { Text20_KeyPress(k); });
}

void felhasz_uj::Form_Load()
{
    // Both controls are refreshed so that the add path, the edit boxes and the grids start from
    // the table's current content.
    ui().Data1->Refresh();
    ui().Data2->Refresh();
}

// The selected tab is left as it is, so it may name another frame than the one shown.
void felhasz_uj::Form_Activate()
{
    // Each activation returns to the add frame, even when the table is empty, because Frame5 is
    // chosen only by TabStrip1_Click.
    showFrames(true, false, false, false, false);
}

void felhasz_uj::showFrames(bool f1, bool f2, bool f3, bool f4, bool f5)
{
    felhasz_ujUi& u = ui();
    platform::setShown(u.Frame1, f1);
    platform::setShown(u.Frame2, f2);
    platform::setShown(u.Frame3, f3);
    platform::setShown(u.Frame4, f4);
    platform::setShown(u.Frame5, f5);
}

// An edit the database refuses (a taken name, a locked file) is reported and
// dropped: the window is being left and has nowhere else to keep it.
void felhasz_uj::writePendingEdits()
{
    // Nothing is written if the window was never loaded or Data2 has no open recordset.
    if (!IsLoaded() || !ui().Data2->isOpen())
        return;
    try {
        ui().Data2->UpdateRecord();
    } catch (const std::exception& e) {
        platform::reportError(platform::describe(e));
        // Reloading the boxes from the stored row discards the refused text, so it is not tried
        // again at the next write.
        ui().Data2->UpdateControls();
    }
}

void felhasz_uj::SSCommand1_Click()
{
    // The write happens before Unload, while the window and Data2 are still loaded.
    writePendingEdits();
    Unload();
}

// However the window is closed, the edits reach the row and the main window
// becomes usable again.
void felhasz_uj::Form_Unload(int& cancel)
{
    (void)cancel;
    writePendingEdits();
}

// Checks the nine add-frame boxes in display order and stops at the first empty one, so each click
// shows only one message; with Text2 and Text5 both empty, only the technical-user message
// appears.
void felhasz_uj::SSCommand2_Click()
{
    felhasz_ujUi& u = ui();
    auto& sys = platform::services();
    const std::pair<QLineEdit*, const char*> mandatory[] = {{u.Text1, "Neve kötelező!"},
                                                            {u.Text2, "Tech. felhasználó neve kötelező!"},
                                                            {u.Text3, "Tech. jelszó kötelező!"},
                                                            {u.Text4, "Aláírókulcs kötelező!"},
                                                            {u.Text5, "Cserekulcs kötelező!"},
                                                            {u.Text6, "Rövid adószám kötelező!"},
                                                            {u.Text7, "NAV szerver elérési útja kötelező!"},
                                                            {u.Text17, "RequestVersion kötelező!"},
                                                            {u.Text18, "HeaderVersion kötelező!"}};
    for (const auto& [box, message] : mandatory) {
        // Blanks are content: nothing is trimmed.
        if (box->text().isEmpty()) {
            sys.beep();
            sys.msgBox(QString::fromUtf8(message), platform::Msg::OkOnly | platform::Msg::Critical,
                       QStringLiteral("HIBA!"));
            return;
        }
    }

    platform::DataControl* data = u.Data1;
    // The row is built on Data1, not Data2, so Data2's current row and the bound edit boxes are
    // not changed by the add.
    data->AddNew();
    data->setField(QStringLiteral("fnev_rov"), u.Text1->text());
    data->setField(QStringLiteral("t_tfnev"), u.Text2->text());
    data->setField(QStringLiteral("t_jelszo"), u.Text3->text());
    data->setField(QStringLiteral("xml_ala"), u.Text4->text());
    data->setField(QStringLiteral("xml_csere"), u.Text5->text());
    data->setField(QStringLiteral("adoszam"), u.Text6->text());
    data->setField(QStringLiteral("nav_szerv"), u.Text7->text());
    data->setField(QStringLiteral("requestVersion"), u.Text17->text());
    data->setField(QStringLiteral("headerVersion"), u.Text18->text());
    try {
        // On an AppError the new row is cancelled first and then the name is counted. A count
        // above 0 is reported as a duplicate name; otherwise the error is rethrown to
        // platform::guarded.
        data->Update();
    } catch (const platform::AppError&) {
        data->CancelUpdate();
        // Every part of the program picks a taxpayer by this name, so a
        // second row of it is refused; the boxes keep what was typed.
        if (Module1::CountRecords(kTable, QStringLiteral("fnev_rov = ?"), {u.Text1->text()}) > 0) {
            sys.beep();
            sys.msgBox(QStringLiteral("Már van ilyen nevű felhasználó: ") + u.Text1->text(),
                       platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
            return;
        }
        throw;
    }
    // Only Data1 is refreshed here; Data2 and the grids see the new row at the next tab change.
    data->Refresh();
    // Only the six credential boxes are cleared; the server and both versions keep their text for
    // the next entry.
    for (QLineEdit* box : {u.Text1, u.Text2, u.Text3, u.Text4, u.Text5, u.Text6})
        box->setText(QString());
}

void felhasz_uj::SSCommand3_Click()
{
    felhasz_ujUi& u = ui();
    auto& sys = platform::services();
    // A row below 0 means the grid has no selected row.
    if (u.DBGrid2->Row() < 0) {
        sys.beep();
        sys.msgBox(QStringLiteral("Nincs kijelölés!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    u.DBGrid2->setCol(1);
    // Column 1 holds fnev_rov, the short name, which the confirmation names.
    const QString name = u.DBGrid2->columnText(1);
    // MessageText and MsgAnswer are shared Module1 globals, and they keep these values after the
    // handler returns.
    Module1::MessageText = QStringLiteral("Törölhetem a ") + name + QStringLiteral(" a felhasználót?");
    sys.beep();
    Module1::MsgAnswer = QString::number(
        sys.msgBox(Module1::MessageText, platform::Msg::YesNo | platform::Msg::Question, QStringLiteral("FIGYELEM!")));
    if (Module1::MsgAnswer == QStringLiteral("6")) {
        u.Data2->Delete();
        Module1::ShowMessage(QStringLiteral("Törlés rendben..."));
        u.Data2->Refresh();
    }
    // The table is counted whether or not anything was deleted. At zero the add frame is shown so
    // that a first taxpayer can be entered, and the form is refreshed.
    Module1::FoundCount = Module1::CountRecords(kTable, QString());
    if (Module1::FoundCount == 0) {
        platform::setShown(u.Frame1, true);
        platform::setShown(u.Frame2, false);
        platform::setShown(u.Frame3, false);
        platform::setShown(u.Frame4, false);
        Refresh();
    }
}

// Refreshes both controls before choosing a frame, so rows added or deleted since the last switch
// are shown.
void felhasz_uj::TabStrip1_Click()
{
    felhasz_ujUi& u = ui();
    u.Data1->Refresh();
    u.Data2->Refresh();
    // The index is 1-based. Tab 0 gives 1, the add frame, which is shown even with no rows. Tabs 1
    // to 3 give 2 to 4, which show Frame5 instead when the table is empty. For example, tab 2 with
    // rows present gives index 3, and only Frame3 is shown.
    const int index = u.TabStrip1->currentIndex() + 1;
    if (index == 1) {
        showFrames(true, false, false, false, false);
        return;
    }
    // No current tab gives -1 + 1 = 0, which leaves the frames as they are.
    if (index < 2 || index > 4)
        return;
    if (Module1::CountRecords(kTable, QString()) == 0) {
        showFrames(false, false, false, false, true);
        return;
    }
    showFrames(false, index == 2, index == 3, index == 4, false);
}

void felhasz_uj::Text1_KeyPress(int& keyAscii)
{
    // widget() gives enterToTab the window whose focus chain it moves along. The KeyPress handlers
    // differ only in which box's keys reach them.
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text2_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text3_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text4_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text5_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text6_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text7_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text10_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text11_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text12_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text13_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text14_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text15_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text16_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text17_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text18_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text19_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void felhasz_uj::Text20_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
