// SPDX-License-Identifier: MIT
#include "startup.h"

#include <QtTest>

namespace {

// The variable that WidgetsOnlyDisplay changes while it lives.
const char variable[] = "QT_XCB_GL_INTEGRATION";

// The variable as a program started now would see it: "<unset>" when absent.
QByteArray seen()
{
    return qEnvironmentVariableIsSet(variable) ? qgetenv(variable) : QByteArray("<unset>");
}

void setSeen(const QByteArray &value)
{
    // The "<unset>" sentinel tells an absent variable apart from one that is set but empty.
    if (value == "<unset>")
        qunsetenv(variable);
    else
        qputenv(variable, value);
}

} // namespace

class TestWidgetsOnlyDisplay : public QObject
{
    Q_OBJECT
private slots:
    void putsTheEnvironmentBack_data();
    void putsTheEnvironmentBack();
};

void TestWidgetsOnlyDisplay::putsTheEnvironmentBack_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<bool>("restoredByDestructor");

    // When the variable is unset, it reads "none" while the object lives.
    QTest::newRow("unset, restored") << QByteArray("<unset>") << QByteArray("none") << false;
    QTest::newRow("unset, object ends") << QByteArray("<unset>") << QByteArray("none") << true;
    // A value the user has set is left as it is.
    QTest::newRow("user's choice") << QByteArray("xcb_egl") << QByteArray("xcb_egl") << false;
    // An empty but set value stays empty and must still be set afterwards, not removed.
    QTest::newRow("set but empty") << QByteArray("") << QByteArray("") << true;
}

void TestWidgetsOnlyDisplay::putsTheEnvironmentBack()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, restoredByDestructor);

    setSeen(before);
    {
        Startup::WidgetsOnlyDisplay widgetsOnly;
        QCOMPARE(seen(), meanwhile);
        // After an explicit restore, the destructor must not change the variable again; the check
        // after the scope verifies that.
        if (!restoredByDestructor) {
            widgetsOnly.restore();
            QCOMPARE(seen(), before);
        }
    }
    QCOMPARE(seen(), before);
    // Left unset after each row.
    qunsetenv(variable);
}

QTEST_MAIN(TestWidgetsOnlyDisplay)
#include "tst_widgetsonlydisplay.moc"
