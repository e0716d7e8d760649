// SPDX-License-Identifier: MIT
#include "apklaunvandu_2_1.h"

#include "eventwait.h"
#include "paths.h"
#include "processes.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace ApkLauncherSpace {

namespace {

constexpr int kReadyTimeoutMs = 30000;
constexpr auto kProbeInterval = std::chrono::milliseconds(100);
constexpr int kPollerEndMs = 2000;

// A probe still running once the caller has given up is killed.
bool probeReady(const std::function<bool()> &givenUp)
{
    const QPair<int, QString> probe = publisherFunc::startPopen(
        QStringLiteral("/usr/bin/Vandu launcher checkready"), QStringLiteral("r"), givenUp);
    return probe.first == 0 && probe.second == QLatin1String("READY\n");
}

} // namespace

ApkLaunVandu_2_1::ApkLaunVandu_2_1(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
    : ApkLaunVandu_2_0(launchService, apkInfo)
{
}

bool ApkLaunVandu_2_1::checkPreconditions()
{
    if (!ApkLaunVandu_2_0::checkPreconditions() || !thread_checkPreconditions(kReadyTimeoutMs)) {
        errorCode = code(ErrorCode::PreconditionsError);
        return false;
    }
    if (!QFile::exists(QLatin1String(Paths::documentsUiDesktopEntry))) {
        QString scratchOutput;
        bool scratchSuccess = false;
        threadCall(QStringLiteral("/usr/bin/Vandu launcher createicon -n com.android.documentsui "
                                  "-p /usr/share/applications/"),
                   &scratchOutput, &scratchSuccess);
    }
    return true;
}

bool ApkLaunVandu_2_1::thread_checkPreconditions(int timeoutMs)
{
    // The poller holds its stop flag itself, so after a time-out it touches
    // nothing of this call.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto givenUp = [stop] { return stop->load(); };
    QFutureWatcher<bool> poller;
    EventWait pollerEnded(&poller, &QFutureWatcherBase::finished);
    poller.setFuture(QtConcurrent::run([givenUp] {
        while (!givenUp()) {
            if (probeReady(givenUp))
                return true;
            std::this_thread::sleep_for(kProbeInterval);
        }
        return false;
    }));
    if (pollerEnded.wait(timeoutMs))
        return poller.result();
    stop->store(true);
    // The probe under way is killed within a probe interval; nothing of the
    // poller outlives the call.
    pollerEnded.wait(kPollerEndMs);
    return false;
}

void ApkLaunVandu_2_1::threadCall(const QString &commandLine, QString *output, bool *success)
{
    callStartCmd(commandLine, output, success);
}

} // namespace ApkLauncherSpace
