#include "shell/keszult.h"

#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/panel.h"
#include "platform/titlebar.h"
#include "shell/fo00.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

::keszult& Module1::keszult() { return platform::formInstance<::keszult>(); }

void keszult::createControls(QWidget* window)
{
    m_ui = std::make_unique<keszultUi>();
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    auto* layout = new QVBoxLayout(window);
    m_ui->SSPanel1 = platform::makePanel(window, QStringLiteral("KÉSZÜLT"));
    layout->addWidget(m_ui->SSPanel1);
    m_ui->Label2 = new QLabel(QStringLiteral("2020-2021"), window);
    m_ui->Label2->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_ui->Label2);
    m_ui->SSCommand1 = new QPushButton(QStringLiteral("Kilépés"), window);
    layout->addWidget(m_ui->SSCommand1);
    connect(m_ui->SSCommand1, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { SSCommand1_Click(); }); });
    // Its contents alone would make it narrower than its own caption.
    const QSize contents = layout->sizeHint();
    // Fixed: enlarged it would only stretch the panel and the button.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    window->setFixedSize(qMax(contents.width(), platform::titleBarWidth(window)), contents.height());
}

void keszult::Form_Activate() { Module1::fo00().setEnabled(false); }

void keszult::SSCommand1_Click()
{
    Module1::fo00().setEnabled(true);
    Unload();
}

// However the window is closed, the main window becomes usable again.
void keszult::Form_Unload(int& cancel)
{
    (void)cancel;
    Module1::fo00().setEnabled(true);
}
