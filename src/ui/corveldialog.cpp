// SPDX-License-Identifier: MIT
#include "corveldialog.h"

#include "displayplatform.h"
#include "windowhelpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
constexpr int kIconSize = 32;
// A stable width before the first show: callers read width() to widen the
// busy dialog while it is still hidden.
constexpr int kInitialWidth = 380;
constexpr int kButtonMinimumWidth = 100;
constexpr int kCloseButtonSize = 24;
// How long after showing a dialog its placement is held against the window
// manager's own.
constexpr int kSettleMs = 1000;

// The dialog's own look. The focused button wears a blue ring whatever moved
// the focus there, so the keyboard's place is always visible.
// The style sheets go on the buttons alone: a sheet on the dialog would send
// the painting of every child, the busy dialog's spinner frames included,
// through the slower style-sheet style.
const char kButtonStyleSheet[] = R"(
QPushButton#corvelButton {
    min-height: 30px;
    padding: 0px 14px;
    border: 1px solid #b7bcc4;
    border-radius: 6px;
    background: #ffffff;
    color: #1f2329;
}
QPushButton#corvelButton:hover { background: #edf3fd; }
QPushButton#corvelButton:pressed { background: #d9e6fb; }
QPushButton#corvelButton:focus {
    border: 2px solid #2f7cf6;
    padding: 0px 13px;
}
)";
const char kCloseButtonStyleSheet[] = R"(
QToolButton#closeButton {
    border: none;
    border-radius: 4px;
    color: #5a606a;
    font-size: 18px;
}
QToolButton#closeButton:hover { background: #e5484d; color: #ffffff; }
QToolButton#closeButton:pressed { background: #c53a3f; color: #ffffff; }
)";
} // namespace

CorvelAbstractDialog::CorvelAbstractDialog(QWidget *parent)
    : QDialog(parent)
{
}

CorvelDialog::CorvelDialog(QWidget *parent)
    : CorvelAbstractDialog(parent)
{
    // No frame from the window manager: the dialog draws its own title area
    // and border. It stays a dialog window, so the window manager keeps it
    // above its parent and marks it modal while exec() runs.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_titleArea = new QWidget(this);
    m_titleArea->setObjectName(QStringLiteral("titleArea"));
    m_titleArea->installEventFilter(this);
    auto *titleRow = new QHBoxLayout(m_titleArea);
    titleRow->setContentsMargins(16, 10, 8, 0);
    titleRow->setSpacing(12);
    m_iconLabel = new QLabel(m_titleArea);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->hide();
    m_titleLabel = new QLabel(m_titleArea);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_titleLabel->setMinimumHeight(kIconSize);
    m_closeButton = new QToolButton(m_titleArea);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setStyleSheet(QLatin1String(kCloseButtonStyleSheet));
    m_closeButton->setText(QStringLiteral("\u00d7"));
    m_closeButton->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    const QString closeText = QCoreApplication::translate("QObject", "Close");
    m_closeButton->setToolTip(closeText);
    m_closeButton->setAccessibleName(closeText);
    // Only the row of buttons takes keyboard focus; Escape does the close.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_iconLabel, 0, Qt::AlignTop);
    titleRow->addWidget(m_titleLabel, 1);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    outer->addWidget(m_titleArea);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 16);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    body->addLayout(m_contentLayout);
    body->addStretch(1);

    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setContentsMargins(0, 12, 0, 0);
    m_buttonLayout->setSpacing(10);
    m_buttonLayout->addStretch(1);
    m_buttonLayout->addStretch(1);
    body->addLayout(m_buttonLayout);

    resize(kInitialWidth, 0);
}

void CorvelDialog::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    setWindowTitle(title);
    updateAccessibleTexts();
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
    m_icon = icon;
    updateIconPixmap();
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
    const int index = m_buttons.size();
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("corvelButton"));
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumWidth(kButtonMinimumWidth);
    QString styleSheet = QLatin1String(kButtonStyleSheet);
    if (type == ButtonWarning)
        styleSheet += QLatin1String("QPushButton#corvelButton { color: #d0312d; }");
    else if (type == ButtonRecommend)
        styleSheet +=
            QLatin1String("QPushButton#corvelButton { color: #0b63c5; font-weight: bold; }");
    button->setStyleSheet(styleSheet);
    connect(button, &QPushButton::clicked, this, [this, index] { onButtonClicked(index); });

    // Keep the trailing stretch last so the row stays centred.
    m_buttonLayout->insertWidget(m_buttonLayout->count() - 1, button);
    if (!m_buttons.isEmpty())
        setTabOrder(m_buttons.last(), button);
    m_buttons.append(button);
    updateAccessibleTexts();
    return index;
}

void CorvelDialog::setCloseButtonVisible(bool visible)
{
    m_closable = visible;
    m_closeButton->setVisible(visible);
}

