#include "common/uzenet.h"

#include "common/module1.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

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
    // A window just shown is drawn only once the window system has put it on
    // the screen, which it reports through events; the wait below handles
    // none, so let those through first (user input stays queued).
    const QPointer<QWidget> window = widget();
    const QDeadlineTimer deadline(2000);
    while (window && window->isVisible() && window->windowHandle() && !window->windowHandle()->isExposed() &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (!IsLoaded())
        return;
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
    // Over the window it belongs to, not where the window manager puts new windows.
    platform::Form* owner = platform::Form::activeForm();
    if (owner && owner != &uzenet() && owner->Visible()) {
        QWidget* wait = uzenet().widget();
        wait->layout()->activate(); // its least size, which it takes when shown
        QRect shown(QPoint(), wait->size().expandedTo(wait->minimumSize()));
        shown.moveCenter(owner->widget()->frameGeometry().center());
        wait->move(shown.topLeft());
    }
    uzenet().Show(true);
    uzenet().Unload();
}
