// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

// m_translator is loaded once in initTestCase and then shared by every test slot.
class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();
    void installedTranslatorServesQObjectTr();

private:
    QTranslator m_translator;
};

void TestTranslations::initTestCase()
{
    // The build supplies the .qm path through LAUNCHER_BUILT_QM. A failure here in initTestCase
    // skips the remaining tests.
    QVERIFY(m_translator.load(QStringLiteral(LAUNCHER_BUILT_QM)));
}

void TestTranslations::everyTextIsTranslated_data()
{
    QTest::addColumn<QString>("source");
    const char *const texts[] = {
        "Too few parameters, exit now",
        "Dbus service error",
        "Failed to get the version of Android environment",
        ("The new version of the Android environment is available. Enjoy it by updating Android "
         "apps. Once update, the running Android apps will be closed."),
        "OK",
        "Starting the program",
        "Starting the Android environment...",
        "Do you want to create a desktop shortcut?",
        "Create",
        "Cancel",
        "apk attributes error",
        "Failed to create apklauncher",
        "Errors occurred in the Android environment, please restart your computer",
        "Installation failed",
        "Failed to start the app",
        "Invalid package name",
        "An argument contains the request separator \"####\"",
        "Close",
    };
    // Each source text is also its row name. All of the texts are ASCII, so reading them as
    // Latin-1 keeps them intact.
    for (const char *text : texts)
        QTest::newRow(text) << QString::fromLatin1(text);
}

void TestTranslations::everyTextIsTranslated()
{
    QFETCH(QString, source);
    // The lookup uses context "QObject", matching QObject::tr calls. translate() returns an empty
    // string when there is no entry.
    const QString translated = m_translator.translate("QObject", source.toUtf8().constData());
    QVERIFY2(!translated.isEmpty(), "no translation in context QObject");
    QVERIFY(translated != source);
    // Simplified Chinese: at least one CJK ideograph.
    bool cjk = false;
    for (QChar c : translated)
        cjk |= c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff;
    QVERIFY(cjk);
}

void TestTranslations::installedTranslatorServesQObjectTr()
{
    // Before the translator is installed, tr returns the source text unchanged.
    QCOMPARE(QObject::tr("Installation failed"), QStringLiteral("Installation failed"));
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
    QCOMPARE(QObject::tr("Installation failed"), QStringLiteral("安装失败"));
    QCOMPARE(QObject::tr("OK"), QStringLiteral("确定"));
    // Removing the translator returns QObject::tr to source text for whatever runs after this
    // slot.
    QCoreApplication::removeTranslator(&m_translator);
}

// Only translation lookups are tested, so a QCoreApplication without GUI is enough.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
