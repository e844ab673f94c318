/*
 * Edits the software record kept in table sw_torzs and the program's login password. Form_Activate
 * fills the boxes from Module1's settings and decodes the password stored in field belepo. The
 * exit button collects every control's value in column order and encodes the password. It then
 * inserts the first row or updates the existing first row of sw_torzs before unloading.
 * createControls also fixes the tab order and routes each control's key presses to its handler.
 */
#include "masterdata/torzs_program.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "masterdata/entry.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbconnection.h"
#include "platform/panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

::torzs_program& Module1::torzs_program()
{
    return platform::formInstance<::torzs_program>();
}

void torzs_program::createControls(QWidget* window)
{
    m_ui = std::make_unique<torzs_programUi>();
    torzs_programUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    auto* grid = new QGridLayout(window);
    u.SSPanel1 = platform::makePanel(window, QStringLiteral("SZOFTVER ADATOK"));
    grid->addWidget(u.SSPanel1, 0, 0, 1, 2);
    u.SSPanel2 = platform::makePanel(
        window, QStringLiteral("Számlázó program szoftver adatai. Az Ön által használt rendszer neve (nem pelvor1)."));
    // The description panel keeps makePanel's look but drops the bold and takes the window's point
    // size, so the longer sentence reads as plain text.
    QFont plain = u.SSPanel2->font();
    plain.setBold(false);
    plain.setPointSizeF(window->font().pointSizeF());
    u.SSPanel2->setFont(plain);
    grid->addWidget(u.SSPanel2, 1, 0, 1, 2);

    int row = 2;
    // Places a caption and its control on the current row, makes the caption the control's buddy
    // and sets the tool tip. The nine calls fill rows 2 to 10, so the button lands on row 11 and
    // the stretch on row 12.
    auto entry = [&](QLabel*& label, const QString& caption, QWidget* control, const QString& tip) {
        label = new QLabel(caption, window);
        label->setBuddy(control);
        control->setToolTip(tip);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    // Creates a named box and returns it, so that it can be handed straight to entry.
    auto box = [&](QLineEdit*& text, const char* name) {
        text = new QLineEdit(window);
        text->setObjectName(QString::fromLatin1(name));
        return text;
    };

    entry(u.Label1, QStringLiteral("Azonosítója:"), box(u.Text1, "Text1"),
          QStringLiteral("18 hosszú, országjel + rövid adószám  +tetszőleges szám"));
    // setTypingLimit takes the larger of 18 and the current text's length, so typing stops at 18
    // while a longer text already in the box stays whole.
    platform::setTypingLimit(u.Text1, 18);
    masterdata::widenFor(u.Text1, QString(18, QLatin1Char('M')));
    entry(u.Label2, QStringLiteral("Neve:"), box(u.Text2, "Text2"), QStringLiteral("Számlát készítő program neve."));
    u.Combo1 = new QComboBox(window);
    u.Combo1->setObjectName(QStringLiteral("Combo1"));
    u.Combo1->addItem(localSoftware());
    u.Combo1->addItem(onlineService());
    // No operation type is chosen until Form_Activate finds a stored one. With none, currentText()
    // is empty and the save writes that.
    u.Combo1->setCurrentIndex(-1);
    entry(u.Label3, QStringLiteral("Működés tipusa:"), u.Combo1, QStringLiteral("Kiválasztott működés."));
    entry(u.Label4, QStringLiteral("Fő verzió:"), box(u.Text3, "Text3"), QStringLiteral("Számlázó program verzió."));
    // A default only: Form_Activate replaces it when a main version is stored.
    u.Text3->setText(QStringLiteral("1.0"));
    entry(u.Label5, QStringLiteral("Fejlesztőjének neve:"), box(u.Text4, "Text4"), QStringLiteral("Fejlesztő neve."));
    entry(u.Label6, QStringLiteral("Fejlesztő Email címe:"), box(u.Text5, "Text5"),
          QStringLiteral("Fejlesztő Email címe."));
    entry(u.Label7, QStringLiteral("Országkód:"), box(u.Text6, "Text6"), QStringLiteral("Országjel 2 karakteres."));
    entry(u.Label8, QStringLiteral("Adószám (rövid):"), box(u.Text7, "Text7"),
          QStringLiteral("Fejlesztő rövid adószáma."));
    entry(u.Label9, QStringLiteral("Belépéskor (Pelvor1) jelszó:"), box(u.Text8, "Text8"),
          QStringLiteral("Pelvor1 be belépshez. Kötelező, max 12 karakter! Ha változtatja, a számlázó programokban is "
                         "változtatni kell, ha automatikus indítással dolgozik!"));
    // The same rule with 12 for the password box; setWholeText in Form_Activate can still show a
    // longer stored password whole.
    platform::setTypingLimit(u.Text8, 12);

    u.SSCommand1 = new QPushButton(QStringLiteral("Kilépés, mentés"), window);
    u.SSCommand1->setObjectName(QStringLiteral("SSCommand1"));
    grid->addWidget(u.SSCommand1, row, 0, 1, 2);
    // Extra height stays below the button; the panels and boxes keep theirs.
    grid->setRowStretch(row + 1, 1);

    // The chain follows the rows from top to bottom and ends on the exit button.
    QWidget::setTabOrder(u.Text1, u.Text2);
    QWidget::setTabOrder(u.Text2, u.Combo1);
    QWidget::setTabOrder(u.Combo1, u.Text3);
    QWidget::setTabOrder(u.Text3, u.Text4);
    QWidget::setTabOrder(u.Text4, u.Text5);
    QWidget::setTabOrder(u.Text5, u.Text6);
    QWidget::setTabOrder(u.Text6, u.Text7);
    QWidget::setTabOrder(u.Text7, u.Text8);
    QWidget::setTabOrder(u.Text8, u.SSCommand1);

    // Each control's key presses go to its own handler with the key code by reference, so the
    // handler can change or clear the code.
    auto* keys = new masterdata::EnterKeys(window);
    keys->route(u.Combo1, [this](int& k) { Combo1_KeyPress(k); });
    keys->route(u.Text1, [this](int& k) { Text1_KeyPress(k); });
    keys->route(u.Text2, [this](int& k) { Text2_KeyPress(k); });
    keys->route(u.Text3, [this](int& k) { Text3_KeyPress(k); });
    keys->route(u.Text4, [this](int& k) { Text4_KeyPress(k); });
    keys->route(u.Text5, [this](int& k) { Text5_KeyPress(k); });
    keys->route(u.Text6, [this](int& k) { Text6_KeyPress(k); });
    keys->route(u.Text7, [this](int& k) { Text7_KeyPress(k); });
    keys->route(u.Text8, [this](int& k) { Text8_KeyPress(k); });

    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
}

// Stored values replace what the boxes show; an empty one leaves its box alone.
void torzs_program::Form_Activate()
{
    // Runs before the Module1 values below are read, at every activation.
    Module1::LoadSettings(QString());
    torzs_programUi& u = ui();
    const std::pair<QLineEdit*, const QString*> pairs[] = {
        {u.Text1, &Module1::SwId},          {u.Text2, &Module1::SwName},     {u.Text3, &Module1::SwMainVersion},
        {u.Text4, &Module1::SwDevName},     {u.Text5, &Module1::SwDevEmail}, {u.Text6, &Module1::SwDevCountry},
        {u.Text7, &Module1::SwDevTaxNumber}};
    // Whole, also when longer than the box lets one type: the save writes back what is shown.
    for (const auto& [box, value] : pairs)
        if (!value->isEmpty())
            platform::setWholeText(box, *value);
    // A stored ONLINE_SERVICE selects that item. Any other non-empty value, even an unknown one,
    // shows as LOCAL_SOFTWARE, and the save then writes LOCAL_SOFTWARE.
    if (!Module1::SwOperation.isEmpty()) {
        // Only the two operation types of the interface are ever shown.
        const QString shown = Module1::SwOperation == onlineService() ? onlineService() : localSoftware();
        u.Combo1->setCurrentIndex(u.Combo1->findText(shown));
    }
    // Unlike the other boxes, the password box is always set, even when the decoded value is
    // empty. It is decoded here so that the save can encode it again.
    platform::setWholeText(u.Text8, Module1::DecodeStoredPassword(Module1::GetFieldValue(
                                        QStringLiteral("belepo"), QStringLiteral("sw_torzs"), QString())));
}

void torzs_program::SSCommand1_Click()
{
    torzs_programUi& u = ui();
    using masterdata::boxText;
    using masterdata::nonNull;
    // The order must match the column lists of both the INSERT and the UPDATE below. For example,
    // the combo's text binds to mukodes and the encoded password binds to belepo.
    const QVariantList values = {
        boxText(u.Text1), boxText(u.Text2), nonNull(u.Combo1->currentText()),
        boxText(u.Text3), boxText(u.Text4), boxText(u.Text5),
        boxText(u.Text6), boxText(u.Text7), nonNull(Module1::EncodeStoredPassword(boxText(u.Text8)))};
    {
        // The connection lives only for this block, so it goes out of scope before Unload runs.
        platform::DbConnection db(Module1::DbPath);
        // An empty table gets its first row; otherwise one existing row is overwritten. This
        // window therefore never adds a second row.
        if (Module1::CountRecords(QStringLiteral("sw_torzs"), QString()) == 0) {
            db.exec(QStringLiteral("INSERT INTO sw_torzs (\"azonositó\", neve, mukodes, fo_ver, f_neve, f_email, "
                                   "orszag, f_adoszam, belepo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    values);
        } else {
            // The first row is the one every reader takes.
            QVariantList binds = values;
            // The extra slot binds the WHERE rowid. It stays Null unless the SELECT below returns
            // a row.
            binds << QVariant();
            {
                // Its own block ends the SELECT before the UPDATE runs on the same connection.
                QSqlQuery first = db.exec(QStringLiteral("SELECT rowid FROM sw_torzs"));
                if (first.next())
                    binds.last() = first.value(0);
            }
            db.exec(QStringLiteral("UPDATE sw_torzs SET \"azonositó\" = ?, neve = ?, mukodes = ?, fo_ver = ?, "
                                   "f_neve = ?, f_email = ?, orszag = ?, f_adoszam = ?, belepo = ? WHERE rowid = ?"),
                    binds);
        }
    }
    Unload();
}

// All nine handlers are identical, so a change to how Enter is handled belongs in enterToTab, not
// in them.
void torzs_program::Combo1_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text1_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text2_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text3_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text4_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text5_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text6_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text7_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
void torzs_program::Text8_KeyPress(int& keyAscii)
{
    masterdata::enterToTab(widget(), keyAscii);
}
