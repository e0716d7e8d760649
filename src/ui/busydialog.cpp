// SPDX-License-Identifier: MIT
#include "busydialog.h"

#include "displayplatform.h"
#include "waiting.h"
#include "windowhelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QSpacerItem>

#include <array>

namespace {
constexpr int kFrameCount = 90;
int s_frameIntervalMs = 30;
// One animation for every busy dialog of the process, so a new dialog picks
// up where the last one stopped instead of jumping back to the first frame.
int s_frameCounter = 1;
int s_framesDecoded = 0;
// The dialogs whose steps are counted from their clocks.
QSet<BusyDialog *> s_hiddenDialogs;

QString framePath(int n)
{
    return n > 9 ? QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(n)
                 : QStringLiteral(":/icon/Spinner/Spinner0%1.png").arg(n);
}

// Each frame is decoded from the bundle the first time it is drawn and kept
// for the life of the process, in the size for the pixel ratio of the screen
// it is first drawn on; a frame that cannot be loaded stays empty and is not
// tried again.
const QPixmap &cachedFrame(int n, qreal devicePixelRatio)
{
    struct Frame
    {
        QPixmap pixmap;
        bool decoded = false;
    };
    static std::array<Frame, kFrameCount> frames;
    Frame &frame = frames[std::size_t(n - 1)];
    if (!frame.decoded) {
        frame.pixmap = publisherFunc::bundlePixmap(framePath(n), devicePixelRatio);
        frame.decoded = true;
        ++s_framesDecoded;
    }
    return frame.pixmap;
}

// One step: after frame 90 the counter goes to 1 and on, so later passes run
// 2 to 90.
void advanceCounter()
{
    if (s_frameCounter == kFrameCount)
        s_frameCounter = 1;
    ++s_frameCounter;
}

void advanceCounter(qint64 steps)
{
    // Once past the first frame the counter runs through a cycle of 89.
    while (steps > 0 && s_frameCounter == 1) {
        advanceCounter();
        --steps;
    }
    for (steps %= kFrameCount - 1; steps > 0; --steps)
        advanceCounter();
}
} // namespace

BusyDialog::BusyDialog(QIcon icon, QWidget *parent)
    : CorvelDialog(parent)
{
    // The dialog only reports progress: it never takes the keyboard focus
    // from the application that is starting, not even when it is shown. The
    // refusal is an X window manager hint; on Wayland focus is the
    // compositor's to give.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (DisplayPlatform::isX11())
        setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setIcon(icon);
    initUI();
    addSpacing(30);
    addContent(&m_content);
    setCloseButtonVisible(false);
    m_spinnerTimer.setInterval(s_frameIntervalMs);
    connect(
        &m_spinnerTimer, &QTimer::timeout, &m_spinnerTimer, [this] { stepFrame(); },
        Qt::DirectConnection);
    // Not shown yet: the steps are counted from the clock.
    m_hiddenClock.start();
    s_hiddenDialogs.insert(this);
}

// The members go first in reverse order, each leaving its parent, so the base
// dialog never deletes a member that it does not own.
BusyDialog::~BusyDialog()
{
    if (s_hiddenDialogs.remove(this))
        countHiddenSteps();
}

void BusyDialog::initUI()
{
    auto *grid = new QGridLayout(&m_content);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_spinnerLabel.setParent(&m_content);
    m_spinnerLabel.setObjectName(QStringLiteral("spinnerLabel"));
    row->addWidget(&m_spinnerLabel, 0, {});
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(row, 1, 0, 1, 1, {});
}

int BusyDialog::frameCounter()
{
    for (BusyDialog *dialog : qAsConst(s_hiddenDialogs))
        dialog->countHiddenSteps();
    return s_frameCounter;
}

int BusyDialog::framesDecoded()
{
    return s_framesDecoded;
}

int BusyDialog::frameIntervalMs()
{
    return s_frameIntervalMs;
}

void BusyDialog::setFrameIntervalMs(int milliseconds)
{
    s_frameIntervalMs = qMax(1, milliseconds);
}

void BusyDialog::setVisible(bool visible)
{
    if (visible && m_firstWidth < 0)
        m_firstWidth = width();
    CorvelDialog::setVisible(visible);
}

void BusyDialog::showStatus(const QString &status)
{
    publisherFunc::pause(20);
    setTitle(status);
    setFixedSize((m_firstWidth < 0 ? width() : m_firstWidth) + 50, height());
    show();
}

void BusyDialog::showEvent(QShowEvent *event)
{
    CorvelDialog::showEvent(event);
    if (s_hiddenDialogs.remove(this))
        countHiddenSteps();
    if (!m_spinnerTimer.isActive())
        m_spinnerTimer.start();
}

void BusyDialog::hideEvent(QHideEvent *event)
{
    CorvelDialog::hideEvent(event);
    // Nobody sees the frames of a hidden dialog: they are neither decoded nor
    // drawn, only counted.
    m_spinnerTimer.stop();
    m_hiddenClock.start();
    m_hiddenStepsCounted = 0;
    s_hiddenDialogs.insert(this);
}

void BusyDialog::countHiddenSteps()
{
    const qint64 steps = m_hiddenClock.elapsed() / m_spinnerTimer.interval();
    advanceCounter(steps - m_hiddenStepsCounted);
    m_hiddenStepsCounted = steps;
}

void BusyDialog::stepFrame()
{
    const QPixmap &frame = cachedFrame(s_frameCounter, devicePixelRatioF());
    // Every frame has the size of the first: a label of fixed size lets the
    // dialog skip laying itself out again on every step.
    if (!frame.isNull() && m_spinnerLabel.minimumSize() != m_spinnerLabel.maximumSize())
        m_spinnerLabel.setFixedSize(frame.size());
    m_spinnerLabel.setPixmap(frame);
    advanceCounter();
}
