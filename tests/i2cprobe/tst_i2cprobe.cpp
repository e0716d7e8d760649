// SPDX-License-Identifier: MIT
#include "programrun.h"
#include "signedmagtofloat.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Runs the installed probe against the preloaded fake bus.
struct ProbeRun
{
    // Stays -1 when the temporary directory, the reply file or the probe run fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Lines the fake bus library logged, one per call, in call order.
    QStringList busCalls;
};

// Answers writes the reply file so the fake bus's read returns its bytes; Silent leaves no file
// there, so the read fails with EIO.
enum class Bus { Answers, Silent };

QByteArray replyWithSignatureAt(int offset, int size, char filler)
{
    QByteArray reply(size, filler);
    const QByteArray signature("\x03\x69\xC7\xEA", 4);
    // The loop stops at the buffer end, so a short reply holds a cut-off signature: offset 32 with
    // size 35 fills indices 32 to 34 with the first three bytes only.
    for (int i = 0; i < signature.size() && offset + i < size; ++i)
        reply[offset + i] = signature[i];
    return reply;
}

// Gives the program's stdout lines, or an empty list if it failed to start, ran past 30 s or
// exited non-zero, so a failing tool shows up as a failed comparison in the caller.
QStringList lines(const QString &program, const QStringList &args)
{
    const ProgramRun run =
        runProgram(program, args, QProcessEnvironment::systemEnvironment().toStringList(), 30000);
    if (!run.finished || run.exitCode != 0)
        return {};
    return QString::fromLocal8Bit(run.out).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Needed so Bus can be stored in a test data column.
Q_DECLARE_METATYPE(Bus)

class TestI2cProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linksLibcAloneAndExportsDecoder();
    void talksToDeviceInOrder();
    void verdicts_data();
    void verdicts();
    void missingDevice_data();
    void missingDevice();
    void decodesSignedMagnitude_data();
    void decodesSignedMagnitude();

private:
    // Runs the installed probe once against the fake bus described by bus and reply; a non-zero
    // openErrno makes opening the bus fail with that errno.
    ProbeRun run(const QStringList &args, Bus bus, const QByteArray &reply = {}, int openErrno = 0);

    QTemporaryDir prefix_;
    QString probe_;
};

void TestI2cProbe::initTestCase()
{
    QVERIFY(prefix_.isValid());
    // Every run goes through the installed program, so the install rule is exercised too.
    const ProgramRun install =
        runProgram(QStringLiteral(CMAKE_COMMAND_PATH),
                   {"--install", BUILD_DIR, "--prefix", prefix_.path(), "--component", "i2cprobe"},
                   QProcessEnvironment::systemEnvironment().toStringList(), 60000);
    // finished is false when cmake could not start or ran past 60 s.
    QVERIFY(install.finished);
    QVERIFY2(install.exitCode == 0, install.err.constData());
    // The component's install places the probe under bin in the temporary prefix, which is removed
    // when the test object ends.
    probe_ = prefix_.filePath("bin/i2cprobe");
    QVERIFY2(QFileInfo(probe_).isExecutable(), qPrintable(probe_));
}

void TestI2cProbe::linksLibcAloneAndExportsDecoder()
{
    QStringList needed;
    for (const QString &line : lines(QStringLiteral(READELF_PATH), {"-d", "-W", probe_})) {
        if (line.contains("(NEEDED)"))
            needed << line.section('[', 1).section(']', 0, 0);
    }
    QCOMPARE(needed, QStringList{"libc.so.6"});

    QStringList exported;
    for (const QString &line : lines(QStringLiteral(NM_PATH), {"-D", "--defined-only", probe_}))
        exported << line.section(' ', -2);
    QVERIFY2(exported.contains("T signedMagToFloat"), qPrintable(exported.join(", ")));
}

ProbeRun TestI2cProbe::run(const QStringList &args, Bus bus, const QByteArray &reply, int openErrno)
{
    ProbeRun result;
    // Each run gets its own directory, so logs and replies from earlier runs cannot leak in; it is
    // removed when run returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return result;
    const QString logPath = dir.filePath("calls.log");
    const QString replyPath = dir.filePath("reply.bin");
    if (bus == Bus::Answers) {
        QFile file(replyPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(reply) != reply.size())
            return result;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The preload puts the fake bus's open, ioctl, read, write and close ahead of the C library's
    // in the probe.
    env.insert("LD_PRELOAD", FAKE_BUS_LIBRARY);
    env.insert("I2C_FAKE_LOG", logPath);
    // The reply path is always set; in the Silent case no file exists there, which is what makes
    // the read fail.
    env.insert("I2C_FAKE_REPLY", replyPath);
    if (openErrno != 0)
        env.insert("I2C_FAKE_OPEN_ERRNO", QString::number(openErrno));
    // A non-empty emulator is started with the probe path as its first argument, ahead of the
    // probe's own arguments.
    const QString emulator = QStringLiteral(PROBE_EMULATOR);
    const ProgramRun probe =
        emulator.isEmpty()
            ? runProgram(probe_, args, env.toStringList(), 30000)
            : runProgram(emulator, QStringList{probe_} + args, env.toStringList(), 30000);
    // A probe that was killed or never started yields a result with exitCode -1 and no bus calls.
    if (!probe.finished)
        return result;
    result.exitCode = probe.exitCode;
    result.out = probe.out;
    result.err = probe.err;
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly))
        result.busCalls = QString::fromLatin1(log.readAll()).split('\n', Qt::SkipEmptyParts);
    return result;
}

