#include "platform/form.h"

#include "platform/boundary.h"
#include "platform/timer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace platform {

namespace {

Form* g_active = nullptr;
QList<Form*> g_history; // most recently activated last
QList<Form*> g_forms;   // every form object alive
bool g_followWindowSystem = true;
std::vector<std::function<void()>> g_instances;

bool anyFormShown()
{
    for (const Form* f : g_forms)
        if (f->Visible())
            return true;
    return false;
}

// Leaves the main event loop once no window is shown, whatever windows are
// loaded hidden. Waits while a box is open, so that a handler that unloads the
// last window still runs to its end, its boxes included.
void quitWhenNoFormShown()
{
    if (anyFormShown())
        return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, qApp, &quitWhenNoFormShown);
        return;
    }
    QCoreApplication::quit(); // nothing happens before the main loop runs
}

// An error of a handler run on the window system's behalf is reported where it
// happens; the end of the program still unwinds to whoever started the loop.
void runAsWindowSystem(Form* form, void (Form::*what)())
{
    try {
        (form->*what)();
    } catch (const ProgramEnded&) {
        throw;
    } catch (const std::exception& e) {
        reportError(describe(e));
    } catch (...) {
        reportError(QStringLiteral("Ismeretlen hiba"));
    }
}

// Keeps a modal loop known to the boundary for exactly as long as it runs.
class ModalLoopScope {
public:
    explicit ModalLoopScope(QEventLoop* loop) : m_loop(loop) { ModalLoopRegistry::push(loop); }
    ~ModalLoopScope() { ModalLoopRegistry::pop(m_loop); }
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;

private:
    QEventLoop* m_loop;
};

// A window may be made without a close box; the window manager can still ask it to close.
bool hasCloseBox(const QWidget* window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
}

} // namespace

// The top-level widget of a form: routes the close box and activation events
// to its form for as long as it is that form's window.
class FormWindow final : public QWidget {
public:
    explicit FormWindow(Form* form) : m_form(form)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && now != this && now->window() == this)
                m_lastFocus = now;
        });
    }

protected:
    // A window made unusable (while a window opened from it is shown) loses
    // the focus of its controls; usable again, it gives the focus back to the
    // control that had it, which takes it once the window is active, rather
    // than to the first control of the window.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::EnabledChange || !isEnabled() || focusWidget())
            return;
        QWidget* control = m_lastFocus.data();
        if (control && control->window() == this && control->isEnabled() && !control->isHidden() &&
            control->focusPolicy() != Qt::NoFocus)
            control->setFocus(Qt::OtherFocusReason);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // Either the form dropped this window already, or Form_Unload kept it.
        event->ignore();
        // A disabled window waits for the window that disabled it to give it
        // back; one without a close box is left only through its own buttons.
        if (!isCurrent() || !isEnabled() || !hasCloseBox(this))
            return;
        Form* form = m_form;
        guarded([form] { form->closeRequested(); });
    }

    bool event(QEvent* e) override
    {
        // The window system reports activations late and sometimes for a window
        // that has lost it again by then (a window shown and another shown right
        // after it); only the one still active once the reports are in counts.
        if (e->type() == QEvent::WindowActivate && g_followWindowSystem)
            QMetaObject::invokeMethod(this, [this] { windowSystemActivated(); }, Qt::QueuedConnection);
        return QWidget::event(e);
    }

private:
    bool isCurrent() const { return m_form && m_form->m_window == this; }

    void windowSystemActivated()
    {
        if (!g_followWindowSystem || !isCurrent() || !isVisible() || !isEnabled())
            return;
        if (QApplication::activeWindow() != this)
            return;
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
            return;
        Form* form = m_form;
        guarded([form] { form->activate(); });
    }

    QPointer<Form> m_form;
    QPointer<QWidget> m_lastFocus; // the control of this window that had the focus last
};

namespace {

// Enter and the keypad's Enter press the focused push button of a form's
// window; Qt's own buttons take them only as a dialog's default button.
// Installed on the application, so that every button of every form has it.
class EnterPressesButton final : public QObject {
public:
    using QObject::QObject;

    static void install()
    {
        static QPointer<EnterPressesButton> installed;
        if (!installed && qApp) {
            installed = new EnterPressesButton(qApp);
            qApp->installEventFilter(installed);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !dynamic_cast<FormWindow*>(button->window()) || !button->isEnabled() || !button->isVisible())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        button->click();
        return true;
    }
};

} // namespace

Form::Form() { g_forms.push_back(this); }

Form::~Form()
{
    if (g_active == this)
        g_active = nullptr;
    g_history.removeAll(this);
    g_forms.removeAll(this);
    if (QWidget* w = m_window.data()) {
        m_window.clear();
        // The derived form is gone already: its controls must not reach it while they die.
        detachWindow(w);
        delete w;
    }
}

void Form::Load()
{
    if (IsLoaded())
        return;
    // The program ends when its last window is unloaded, not when a box closes.
    QApplication::setQuitOnLastWindowClosed(false);
    EnterPressesButton::install();
    auto* window = new FormWindow(this);
    window->setObjectName(QString::fromLatin1(metaObject()->className()));
    m_window = window;
    createControls(window);
    if (openerUse() == OpenerUse::TakenFromLoad)
        takeOpener();
    Form_Load();
}

QWidget* Form::widget()
{
    Load();
    return m_window.data();
}

