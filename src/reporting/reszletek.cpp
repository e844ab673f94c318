/*
 * Builds and runs the details window: a text line above a list of answer lines, with a button that
 * switches the list between every line and only the lines of the selected invoice. The details
 * feed is routed to this window and fills both controls through showDetails and addDetailsLine.
 * While the window is loaded the processing window is disabled; closing it by its button or any
 * other way enables it again. The filtering uses likeMatch, where each '*' stands for any run of
 * characters.
 */
#include "reporting/reszletek.h"

#include "common/detailsfeed.h"
#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/panel.h"
#include "reporting/feldolgozas.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

::reszletek& Module1::reszletek()
{
    // The one form instance the platform keeps for this window; detailsView hands out the same
    // object as the feed's view.
    return platform::formInstance<::reszletek>();
}

detailsfeed::DetailsView& detailsfeed::detailsView()
{
    return Module1::reszletek();
}

void reszletek::showDetails(const QString& text)
{
    Show();
    ui().Text1->setText(text);
}

void reszletek::addDetailsLine(const QString& line)
{
    ui().List1->addItem(line);
}

namespace {

// The filter button's caption doubles as its state: it names what the next click will show.
const QString filterOn = QStringLiteral("Csak hiba");
const QString filterOff = QStringLiteral("Minden");

// An invoice written with LF line ends is one entry, taller than any view: the
// list scrolls by pixels, and where a key finds no other entry to move to it
// scrolls the view instead.
class DetailsList final : public QListWidget {
public:
    explicit DetailsList(QWidget* parent) : QListWidget(parent)
    {
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // A line of text a step, for the arrows and the wheel alike.
        verticalScrollBar()->setSingleStep(fontMetrics().lineSpacing());
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Row and scroll position are taken before the list handles the key, so that afterwards it
        // can tell whether the key did anything.
        const int row = currentRow();
        QScrollBar* bar = verticalScrollBar();
        const int value = bar->value();
        QListWidget::keyPressEvent(event);
        // A key that moved the selection or the view, or one held with a modifier, is left as the
        // list handled it. For example, Down on a single entry taller than the view changes
        // neither, so it falls through and scrolls one line.
        if (currentRow() != row || bar->value() != value || event->modifiers() != Qt::NoModifier)
            return;
        struct KeyScroll {
            int key;
            QAbstractSlider::SliderAction action;
        };
        static constexpr KeyScroll scrolls[] = {{Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
                                                {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
                                                {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
                                                {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
                                                {Qt::Key_End, QAbstractSlider::SliderToMaximum},
                                                {Qt::Key_Home, QAbstractSlider::SliderToMinimum}};
        for (const KeyScroll& scroll : scrolls) {
            if (scroll.key == event->key()) {
                bar->triggerAction(scroll.action);
                event->accept();
                return;
            }
        }
    }
};

} // namespace

void reszletek::createControls(QWidget* window)
{
    m_ui = std::make_unique<reszletekUi>();
    reszletekUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    window->resize(760, 560);
    auto* layout = new QVBoxLayout(window);

    u.SSPanel1 = platform::makePanel(window, QStringLiteral("RÉSZLETEK"));
    layout->addWidget(u.SSPanel1);
    u.SSPanel2 = new QLabel(QStringLiteral("Ha több számlára történt egyszerre átadás, akkor csak az indexel lehet "
                                           "elkülöníteni a visszajött üzeneteket. Indexek log fájlban."),
                            window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    layout->addWidget(u.SSPanel2);

    u.Text1 = new QLineEdit(window);
    layout->addWidget(u.Text1);
    u.List1 = new DetailsList(window);
    layout->addWidget(u.List1, 1);

    auto* buttons = new QHBoxLayout();
    u.SSCommand2 = new QPushButton(filterOn, window);
    u.SSCommand2->setToolTip(QStringLiteral("Számlaszámhoz (indexhez) tartozó hiba válasz/Összes válasz"));
    buttons->addWidget(u.SSCommand2);
    buttons->addStretch(1);
    u.SSCommand1 = new QPushButton(QStringLiteral("Bezár"), window);
    buttons->addWidget(u.SSCommand1);
    layout->addLayout(buttons);

    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
    connect(u.SSCommand2, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand2_Click(); }); });
}

void reszletek::Form_Load()
{
    // Disabled until this window closes; SSCommand1_Click and Form_Unload enable it again.
    Module1::feldolgozas().setEnabled(false);
}

void reszletek::Form_Activate()
{
    // The filter button shows only in detail mode 1.
    platform::setShown(m_ui->SSCommand2, Module1::DetailMode == 1);
}

void reszletek::SSCommand1_Click()
{
    Module1::feldolgozas().setEnabled(true);
    Unload();
}

// However the window is closed, the processing window becomes usable again.
void reszletek::Form_Unload(int& cancel)
{
    (void)cancel;
    Module1::feldolgozas().setEnabled(true);
}

void reszletek::SSCommand2_Click()
{
    reszletekUi& u = *m_ui;
    u.List1->clear();
    // Showing only the selected invoice: a block opens at a line holding index> and the selected
    // index and closes after the line holding compressedContentIndicator>, that closing line
    // included; every such block is kept. With SelectedIndex 2 the start pattern is *index>2*. The
    // numbers count only the lines shown, from 1.
    if (u.SSCommand2->text() == filterOn) {
        const QString start = QStringLiteral("*index>") + QString::number(Module1::SelectedIndex) + QLatin1Char('*');
        const QString end = QStringLiteral("*compressedContentIndicator>*");
        bool inBlock = false;
        int n = 1;
        for (const QString& line : detailsfeed::readDetailsLines()) {
            if (likeMatch(line, start))
                inBlock = true;
            if (inBlock) {
                if (likeMatch(line, end))
                    inBlock = false;
                u.List1->addItem(detailsfeed::numberedLine(n++, line));
            }
        }
        u.SSCommand2->setText(filterOff);
    } else {
        // Every line, numbered from 1.
        int n = 1;
        for (const QString& line : detailsfeed::readDetailsLines())
            u.List1->addItem(detailsfeed::numberedLine(n++, line));
        u.SSCommand2->setText(filterOn);
    }
}

bool reszletek::likeMatch(const QString& text, const QString& pattern)
{
    const QStringList parts = pattern.split(QLatin1Char('*'));
    // Without any '*' the pattern must equal the text.
    if (parts.size() == 1)
        return text == pattern;
    // The first part anchors at the start, the last at the end; the middle
    // parts are taken leftmost, which finds a match whenever there is one.
    const QString& first = parts.first();
    const QString& last = parts.last();
    // The prefix and the suffix may not overlap, hence the length test.
    if (text.size() < first.size() + last.size() || !text.startsWith(first) || !text.endsWith(last))
        return false;
    qsizetype pos = first.size();
    const qsizetype limit = text.size() - last.size();
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        // Empty middle parts, from adjacent '*', match nothing and are skipped.
        if (part.isEmpty())
            continue;
        const qsizetype found = text.indexOf(part, pos);
        // A middle part must end before the text kept for the last part begins. Example: *index>3*
        // on <index>3</index> gives the parts "", index>3 and ""; the empty ends pass, index>3 is
        // found at 1 and ends at 8, within the limit 16, so it matches.
        if (found < 0 || found + part.size() > limit)
            return false;
        pos = found + part.size();
    }
    return true;
}
