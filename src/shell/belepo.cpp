/*
 * Shows a fixed-size password dialog that disables the main window while it is up. The typed text
 * is compared with the sw_torzs "belepo" field after DecodeStoredPassword; on a match the dialog
 * unloads and the main window is enabled again. Enter in the field reaches the same check through
 * the event filter. "Kilépés" deletes mappa1/FIND.txt and ends the program.
 */
#include "shell/belepo.h"

#include "common/encoding.h"
#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/fileops.h"
#include "platform/panel.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "shell/fo00.h"

#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

::belepo& Module1::belepo() { return platform::formInstance<::belepo>(); }

void belepo::createControls(QWidget* window)
{
    m_ui = std::make_unique<belepoUi>();
    belepoUi& u = *m_ui;
    // Left only through its two buttons: no close, minimise or maximise box.
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    auto* grid = new QGridLayout(window);
    u.SSPanel1 = platform::makePanel(window, QStringLiteral("BELÉPÉS PELVOR1 RENDSZERBE"));
    grid->addWidget(u.SSPanel1, 0, 0, 1, 2);
    u.Label1 = new QLabel(QStringLiteral("Jelszó:"), window);
    grid->addWidget(u.Label1, 1, 0);
    u.Text1 = new QLineEdit(window);
    u.Text1->setObjectName(QStringLiteral("Text1"));
    u.Text1->setMaxLength(12);
    u.Text1->setEchoMode(QLineEdit::Password);
    // The form watches its own field so that eventFilter can turn Return and Enter into
    // Text1_KeyPress.
    u.Text1->installEventFilter(this);
    grid->addWidget(u.Text1, 1, 1);
    u.SSCommand1 = new QPushButton(QStringLiteral("Belépés"), window);
    u.SSCommand1->setToolTip(QStringLiteral("Belépés a rendszerbe"));
    // Without auto-default, Enter in the field does not also click a button; only the event filter
    // acts on it.
    u.SSCommand1->setAutoDefault(false);
    grid->addWidget(u.SSCommand1, 2, 0);
    u.SSCommand2 = new QPushButton(QStringLiteral("Kilépés"), window);
    u.SSCommand2->setToolTip(QStringLiteral("Kilépés"));
    u.SSCommand2->setAutoDefault(false);
    grid->addWidget(u.SSCommand2, 2, 1);
    // Its size is its contents' size: nothing to stretch, nothing to maximise,
    // whether or not the window manager shows a maximise box.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
    connect(u.SSCommand2, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand2_Click(); }); });
}

bool belepo::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the password field are taken here; every other event goes to the base
    // filter.
    if (m_ui && watched == m_ui->Text1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // 13 is the code Text1_KeyPress acts on. It sets the code to 0 when it consumes the
            // key, and then returning true keeps the press from the field.
            int keyAscii = 13;
            platform::guarded([&] { Text1_KeyPress(keyAscii); });
            return keyAscii == 0;
        }
    }
    return platform::FormWithUi<belepoUi>::eventFilter(watched, event);
}

// The main window stays disabled until a correct password enables it again in SSCommand1_Click.
void belepo::Form_Load() { Module1::fo00().setEnabled(false); }

void belepo::SSCommand1_Click()
{
    auto& sys = platform::services();
    const QString stored = Module1::GetFieldValue(QStringLiteral("belepo"), QStringLiteral("sw_torzs"), QString());
    const QString code = Module1::DecodeStoredPassword(stored);
    // Exact, case-sensitive comparison. On a mismatch the dialog stays open and the main window
    // stays disabled.
    if (ui().Text1->text() != code) {
        sys.beep();
        sys.msgBox(QStringLiteral("Hibás jelszó!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    Unload();
    Module1::fo00().setEnabled(true);
}

void belepo::Text1_KeyPress(int& keyAscii)
{
    if (keyAscii != 13)
        return;
    try {
        SSCommand1_Click();
    } catch (const std::exception&) {
        // Enter ignores whatever "Belépés" raised; the button reports it.
    }
    // Set even when the check failed or threw, so every Enter press is consumed.
    keyAscii = 0;
}

void belepo::SSCommand2_Click()
{
    platform::removeFileQuietly(platform::rootFile(QStringLiteral("mappa1/FIND.txt")));
    platform::services().endProgram(0);
}