void Form::Show(bool modal)
{
    Load();
    if (!IsLoaded())
        return; // Form_Load unloaded it again
    QWidget* w = m_window.data();
    if (modal && w->windowModality() != Qt::ApplicationModal) {
        // The modality of a window takes effect when it is shown.
        if (w->isVisible())
            w->hide();
        w->setWindowModality(Qt::ApplicationModal);
    }
    w->show();
    w->raise();
    w->activateWindow();
    activate();
    if (!modal)
        return;
    if (IsLoaded() && m_window->isVisible() && !hasPendingEnd()) {
        QEventLoop loop;
        connect(this, &Form::closedOrHidden, &loop, [&loop] { loop.exit(0); });
        ModalLoopScope scope(&loop);
        loop.exec();
    }
    if (IsLoaded() && !m_window->isVisible())
        m_window->setWindowModality(Qt::NonModal);
    rethrowPendingEnd();
}

void Form::Hide()
{
    if (!IsLoaded())
        return;
    m_window->hide();
    emit closedOrHidden();
    leaveActive();
}

bool Form::Unload()
{
    if (!IsLoaded() || m_inUnload)
        return true;
    int cancel = 0;
    m_inUnload = true;
    try {
        Form_Unload(cancel);
    } catch (...) {
        m_inUnload = false;
        throw;
    }
    m_inUnload = false;
    if (cancel != 0)
        return false;
    // An opener that is not loaded stays so.
    if (m_opener && m_opener->IsLoaded() && !(m_closedByBox && openerUse() == OpenerUse::GivenBackOnExitOnly))
        m_opener->setEnabled(true);
    if (!IsLoaded())
        return true;
    QWidget* w = m_window.data();
    m_window.clear();
    detachWindow(w);
    destroyControls();
    w->hide();
    // Deleted later: the unload may come from a handler of one of its own controls.
    w->deleteLater();
    g_history.removeAll(this);
    emit closedOrHidden();
    leaveActive();
    if (!anyFormShown())
        QTimer::singleShot(0, qApp, &quitWhenNoFormShown);
    return true;
}

// A window that is going: none of its controls runs a handler of this form any
// more, and none of its timers ticks, even before the widgets are deleted.
void Form::detachWindow(QWidget* window)
{
    for (Timer* t : window->findChildren<Timer*>())
        t->setEnabled(false);
    for (QObject* o : window->findChildren<QObject*>())
        QObject::disconnect(o, nullptr, this, nullptr);
    QObject::disconnect(window, nullptr, this, nullptr);
}

void Form::closeRequested()
{
    m_closedByBox = true;
    try {
        Unload();
    } catch (...) {
        m_closedByBox = false;
        throw;
    }
    m_closedByBox = false;
}

// When the active form goes, the form activated most recently before it that
// is still shown and usable becomes active, the way the window system hands
// activation back to the window below.
void Form::leaveActive()
{
    if (g_active != this)
        return;
    g_active = nullptr;
    for (auto it = g_history.crbegin(); it != g_history.crend(); ++it) {
        Form* f = *it;
        if (f != this && f->IsLoaded() && f->m_window->isVisible() && f->m_window->isEnabled()) {
            f->m_window->activateWindow();
            runAsWindowSystem(f, &Form::activate);
            return;
        }
    }
}

bool Form::Enabled() { return widget()->isEnabled(); }

void Form::setEnabled(bool enabled) { widget()->setEnabled(enabled); }

bool Form::Visible() const { return IsLoaded() && m_window->isVisible(); }

void Form::Refresh()
{
    if (!IsLoaded())
        return;
    // The repaints that showing a control (a grid's scroll bar too) left for
    // the event loop become part of this one instead of waiting behind it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    m_window->repaint();
}

QString Form::Caption() { return widget()->windowTitle(); }

void Form::setCaption(const QString& caption) { widget()->setWindowTitle(caption); }

Form* Form::activeForm() { return g_active; }

void Form::activate()
{
    if (g_active == this || !IsLoaded())
        return;
    g_active = this;
    g_history.removeAll(this);
    g_history.push_back(this);
    Form_Activate();
}

void Form::setFollowWindowSystemActivation(bool follow) { g_followWindowSystem = follow; }

void Form::setOpener(Form& opener) { m_opener = &opener; }

void Form::takeOpener()
{
    if (m_opener)
        m_opener->setEnabled(false);
}

void registerFormInstance(std::function<void()> destroy) { g_instances.push_back(std::move(destroy)); }

void destroyAllForms()
{
    auto instances = std::move(g_instances);
    g_instances.clear();
    for (auto& destroy : instances)
        destroy();
    g_active = nullptr;
    g_history.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void setShown(QWidget* w, bool shown)
{
    w->setVisible(shown);
    if (w->isWindow())
        return;
    // A handler may run long without the event loop (a tick runs whole
    // cycles): the control is drawn at once, shown or gone, not when the loop
    // comes round or the mouse passes over it.
    QWidget* parent = w->parentWidget();
    if (!parent || !parent->isVisible() || !parent->updatesEnabled())
        return;
    if (QLayout* layout = w->window()->layout())
        layout->activate();
    parent->repaint(w->geometry());
    // Showing left a repaint of the control and of each control in it for the
    // event loop, which Qt does not merge: done now, they go, so that a tick
    // showing a step's frame batch after batch leaves none behind.
    if (shown) {
        QCoreApplication::removePostedEvents(w, QEvent::UpdateLater);
        for (QWidget* inner : w->findChildren<QWidget*>())
            QCoreApplication::removePostedEvents(inner, QEvent::UpdateLater);
    }
}

void drawWaitingPaints()
{
    // The repaints that showings left become areas to draw, then each window
    // draws what it has to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

bool isShown(const QWidget* w)
{
    if (w->isWindow())
        return w->isVisible();
    // Explicitly hidden or not, regardless of whether its window is shown yet.
    return !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden));
}

} // namespace platform
