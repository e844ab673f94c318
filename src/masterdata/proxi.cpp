/*
 * Edits the proxy settings row, the row with key ekulcs 1 of table proxi, through a data control.
 * Form_Load refreshes the selection, Form_Activate copies the row into the check box and the five
 * boxes, and the exit button writes all of them back and unloads the window. kBoxes is the one
 * list pairing boxes with field names, and both the read and the write use it, so a new box needs
 * a control here and an entry there. Both paths first call moveToSettingsRow, which stops them
 * when the row is missing.
 */
#include "masterdata/proxi.h"

#include "common/module1.h"
#include "masterdata/entry.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/panel.h"
#include "platform/services.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

::proxi& Module1::proxi()
{
    return platform::formInstance<::proxi>();
}

namespace {

// The boxes and the field names they are read from and written to.
struct BoxField {
    // Pointer to member, so the same table serves whichever proxiUi instance ui() returns.
    QLineEdit* proxiUi::*box;
    const char* field;
};
constexpr BoxField kBoxes[] = {{&proxiUi::Text1, "Domain"},
                               {&proxiUi::Text2, "Port"},
                               {&proxiUi::Text3, "login"},
                               {&proxiUi::Text4, "pass"},
                               {&proxiUi::Text5, "aut"}};

} // namespace

void proxi::createControls(QWidget* window)
{
    m_ui = std::make_unique<proxiUi>();
    proxiUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    auto* grid = new QGridLayout(window);
    u.SSPanel1 = platform::makePanel(window, QStringLiteral("PROXI BEÁLLÍTÁS"));
    grid->addWidget(u.SSPanel1, 0, 0, 1, 2);
    u.SSPanel2 = new QLabel(QStringLiteral("Proxi beállítások, ha van a rendszerben. "), window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    grid->addWidget(u.SSPanel2, 1, 0, 1, 2);

    u.Data1 = new platform::DataControl(window);
    // The base table and key field are given so that Edit and Update can write back, and ekulcs is
    // selected so Edit can find the key among the fields.
    u.Data1->setRecordSource(QStringLiteral("SELECT proxi.ekulcs, proxi.p_van, proxi.domain, proxi.port, proxi.login, "
                                            "proxi.pass, proxi.aut\nFROM proxi\nWHERE (((proxi.ekulcs)=1));"),
                             QStringLiteral("proxi"), QStringLiteral("ekulcs"));

    u.Check1 = new QCheckBox(QStringLiteral("Proxi van"), window);
    grid->addWidget(u.Check1, 2, 0, 1, 2);
    int row = 3;
    // Puts the caption in column 0 and its box in column 1 of the current row, then advances the
    // row. The five calls below fill rows 3 to 7, so the exit button lands on row 8 and the
    // stretch on row 9.
    auto entry = [&](QLabel*& label, QLineEdit*& box, const QString& caption, const char* name) {
        label = new QLabel(caption, window);
        box = new QLineEdit(window);
        box->setObjectName(QString::fromLatin1(name));
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    };
    entry(u.Label1, u.Text1, QStringLiteral("ProxyDomain:"), "Text1");
    entry(u.Label2, u.Text2, QStringLiteral("ProxyPort:"), "Text2");
    entry(u.Label3, u.Text3, QStringLiteral("ProxyLogin:"), "Text3");
    entry(u.Label4, u.Text4, QStringLiteral("ProxyPassword:"), "Text4");
    entry(u.Label5, u.Text5, QStringLiteral("ProxyAuthMethod:"), "Text5");
    u.SSCommand1 = new QPushButton(QStringLiteral("Kilépés"), window);
    grid->addWidget(u.SSCommand1, row, 0, 1, 2);
    // Extra height stays below the button; the panels and boxes keep theirs.
    grid->setRowStretch(row + 1, 1);
    // Because the click goes through guarded, an exception from the save, such as Update's "Record
    // is deleted.", is shown in the HIBA box and Unload is not reached.
    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
}

void proxi::Form_Load()
{
    ui().Data1->Refresh();
}

bool proxi::moveToSettingsRow()
{
    platform::DataControl* data = ui().Data1;
    // RecordCount opens the selection if it is not yet open; MoveFirst then makes the first row it
    // yields current.
    if (data->RecordCount() > 0) {
        data->MoveFirst();
        return true;
    }
    auto& sys = platform::services();
    sys.beep();
    sys.msgBox(QStringLiteral("A proxi beállítások sora (ekulcs = 1) hiányzik az adatbázisból!"),
               platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
    return false;
}

// A Null or empty field leaves its box showing what it shows.
void proxi::Form_Activate()
{
    if (!moveToSettingsRow())
        return;
    proxiUi& u = ui();
    const QVariant inUse = u.Data1->Fields(QStringLiteral("p_van"));
    // A Null p_van counts as not in use: the box is left unchecked, and the next save writes 0 for
    // it.
    u.Check1->setChecked(!inUse.isNull() && inUse.toLongLong() != 0);
    for (const BoxField& b : kBoxes) {
        const QVariant value = u.Data1->Fields(QString::fromLatin1(b.field));
        // Only a stored, non-empty text replaces the box's. For example, a Null Port keeps
        // whatever Text2 already showed, and the save then writes that text.
        if (!value.isNull() && !value.toString().isEmpty())
            (u.*b.box)->setText(value.toString());
    }
}

void proxi::SSCommand1_Click()
{
    if (!moveToSettingsRow())
        return;
    proxiUi& u = ui();
    // Edit needs the current row that moveToSettingsRow has just made. The fields set below are
    // buffered until Update writes them in one UPDATE keyed on ekulcs.
    u.Data1->Edit();
    u.Data1->setField(QStringLiteral("p_van"), u.Check1->isChecked() ? 1 : 0);
    for (const BoxField& b : kBoxes)
        u.Data1->setField(QString::fromLatin1(b.field), masterdata::boxText(u.*b.box));
    u.Data1->Update();
    Unload();
}
