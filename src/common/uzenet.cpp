#include "common/uzenet.h"

#include "common/module1.h"
#include "platform/services.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

::uzenet& Module1::uzenet() { return platform::formInstance<::uzenet>(); }

void uzenet::createControls(QWidget* window)
{
    m_ui = std::make_unique<uzenetUi>();
    // A title bar without buttons: the window goes away by itself.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    window->resize(360, 120);
    auto* layout = new QVBoxLayout(window);
    m_ui->Frame1 = new QGroupBox(window);
    layout->addWidget(m_ui->Frame1);
    auto* frameLayout = new QVBoxLayout(m_ui->Frame1);
    m_ui->Label1 = new QLabel(m_ui->Frame1);
    m_ui->Label1->setAlignment(Qt::AlignCenter);
    m_ui->Label1->setWordWrap(true);
    frameLayout->addWidget(m_ui->Label1);
}

void uzenet::Form_Activate()
{
    ui().Label1->setText(Module1::MessageText);
    // Painted now: nothing else of the program runs until the wait is over.
    ui().Label1->repaint();
    Refresh();
    for (int i = 0; i < 3; ++i)
        platform::services().sleep(1000);
    Unload();
}

void Module1::ShowMessage(const QString& text)
{
    MessageText = text;
    uzenet().Show(true);
    uzenet().Unload();
}
