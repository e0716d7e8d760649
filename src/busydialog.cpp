// SPDX-License-Identifier: MIT
#include "busydialog.h"

#include "windowhelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QSpacerItem>

namespace {
constexpr int kFrameCount = 90;
constexpr int kFrameIntervalMs = 30;
// One animation for every busy dialog of the process, so a new dialog picks
// up where the last one stopped instead of jumping back to the first frame.
int s_frameCounter = 1;
} // namespace

BusyDialog::BusyDialog(QIcon icon, QWidget *parent)
    : CorvelDialog(parent)
{
    // The dialog only reports progress: it never takes the keyboard focus
    // from the application that is starting, not even when it is shown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setIcon(icon);
    initUI();
    addSpacing(30);
    addContent(&m_content);
    setCloseButtonVisible(false);
    m_spinnerTimer.start(kFrameIntervalMs);
    connect(
        &m_spinnerTimer, &QTimer::timeout, &m_spinnerTimer, [this] { stepFrame(); },
        Qt::DirectConnection);
}

// The members go first in reverse order, each leaving its parent, so the base
// dialog never deletes a member that it does not own.
BusyDialog::~BusyDialog() = default;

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
    return s_frameCounter;
}

void BusyDialog::stepFrame()
{
    const int n = s_frameCounter;
    const QString path = n > 9 ? QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(n)
                               : QStringLiteral(":/icon/Spinner/Spinner0%1.png").arg(n);
    m_spinnerLabel.setPixmap(publisherFunc::bundlePixmap(path, devicePixelRatioF()));
    if (n == kFrameCount)
        s_frameCounter = 1;
    ++s_frameCounter;
}
