// SPDX-License-Identifier: MIT
#include "apklaunvandu_2_1.h"

#include "paths.h"
#include "processes.h"
#include "waiting.h"

#include <QDeadlineTimer>
#include <QFile>

namespace ApkLauncherSpace {

namespace {

// Generation 2.1 adds to the 2.0 readiness check a readiness probe polled until a deadline, and
// creates a desktop entry for the documents UI when it is missing. Its pointer-taking threadCall
// hides the 2.0 one and goes to the launch service's startCmd. Methods inherited from 2.0 still
// call the 2.0 version.
constexpr qint64 kProbeIntervalMs = 100;

} // namespace

ApkLaunVandu_2_1::ApkLaunVandu_2_1(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
    : ApkLaunVandu_2_0(launchService, apkInfo)
{
}

bool ApkLaunVandu_2_1::checkPreconditions()
{
    if (!ApkLaunVandu_2_0::checkPreconditions() ||
        !thread_checkPreconditions(waits.readyTimeoutMs)) {
        // Either failure ends as PreconditionsError, replacing any code the 2.0 check set.
        errorCode = code(ErrorCode::PreconditionsError);
        return false;
    }
    if (!QFile::exists(QLatin1String(Paths::documentsUiDesktopEntry))) {
        QString scratchOutput;
        bool scratchSuccess = false;
        // Whether the entry was created is not checked; its absence does not fail preconditions.
        threadCall(QStringLiteral("/usr/bin/Vandu launcher createicon -n com.android.documentsui "
                                  "-p /usr/share/applications/"),
                   &scratchOutput, &scratchSuccess);
    }
    return true;
}

bool ApkLaunVandu_2_1::thread_checkPreconditions(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // A probe still running at the deadline is killed: the wait ends on
        // time whatever the probe does.
        const QPair<int, QString> probe =
            publisherFunc::startPopen(QStringLiteral("/usr/bin/Vandu launcher checkready"),
                                      QStringLiteral("r"), int(deadline.remainingTime()));
        if (probe.first == 0 && probe.second == QLatin1String("READY\n"))
            return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // Example: with readyTimeoutMs 30000, a probe fails with 40 ms left. The pause is 40 ms,
        // not 100, and the loop then ends on the expired deadline.
        publisherFunc::pause(unsigned(qMin(kProbeIntervalMs, left)));
    }
    return false;
}

void ApkLaunVandu_2_1::threadCall(const QString &commandLine, QString *output, bool *success)
{
    callStartCmd(commandLine, output, success);
}

} // namespace ApkLauncherSpace
