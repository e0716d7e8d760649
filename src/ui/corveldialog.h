// SPDX-License-Identifier: MIT
// A plain Qt stand-in for the desktop toolkit's styled dialog: an icon and
// a title line, a content area and one row of buttons. The dialog draws its
// own title area, close button and border, and asks the window manager for no
// frame; it stays a dialog window (transient, modal when run with exec). Its
// window keeps the size the layout gave it, which tiling compositors take as
// the sign of a window to float.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPoint>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class CorvelAbstractDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CorvelAbstractDialog(QWidget *parent = nullptr);
};

class CorvelDialog : public CorvelAbstractDialog
{
    Q_OBJECT
public:
    enum ButtonType { ButtonNormal = 0, ButtonWarning = 1, ButtonRecommend = 2 };

    explicit CorvelDialog(QWidget *parent = nullptr);

    // The title is the dialog's visible message, its window title and the
    // name a screen reader announces.
    void setTitle(const QString &title);
    QString title() const;
    void setWordWrapTitle(bool wrap);
    void setIcon(const QIcon &icon);
    void addSpacing(int pixels);
    void addContent(QWidget *widget, Qt::Alignment alignment = {});
    // Returns the new button's index; buttons are indexed from 0 in call order.
    int addButton(const QString &text, bool isDefault = false, ButtonType type = ButtonNormal);
    // Without a close button, Escape does not close the dialog either.
    void setCloseButtonVisible(bool visible);

signals:
    void buttonClicked(int index, const QString &text);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onButtonClicked(int index);
    void updateIconPixmap();
    void updateAccessibleTexts();
    void holdWindowSize();

    QWidget *m_titleArea = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_closeButton = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QHBoxLayout *m_buttonLayout = nullptr;
    QList<QPushButton *> m_buttons;
    QIcon m_icon;
    bool m_closable = true;
    // Set while the title area is dragged by hand (no window manager move).
    bool m_dragging = false;
    QPoint m_dragOffset;
    // Where the program placed the dialog, held against the window manager's
    // own placement for a moment after the dialog is shown, until the user
    // moves it.
    QPoint m_placedAt;
    bool m_settling = false;
    bool m_movedByUser = false;
};
