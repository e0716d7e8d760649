// SPDX-License-Identifier: MIT
// The small dialog shown while the launcher works: the application's icon,
// a status line as its title, and a spinner stepping every 30 ms (tests
// step it faster).
#pragma once

#include "corveldialog.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

class BusyDialog : public CorvelDialog
{
    Q_OBJECT
public:
    explicit BusyDialog(QIcon icon, QWidget *parent = nullptr);
    ~BusyDialog() override;

    void initUI();

    // Shows a status line as the title, after 20 ms of event handling, with
    // the dialog widened to 50 pixels beyond its width before it was first
    // shown.
    void showStatus(const QString &status);
    void setVisible(bool visible) override;

    // The process-wide frame counter shared by every busy dialog (1..90). It
    // advances every step for every busy dialog, shown or hidden.
    static int frameCounter();
    // How many spinner frames this process has decoded from the bundle so
    // far; each at most once.
    static int framesDecoded();
    // The time between two spinner steps, 30 ms unless set otherwise, for
    // the dialogs made afterwards.
    static int frameIntervalMs();
    static void setFrameIntervalMs(int milliseconds);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void stepFrame();
    // Counts the steps a hidden dialog has made since it was last counted.
    void countHiddenSteps();

    QTimer m_spinnerTimer;
    QWidget m_content;
    QLabel m_spinnerLabel;
    // While hidden the timer stands still and the steps are counted from
    // this clock instead, so a waiting launcher is not woken 33 times a second.
    QElapsedTimer m_hiddenClock;
    qint64 m_hiddenStepsCounted = 0;
    // The width before the dialog was first shown; -1 until then.
    int m_firstWidth = -1;
};
