#include "platform/form.h"

#include "platform/boundary.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>

#include <vector>

namespace platform {

namespace {

Form* g_active = nullptr;
QList<Form*> g_history; // most recently activated last
bool g_followWindowSystem = true;
std::vector<std::function<void()>> g_instances;

} // namespace

// The top-level widget of a form: routes the close box and activation events.
class FormWindow final : public QWidget {
public:
    explicit FormWindow(Form* form) : m_form(form) { setAttribute(Qt::WA_DeleteOnClose, false); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        bool accept = true;
        guarded([&] { m_form->closeRequested(accept); });
        // The form has already dropped this widget when it accepted.
        event->setAccepted(false);
        (void)accept;
    }

    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate && g_followWindowSystem && isEnabled()) {
            Form* form = m_form;
            guarded([form] { form->activate(); });
        }
        return QWidget::event(e);
    }

private:
    Form* m_form;
};

Form::Form() = default;

Form::~Form()
{
    if (g_active == this)
        g_active = nullptr;
    g_history.removeAll(this);
    delete m_window.data();
}

void Form::Load()
{
    if (IsLoaded())
        return;
    auto* window = new FormWindow(this);
    window->setObjectName(metaObject()->className());
    m_window = window;
    createControls(window);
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
    QWidget* w = m_window.data();
    if (modal)
        w->setWindowModality(Qt::ApplicationModal);
    w->show();
    w->raise();
    activate();
    if (!modal)
        return;
    if (IsLoaded() && m_window->isVisible() && !hasPendingEnd()) {
        QEventLoop loop;
        connect(this, &Form::closedOrHidden, &loop, [&loop] { loop.exit(0); });
        ModalLoopRegistry::push(&loop);
        loop.exec();
        ModalLoopRegistry::pop(&loop);
    }
    if (IsLoaded())
        m_window->setWindowModality(Qt::NonModal);
    rethrowPendingEnd();
}

void Form::Hide()
{
    if (!IsLoaded())
        return;
    m_window->hide();
    afterLeaving();
    emit closedOrHidden();
}

bool Form::Unload()
{
    if (!IsLoaded() || m_inUnload)
        return true;
    m_inUnload = true;
    int cancel = 0;
    try {
        Form_Unload(cancel);
    } catch (...) {
        m_inUnload = false;
        throw;
    }
    m_inUnload = false;
    if (cancel != 0 || !IsLoaded())
        return cancel == 0;
    QWidget* w = m_window.data();
    m_window.clear();
    destroyControls();
    w->hide();
    // Deleted later: the unload may come from a handler of one of its own controls.
    w->deleteLater();
    g_history.removeAll(this);
    afterLeaving();
    emit closedOrHidden();
    return true;
}

void Form::closeRequested(bool& accept) { accept = Unload(); }

// When the active form goes, the window shown most recently before it and
// still usable becomes active, the way the window system hands activation back.
void Form::afterLeaving()
{
    if (g_active != this)
        return;
    g_active = nullptr;
    for (auto it = g_history.crbegin(); it != g_history.crend(); ++it) {
        Form* f = *it;
        if (f != this && f->IsLoaded() && f->m_window->isVisible() && f->m_window->isEnabled()) {
            f->activate();
            return;
        }
    }
}

bool Form::Enabled() { return widget()->isEnabled(); }

void Form::setEnabled(bool enabled) { widget()->setEnabled(enabled); }

bool Form::Visible() const { return IsLoaded() && m_window->isVisible(); }

void Form::Refresh()
{
    if (IsLoaded())
        m_window->repaint();
}

QString Form::Caption() { return widget()->windowTitle(); }

void Form::setCaption(const QString& caption) { widget()->setWindowTitle(caption); }

Form* Form::activeForm() { return g_active; }

void Form::activate()
{
    if (g_active == this)
        return;
    g_active = this;
    g_history.removeAll(this);
    g_history.push_back(this);
    Form_Activate();
}

void Form::setFollowWindowSystemActivation(bool follow) { g_followWindowSystem = follow; }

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

void setShown(QWidget* w, bool shown) { w->setVisible(shown); }

bool isShown(const QWidget* w)
{
    if (w->isWindow())
        return w->isVisible();
    // Explicitly hidden or not, regardless of whether its window is shown yet.
    return !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden));
}

} // namespace platform
