#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

// A window of the program. The Form object lives for the whole run; its
// top-level widget and controls exist only while it is loaded. The first touch
// (Load, Show, ui(), Enabled ...) loads it and runs Form_Load; Unload runs
// Form_Unload, then drops the widget and its controls, while the form's own
// member variables survive for the next load.
class Form : public QObject {
    Q_OBJECT
public:
    Form();
    ~Form() override;

    bool IsLoaded() const { return !m_window.isNull(); }
    // Loads the window when it is not loaded (runs Form_Load).
    void Load();
    QWidget* widget();

    // Shows the window. Modeless returns at once; modal returns when the
    // window is unloaded or hidden. Both run Form_Activate before returning
    // when the form was not the active form already.
    void Show(bool modal = false);
    void Hide();
    // Runs Form_Unload; unless it cancels, the window and its controls go.
    // Returns false when Form_Unload cancelled.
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
    // Makes this the active form; runs Form_Activate when it was not already.
    void activate();
    // Whether window-system activation events activate forms (on by default).
    static void setFollowWindowSystemActivation(bool follow);

signals:
    // Emitted when the window is hidden or unloaded (ends a modal Show).
    void closedOrHidden();

protected:
    // Builds the controls on the new top-level window.
    virtual void createControls(QWidget* window) = 0;
    // Forgets the controls; the widgets themselves are deleted with the window.
    virtual void destroyControls() = 0;
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Unload(int& cancel) { (void)cancel; }

private:
    friend class FormWindow;
    void closeRequested(bool& accept);
    void afterLeaving();

    QPointer<QWidget> m_window;
    bool m_inUnload = false;
};

// A form whose controls live in a struct U: ui() loads the window when needed.
template <class U>
class FormWithUi : public Form {
public:
    U& ui()
    {
        Load();
        return *m_ui;
    }

protected:
    void destroyControls() override { m_ui.reset(); }
    std::unique_ptr<U> m_ui;
};

// Registers a way to destroy one window instance (see formInstance).
void registerFormInstance(std::function<void()> destroy);

// The one instance of a window class, created on first use.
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
// program means "visible": the control's own setting, whatever its window's.
void setShown(QWidget* w, bool shown);
bool isShown(const QWidget* w);

} // namespace platform
