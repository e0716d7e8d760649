<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>QObject</name>
    <message>
        <location filename="../src/startup.cpp" line="+92"/>
        <source>Too few parameters, exit now</source>
        <translation>参数过少，即将退出</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>An argument contains the request separator &quot;####&quot;</source>
        <translation>参数中含有请求分隔符“####”</translation>
    </message>
    <message>
        <location filename="../src/work.cpp" line="+106"/>
        <source>Dbus service error</source>
        <translation>D-Bus 服务错误</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Failed to get the version of Android environment</source>
        <translation>获取安卓环境版本失败</translation>
    </message>
    <message>
        <location line="+87"/>
        <source>The new version of the Android environment is available. Enjoy it by updating Android apps. Once update, the running Android apps will be closed.</source>
        <translation>安卓环境有新版本可用，更新安卓应用即可体验。更新时，正在运行的安卓应用将被关闭。</translation>
    </message>
    <message>
        <location filename="../src/ui/messageboxreporter.cpp" line="+19"/>
        <location filename="../src/work.cpp" line="+5"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../src/work.cpp" line="+105"/>
        <source>Starting the program</source>
        <translation>正在启动程序</translation>
    </message>
    <message>
        <location filename="../src/adapters/apklauncher.cpp" line="+117"/>
        <location filename="../src/work.cpp" line="-20"/>
        <source>Starting the Android environment...</source>
        <translation>正在启动安卓环境…</translation>
    </message>
    <message>
        <location filename="../src/work.cpp" line="+36"/>
        <source>Do you want to create a desktop shortcut?</source>
        <translation>是否创建桌面快捷方式？</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Create</source>
        <translation>创建</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/startup.cpp" line="+53"/>
        <location filename="../src/support/launcherenums.cpp" line="+67"/>
        <source>apk attributes error</source>
        <translation>APK 属性错误</translation>
    </message>
    <message>
        <location filename="../src/support/launcherenums.cpp" line="+3"/>
        <source>Failed to create apklauncher</source>
        <translation>创建 APK 启动器失败</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Errors occurred in the Android environment, please restart your computer</source>
        <translation>安卓环境出现错误，请重新启动计算机</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Installation failed</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Failed to start the app</source>
        <translation>应用启动失败</translation>
    </message>
    <message>
        <location filename="../src/startup.cpp" line="-47"/>
        <location filename="../src/work.cpp" line="-110"/>
        <source>Invalid package name</source>
        <translation>无效的软件包名称</translation>
    </message>
    <message>
        <location filename="../src/ui/corveldialog.cpp" line="+105"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>
