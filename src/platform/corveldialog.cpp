// SPDX-License-Identifier: MIT
#include "platform/corveldialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 32;
// A stable width before the first show: callers read width() to widen the
// busy dialog while it is still hidden.
constexpr int kInitialWidth = 380;
constexpr int kButtonMinimumWidth = 100;
} // namespace

CorvelAbstractDialog::CorvelAbstractDialog(QWidget *parent)
    : QDialog(parent)
{
}

// Builds a title row (icon, title, close button), a content column, a stretch that takes spare
// height so the buttons stay at the bottom, and a button row whose two stretches centre the
// buttons that addButton inserts between them.
CorvelDialog::CorvelDialog(QWidget *parent)
    : CorvelAbstractDialog(parent)
{
    // Drops the title bar's context-help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 16);
    outer->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    // Stays hidden until setIcon is given a non-null icon.
    m_iconLabel->hide();
    m_titleLabel = new QLabel(this);
    // The title is shown literally, never read as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_closeButton = new QToolButton(this);
    m_closeButton->setText(QStringLiteral("\u00d7"));
    m_closeButton->setAutoRaise(true);
    // Only the row of buttons takes keyboard focus.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    // The close button ends the dialog the same way Escape does, through reject().
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_iconLabel, 0, Qt::AlignTop);
    titleRow->addWidget(m_titleLabel, 1);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    outer->addLayout(titleRow);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    outer->addLayout(m_contentLayout);
    outer->addStretch(1);

    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setContentsMargins(0, 12, 0, 0);
    m_buttonLayout->setSpacing(10);
    m_buttonLayout->addStretch(1);
    m_buttonLayout->addStretch(1);
    outer->addLayout(m_buttonLayout);

    // Height 0 lets the layout settle on its own minimum height, while the width is fixed before
    // the first show.
    resize(kInitialWidth, 0);
}

void CorvelDialog::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

QString CorvelDialog::title() const
{
    return m_titleLabel->text();
}

void CorvelDialog::setWordWrapTitle(bool wrap)
{
    m_titleLabel->setWordWrap(wrap);
}

void CorvelDialog::setIcon(const QIcon &icon)
{
    m_iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
    // A null icon leaves the label hidden rather than showing an empty square.
    m_iconLabel->setVisible(!icon.isNull());
}

void CorvelDialog::addSpacing(int pixels)
{
    m_contentLayout->addSpacing(pixels);
}

void CorvelDialog::addContent(QWidget *widget, Qt::Alignment alignment)
{
    m_contentLayout->addWidget(widget, 0, alignment);
}

int CorvelDialog::addButton(const QString &text, bool isDefault, ButtonType type)
{
    // The index is the button's position in m_buttons, so the third call returns 2.
    const int index = m_buttons.size();
    auto *button = new QPushButton(text, this);
    // With auto-default off, focusing a button does not make it the one Enter presses; only the
    // button flagged isDefault reacts to Enter.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumWidth(kButtonMinimumWidth);
    if (type == ButtonWarning)
        button->setStyleSheet(QStringLiteral("QPushButton { color: #d0312d; }"));
    else if (type == ButtonRecommend)
        button->setStyleSheet(QStringLiteral("QPushButton { color: #0b63c5; font-weight: bold; }"));
    // The index is captured by value, so each button reports its own index no matter how many are
    // added later.
    connect(button, &QPushButton::clicked, this, [this, index] { onButtonClicked(index); });

    // Keep the trailing stretch last so the row stays centred.
    m_buttonLayout->insertWidget(m_buttonLayout->count() - 1, button);
    // Tab moves through the buttons in the order they were added.
    if (!m_buttons.isEmpty())
        setTabOrder(m_buttons.last(), button);
    m_buttons.append(button);
    return index;
}

void CorvelDialog::setCloseButtonVisible(bool visible)
{
    m_closeButton->setVisible(visible);
}

void CorvelDialog::showEvent(QShowEvent *event)
{
    CorvelAbstractDialog::showEvent(event);
    // The first button added gets focus on show, whichever button is the default.
    if (!m_buttons.isEmpty())
        m_buttons.first()->setFocus(Qt::ActiveWindowFocusReason);
}

void CorvelDialog::onButtonClicked(int index)
{
    // The signal goes out before done(), so receivers run while the dialog is still open, and
    // exec() then returns the button's index.
    emit buttonClicked(index, m_buttons.at(index)->text());
    done(index);
}
