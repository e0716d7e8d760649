// SPDX-License-Identifier: MIT
// The small dialog shown while the launcher works: the application's icon,
// a status line as its title, and a spinner stepping every 30 ms.
#pragma once

#include "platform/corveldialog.h"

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

    // The process-wide frame counter shared by every busy dialog (1..90).
    static int frameCounter();

private:
    void stepFrame();

    QTimer m_spinnerTimer;
    QWidget m_content;
    QLabel m_spinnerLabel;
};
