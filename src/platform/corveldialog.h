// SPDX-License-Identifier: MIT
// A plain Qt stand-in for the desktop toolkit's styled dialog: an icon and
// a title line, a content area and one row of buttons.
#pragma once

#include <QDialog>
#include <QList>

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

    // The title is the dialog's visible message and also its window title.
    void setTitle(const QString &title);
    QString title() const;
    void setWordWrapTitle(bool wrap);
    void setIcon(const QIcon &icon);
    void addSpacing(int pixels);
    void addContent(QWidget *widget, Qt::Alignment alignment = {});
    // Returns the new button's index; buttons are indexed from 0 in call order.
    int addButton(const QString &text, bool isDefault = false, ButtonType type = ButtonNormal);
    void setCloseButtonVisible(bool visible);

signals:
    void buttonClicked(int index, const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onButtonClicked(int index);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_closeButton = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QHBoxLayout *m_buttonLayout = nullptr;
    QList<QPushButton *> m_buttons;
};
