#pragma once

#include "platform/errors.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

// A window of the program. The Form object lives for the whole run; its
// top-level widget and controls exist only while it is loaded. The first touch
// (Load, Show, ui(), widget(), Enabled, Caption ...) loads it and runs Form_Load;
// Unload runs Form_Unload, then drops the widget and its controls, while the
// form's own member variables survive for the next load.
//
// Reading IsLoaded(), Visible() or activeForm(), and calling Hide(), Refresh()
// or Unload(), never loads a window.
//
// When the last shown window is unloaded the program's main event loop is left,
// whatever windows are loaded hidden: a program without a window to close ends.
//
// The window system's close request (the close box, Alt+F4) is refused while
// the window is disabled, and always for a window made without a close box
// (its flags customised without Qt::WindowCloseButtonHint); the program's own
// Unload is not affected.
//
// Enter and the keypad's Enter press the push button that has the focus in a
// form's window, as Space does; a box's own Enter handling is left as it is.
//
// A window opened from another keeps its opener unusable while it is shown
// and makes it usable again when it closes; openerUse() says when it takes it.
// A window made usable again gives the focus back to the control that had it
// (the grid a details window was opened from), whoever disabled it.

// When a window opened from another takes its opener's use and gives it back.
enum class OpenerUse {
    // Taken where the window itself says (takeOpener), given back when it closes.
    GivenBackOnClose,
    // Taken as the window loads, given back when it closes.
    TakenFromLoad,
    // Given back when the program unloads the window, not by its close box.
    GivenBackOnExitOnly,
};

class Form : public QObject {
    Q_OBJECT
public:
    Form();
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    bool IsLoaded() const { return !m_window.isNull(); }
    // Loads the window when it is not loaded (runs Form_Load).
    void Load();
    // The top-level widget; loads the window.
    QWidget* widget();

    // Shows the window and brings it forward. Runs Form_Activate before
    // returning when the form was not the active form already. Modeless
    // returns at once; modal returns when the window is unloaded or hidden
    // (or the program ends, which is then thrown on from here).
    void Show(bool modal = false);
    // Hides the window; a modal Show of it returns.
    void Hide();
    // Runs Form_Unload; unless it cancels, the window and its controls go.
    // Returns false when Form_Unload cancelled. Nothing happens when the
    // window is not loaded, or while its Form_Unload is running already.
    bool Unload();

    bool Enabled();
    void setEnabled(bool enabled);
    // The window is shown (not merely loaded).
    bool Visible() const;
    // Repaints the window at once.
    void Refresh();
    QString Caption();
    void setCaption(const QString& caption);

    // The active form of the program; message boxes never count.
    static Form* activeForm();
    // Makes this loaded form the active form, as a click on its window does;
    // runs Form_Activate when it was not the active form already.
    void activate();
    // Whether the window system's activation events activate forms (on by default).
    static void setFollowWindowSystemActivation(bool follow);

    // The window this one is opened from; neither is loaded by this.
    void setOpener(Form& opener);

signals:
    // Emitted when the window is hidden or unloaded (ends a modal Show).
    void closedOrHidden();

protected:
    // Builds the controls on the new top-level window (caption, flags, size too).
    virtual void createControls(QWidget* window) = 0;
    // Forgets the controls; the widgets themselves are deleted with the window.
    virtual void destroyControls() = 0;
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    // Setting cancel to a non-zero value keeps the window loaded.
    virtual void Form_Unload(int& cancel) { (void)cancel; }
    virtual OpenerUse openerUse() const { return OpenerUse::GivenBackOnClose; }
    // Makes the opener unusable, loading it when it is not loaded.
    void takeOpener();

private:
    friend class FormWindow;
    void closeRequested();
    void leaveActive();
    void detachWindow(QWidget* window);

    QPointer<QWidget> m_window;
    QPointer<Form> m_opener;
    bool m_inUnload = false;
    bool m_closedByBox = false;
};

// A form whose controls live in a struct U: ui() loads the window when needed.
// createControls() fills m_ui.
template <class U>
class FormWithUi : public Form {
public:
    U& ui()
    {
        Load();
        if (!m_ui) // Form_Load unloaded the window again
            throw AppError(364, QStringLiteral("Object was unloaded"));
        return *m_ui;
    }

protected:
    void destroyControls() override { m_ui.reset(); }
    std::unique_ptr<U> m_ui;
};

// Registers a way to destroy one window instance (see formInstance).
void registerFormInstance(std::function<void()> destroy);

// The one instance of a window class, created on first use (not loaded by this).
template <class F>
F& formInstance()
{
    static F* instance = nullptr;
    if (!instance) {
        instance = new F();
        registerFormInstance([] {
            delete instance;
            instance = nullptr;
        });
    }
    return *instance;
}

// Destroys every window instance (tests, between cases); the next touch makes new ones.
void destroyAllForms();

// Sets whether a control is shown, and reads that flag back the way the
// program means "visible": the control's own setting, whatever its window's
// (a control of a window that is loaded but not shown reads as shown unless
// it was hidden itself).
void setShown(QWidget* w, bool shown);
bool isShown(const QWidget* w);

// Draws at once what the windows have waiting to be drawn: a handler that runs
// long without the event loop shows what it changed before it waits.
void drawWaitingPaints();

} // namespace platform
