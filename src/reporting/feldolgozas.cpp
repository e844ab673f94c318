#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "shell/fo00.h"
#include "shell/panel.h"

#include <QVBoxLayout>

::feldolgozas& Module1::feldolgozas() { return platform::formInstance<::feldolgozas>(); }

void feldolgozas::createControls(QWidget* window)
{
    m_ui = std::make_unique<feldolgozasUi>();
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    auto* layout = new QVBoxLayout(window);
    m_ui->SSPanel1 = shell::makePanel(window, QStringLiteral("FELDOLGOZÁS"));
    layout->addWidget(m_ui->SSPanel1);
}

void feldolgozas::Form_Activate()
{
    // Loading the main window runs its start-up checks in the automatic mode too.
    Module1::fo00().setEnabled(false);
}
