// A plain Qt stand-in for the desktop toolkit's styled dialog: an icon and
// a title line, a content area and one row of buttons.
#pragma once

#include <QDialog>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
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
};