// After every layout and resize the window's minimum and maximum size are its
// size: a tiling compositor floats such a window at that size rather than
// stretching it over the output. The widget's own limits stay what the layout
// and the callers made them, so a later layout may still grow the dialog.
bool CorvelDialog::event(QEvent *event)
{
    const bool handled = CorvelAbstractDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        holdWindowSize();
    return handled;
}

void CorvelDialog::showEvent(QShowEvent *event)
{
    // A dialog that nobody placed opens where the launcher centres its
    // windows. Placed now, before the window is mapped, the position reaches
    // the window manager with the window; a move made just after mapping can
    // lose the race against the manager's own placement.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!testAttribute(Qt::WA_Moved) && screen)
        move(publisherFunc::centredPosition(screen->geometry().size(), size()));
    // The size goes to the compositor with the window, before it is mapped.
    holdWindowSize();
    m_placedAt = pos();
    // Only an X window manager places a window the program placed; a Wayland
    // compositor places every window itself and reports no position.
    m_settling = DisplayPlatform::isX11();
    if (m_settling)
        QTimer::singleShot(kSettleMs, this, [this] { m_settling = false; });
    CorvelAbstractDialog::showEvent(event);
    // The screen is known now: draw the icon for its pixel ratio.
    updateIconPixmap();
    if (!m_buttons.isEmpty())
        m_buttons.first()->setFocus(Qt::ActiveWindowFocusReason);
}

// A 1 px dark border with a light line inside it: the dialog stands out on a
// light desktop by the one and on a dark desktop by the other, with or
// without a compositor to draw shadows.
void CorvelDialog::paintEvent(QPaintEvent *event)
{
    CorvelAbstractDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0x4a, 0x50, 0x59));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(0xff, 0xff, 0xff, 0xc0));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void CorvelDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Closing by Escape is closing the dialog, not pressing a button.
        if (m_closable)
            reject();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The buttons are no default buttons: Return presses the one that
        // has the focus, not a fixed one.
        for (QPushButton *button : qAsConst(m_buttons)) {
            if (button == focusWidget()) {
                button->click();
                event->accept();
                return;
            }
        }
        break;
    default:
        break;
    }
    CorvelAbstractDialog::keyPressEvent(event);
}

// A window manager that places a dialog as it maps it may report a position
// of its own choosing just after the program placed it (openbox does so when
// the move follows the show closely). Shortly after showing, such a move is
// undone unless the user moved the dialog; the program's own moves count.
void CorvelDialog::moveEvent(QMoveEvent *event)
{
    CorvelAbstractDialog::moveEvent(event);
    if (!event->spontaneous()) {
        m_placedAt = pos();
        return;
    }
    if (m_settling && !m_movedByUser && pos() != m_placedAt) {
        QTimer::singleShot(0, this, [this] {
            if (!m_movedByUser)
                move(m_placedAt);
        });
    }
}

// Dragging the title area moves the dialog: through the window manager when
// it offers that, by hand otherwise.
bool CorvelDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_titleArea)
        return CorvelAbstractDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_movedByUser = true;
        QWindow *window = windowHandle();
        if (window && window->startSystemMove())
            return true;
        m_dragging = true;
        m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            move(static_cast<QMouseEvent *>(event)->globalPos() - m_dragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return CorvelAbstractDialog::eventFilter(watched, event);
}

void CorvelDialog::onButtonClicked(int index)
{
    emit buttonClicked(index, m_buttons.at(index)->text());
    done(index);
}

void CorvelDialog::updateIconPixmap()
{
    if (m_icon.isNull()) {
        m_iconLabel->clear();
        return;
    }
    // Picked for the screen's pixel ratio (a 2x picture at scale 2) and shown
    // at the icon's size in device-independent pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = m_icon.pixmap(QSize(kIconSize, kIconSize) * ratio);
    const int longest = qMax(pixmap.width(), pixmap.height());
    pixmap.setDevicePixelRatio(qMax<qreal>(1.0, qreal(longest) / kIconSize));
    m_iconLabel->setPixmap(pixmap);
}

void CorvelDialog::holdWindowSize()
{
    QWindow *window = windowHandle();
    if (!window)
        return;
    window->setMinimumSize(size());
    window->setMaximumSize(size());
}

// A screen reader announces the dialog by its message and lists the choices;
// each button names the message it answers.
void CorvelDialog::updateAccessibleTexts()
{
    const QString message = m_titleLabel->text();
    setAccessibleName(message);
    QStringList choices;
    for (QPushButton *button : qAsConst(m_buttons)) {
        choices << button->text();
        button->setAccessibleName(button->text());
        button->setAccessibleDescription(message);
    }
    setAccessibleDescription(QLocale().createSeparatedList(choices));
}