void TestI2cProbe::talksToDeviceInOrder()
{
    // The full signature at offset 32 of a 128-byte reply of zeros is the case the probe accepts.
    const ProbeRun result = run({}, Bus::Answers, replyWithSignatureAt(32, 128, '\0'));
    const QStringList expected{
        "open /dev/i2c-1 accmode=2", // O_RDWR
        "ioctl 0x0704 0x0",          // 7-bit addressing
        "ioctl 0x0703 0x28",         // device address
        "write 2 00 20",
        "read 128",
    };
    QCOMPARE(result.busCalls, expected);
    QCOMPARE(result.exitCode, 0);
}

void TestI2cProbe::verdicts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("exitCode");

    const QByteArray match = replyWithSignatureAt(32, 128, '\0');
    QByteArray lastWrong = match;
    // lastWrong changes only the fourth signature byte and firstWrong only the first, so each row
    // checks one end of the comparison.
    lastWrong[35] = char(0xEB);
    QByteArray firstWrong = match;
    firstWrong[32] = char(0x02);

    QTest::newRow("signature") << QStringList{} << Bus::Answers << match << 0;
    QTest::newRow("signature, other bytes set")
        << QStringList{} << Bus::Answers << replyWithSignatureAt(32, 128, char(0xFF)) << 0;
    QTest::newRow("signature in exactly 36 bytes")
        << QStringList{} << Bus::Answers << replyWithSignatureAt(32, 36, '\x55') << 0;
    QTest::newRow("signature, arguments ignored")
        << QStringList{"--help", "-v", "0x29"} << Bus::Answers << match << 0;
    QTest::newRow("byte 35 wrong") << QStringList{} << Bus::Answers << lastWrong << 1;
    QTest::newRow("byte 32 wrong") << QStringList{} << Bus::Answers << firstWrong << 1;
    QTest::newRow("signature one byte early")
        << QStringList{} << Bus::Answers << replyWithSignatureAt(31, 128, '\0') << 1;
    // At 35 bytes the signature's last byte is cut off, unlike the 36-byte row where it just fits.
    QTest::newRow("reply of 35 bytes")
        << QStringList{} << Bus::Answers << replyWithSignatureAt(32, 35, '\0') << 1;
    QTest::newRow("empty reply") << QStringList{} << Bus::Answers << QByteArray() << 1;
    QTest::newRow("read fails") << QStringList{} << Bus::Silent << QByteArray() << 1;
    QTest::newRow("read fails, arguments ignored")
        << QStringList{"--help"} << Bus::Silent << QByteArray() << 1;
}

void TestI2cProbe::verdicts()
{
    QFETCH(QStringList, args);
    QFETCH(Bus, bus);
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);

    const ProbeRun result = run(args, bus, reply);
    QCOMPARE(result.exitCode, exitCode);
    // In every verdict the probe prints nothing on either stream; only its exit code carries the
    // result.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());
    // Index 4 is the fifth logged call, the 128-byte read, which every row must reach whatever its
    // arguments; value gives an empty string when fewer calls were logged.
    QCOMPARE(result.busCalls.value(4), QString("read 128"));
}

void TestI2cProbe::missingDevice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("openErrno");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("no device") << QStringList{} << ENOENT
                               << QByteArray("open failed:: No such file or directory\n");
    QTest::newRow("no permission")
        << QStringList{"extra"} << EACCES << QByteArray("open failed:: Permission denied\n");
}

void TestI2cProbe::missingDevice()
{
    QFETCH(QStringList, args);
    QFETCH(int, openErrno);
    QFETCH(QByteArray, err);

    // A valid reply is supplied so that only the injected open failure can account for exit code
    // 1.
    const ProbeRun result = run(args, Bus::Answers, replyWithSignatureAt(32, 128, '\0'), openErrno);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, err);
    // Nothing reaches the bus after the failed open.
    QCOMPARE(result.busCalls, QStringList{"open /dev/i2c-1 accmode=2"});
}

void TestI2cProbe::decodesSignedMagnitude_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("expected");

    // The rows fix the layout: the low 11 bits are the magnitude, bit 15 the sign, and bits 11 to
    // 14 are ignored; 0x8005 gives magnitude 5 with the sign set, so -5.
    QTest::newRow("5") << 0x0005 << 5.0f;
    QTest::newRow("5 with sign") << 0x8005 << -5.0f;
    QTest::newRow("largest magnitude") << 0x07FF << 2047.0f;
    QTest::newRow("bits 11 to 14 alone") << 0x7800 << 0.0f;
    QTest::newRow("bits 11 to 14 beside magnitude") << 0x7805 << 5.0f;
    // Sign with zero magnitude must decode to positive zero, which the signbit check below tells
    // apart.
    QTest::newRow("sign bit alone") << 0x8000 << 0.0f;
    QTest::newRow("all bits set") << 0xFFFF << -2047.0f;
}

void TestI2cProbe::decodesSignedMagnitude()
{
    QFETCH(int, value);
    QFETCH(float, expected);

    const float decoded = signedMagToFloat(static_cast<uint16_t>(value));
    QCOMPARE(decoded, expected);
    // QCOMPARE takes -0.0 for 0.0; a zero result must be the positive one.
    QCOMPARE(std::signbit(decoded), std::signbit(expected));
}

QTEST_GUILESS_MAIN(TestI2cProbe)
#include "tst_i2cprobe.moc"
