#!/usr/bin/python3 -S
# SPDX-License-Identifier: MIT
"""Stand-in tools of the simulated Vandu environment.

One program answers under several names (it looks at the name it was called
by): the Android script tool, /usr/bin/Vandu, ps, systemctl, dpkg, apt,
android-start and simctl. Every tool reads the knobs from $SIM_STATE afresh on
each call and records the call in $SIM_STATE/calls.txt. Arguments are only
ever compared and printed, never handed to a shell.
"""

import json
import os
import shutil
import struct
import sys
import time
import zlib

DEFAULTS = {
    "GENERATION": "2.0",
    "ENV_UP": "1",
    "ENV_START_DELAY": "3",
    "ENV_CAN_START": "1",
    "ACTIVE_TIME": "auto",
    "CHECKREADY": "ready",
    "LIST": "normal",
    "INSTALL": "normal",
    "UNINSTALL": "normal",
    "START": "ok",
    "HANG": "",
    "HANG_SECONDS": "3600",
    "SERVICE": "up",
    "SERVICE_EXIT_AFTER": "0",
    "SERVICE_DELAY_MS": "0",
    "INSTALLED": "",
    "LIST_NOMATCH": "no matching package",
    "SYSTEM_PACKAGES": "com.android.documentsui,com.android.settings,com.android.webview",
    "UPGRADABLE": "",
    "PACKAGE": "com.example.app",
    "PACKAGE_VERSION": "1.0.0",
    "VANDU_USER": "Vandu",
    "UNIT_FILE": "present",
    "VERSION_JSON": "",
    "REAL_VERSION": "",
    "SETTINGS_JSON": "",
    "PROMPT_BOX": "True",
    "ANDROID_SCRIPT": "/usr/bin/vandu-android-script",
    "SERVICE_UNIT": "vandu-container.service",
    "DESKTOP_ENTRY": "present",
    "APP_ICON": "present",
    "ENV_ICON": "absent",
    "DOCUMENTSUI_ENTRY": "absent",
}

# Knobs whose default follows another knob.
DERIVED = {
    "ENV_ACCOUNT": lambda: knob("VANDU_USER"),
    "ANDROID_PACKAGE": lambda: knob("PACKAGE"),
    "APK_PACKAGE": lambda: knob("ANDROID_PACKAGE"),
    "APK_FILES": lambda: knob("PACKAGE") + ".apk",
    "START_COMMAND": lambda: "android-start -u Vandu " + knob("ANDROID_PACKAGE"),
}

TOOL_NAMES = {
    "vandu-android-script": "android-script",
    "android-script": "android-script",
    "Vandu": "Vandu",
    "ps": "ps",
    "systemctl": "systemctl",
    "dpkg": "dpkg",
    "apt": "apt",
    "android-start": "android-start",
    "simctl": "simctl",
    "simtool.py": "simctl",
}


def fail(message, status=2):
    sys.stderr.write(message + "\n")
    sys.exit(status)


def state_dir():
    path = os.environ.get("SIM_STATE", "")
    if not path:
        fail("simulated environment: SIM_STATE is not set", 125)
    return path


def read_file(path, fallback=None):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return fallback


def write_file(path, text, mode=0o644):
    # Written in place (no rename), so that bind-mounted files keep their inode.
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def knob(key):
    value = read_file(os.path.join(state_dir(), "knobs", key))
    if value is not None:
        return value.rstrip("\n")
    if key in DERIVED:
        return DERIVED[key]()
    return DEFAULTS.get(key, "")


def knob_list(key):
    return [v.strip() for v in knob(key).split(",") if v.strip()]


def knob_float(key, fallback):
    try:
        return float(knob(key))
    except ValueError:
        return fallback


def get_state(key, fallback=None):
    value = read_file(os.path.join(state_dir(), "state", key))
    return fallback if value is None else value.rstrip("\n")


def write_atomically(path, value):
    """Readers in other processes see the old value or the new one, never half."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(value)
    os.replace(tmp, path)


def set_state(key, value):
    write_atomically(os.path.join(state_dir(), "state", key), value)


def clear_state(key):
    try:
        os.unlink(os.path.join(state_dir(), "state", key))
    except FileNotFoundError:
        pass


def escape_field(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def unescape_field(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def record_call(tool, args):
    line = "\t".join(escape_field(f) for f in [tool] + list(args)) + "\n"
    fd = os.open(os.path.join(state_dir(), "calls.txt"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode("utf-8", "surrogateescape"))
    finally:
        os.close(fd)


def hang_if_asked(name):
    if name in knob_list("HANG"):
        time.sleep(knob_float("HANG_SECONDS", 3600.0))


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


# --- environment state -------------------------------------------------------


def env_up_at():
    try:
        return float(get_state("env_up_at", ""))
    except ValueError:
        return None


def env_is_up():
    at = env_up_at()
    return at is not None and time.time() >= at


def trigger_start():
    """The first trigger while down schedules the environment to come up."""
    if env_up_at() is not None or knob("ENV_CAN_START") != "1":
        return
    set_state("env_up_at", "%.3f" % (time.time() + knob_float("ENV_START_DELAY", 3.0)))


def installed():
    text = get_state("installed", "")
    return [line for line in text.split("\n") if line]


def set_installed(names):
    set_state("installed", "".join(n + "\n" for n in names))


# --- the Android script tool ---------------------------------------------------


def android_script(args):
    if args and args[0] == "package-list" and len(args) <= 2:
        hang_if_asked("package-list")
        if not env_is_up():
            if knob("GENERATION") != "1.0":
                trigger_start()
            out("ERROR: Android environment is not running\n")
            return 1
        mode = knob("LIST")
        if mode == "fail":
            sys.stderr.write("package-list: cannot reach the package service\n")
            return 1
        if mode == "empty":
            return 0
        if mode == "error":
            out("ERROR: package service unavailable\n")
            return 0
        # A real environment always lists its own system packages too.
        names = knob_list("SYSTEM_PACKAGES") + installed()
        if len(args) == 2:
            # A filter, as package managers have it: any name holding it, in any case.
            names = [n for n in names if args[1].lower() in n.lower()]
            if not names:
                out("".join(line + "\n" for line in [knob("LIST_NOMATCH")] if line))
                return 0
        out("".join(n + "\n" for n in names))
        return 0
    if args and args[0] == "install" and len(args) in (2, 3) and (len(args) == 2 or args[1] == "-r"):
        hang_if_asked("install")
        path = args[-1]
        if not env_is_up():
            out("ERROR: Android environment is not running\n")
            return 1
        if knob("INSTALL") == "fail" or not path.endswith(".apk") or not os.path.isfile(path):
            out("install failed: INSTALL_FAILED_INVALID_APK\n")
            return 1
        name = knob("APK_PACKAGE")
        names = installed()
        if name not in names:
            set_installed(names + [name])
        out("install success" if knob("INSTALL") == "noeol" else "install success\n")
        return 0
    if len(args) == 3 and args[0] == "uninstall" and args[1] == "-k":
        hang_if_asked("uninstall")
        if not env_is_up():
            out("ERROR: Android environment is not running\n")
            return 1
        if knob("UNINSTALL") == "fail":
            out("uninstall failed: DELETE_FAILED_INTERNAL_ERROR\n")
            return 1
        names = installed()
        if args[2] not in names:
            out("uninstall failed: unknown package\n")
            return 1
        set_installed([n for n in names if n != args[2]])
        out("Success\n")
        return 0
    sys.stderr.write("usage: android-script package-list [NAME] | install [-r] PATH | uninstall -k NAME\n")
    return 2


# --- /usr/bin/Vandu ---------------------------------------------------------


def vandu(args):
    if args == ["launcher", "checkready"]:
        hang_if_asked("checkready")
        mode = knob("CHECKREADY")
        if not env_is_up():
            out("NOT READY\n")
            return 1
        if mode.startswith("after:"):
            first = get_state("checkready_first")
            if first is None:
                first = "%.3f" % time.time()
                set_state("checkready_first", first)
            try:
                wait = float(mode[len("after:"):])
            except ValueError:
                wait = 0.0
            mode = "ready" if time.time() >= float(first) + wait else "never"
        if mode == "never":
            out("NOT READY\n")
            return 1
        if mode == "noeol":
            out("READY")
            return 0
        out("READY\n")
        return 1 if mode == "fail" else 0
    if len(args) == 6 and args[:2] == ["launcher", "createicon"] and args[2] == "-n" and args[4] == "-p":
        hang_if_asked("createicon")
        name, folder = args[3], args[5]
        if not env_is_up():
            sys.stderr.write("createicon: Android environment is not running\n")
            return 1
        if "/" in name or not os.path.isdir(folder):
            sys.stderr.write("createicon: bad name or folder\n")
            return 1
        write_file(os.path.join(folder, name + ".desktop"), desktop_entry(name, "Vandu launcher start " + name))
        return 0
    sys.stderr.write("usage: Vandu launcher checkready | Vandu launcher createicon -n NAME -p DIR\n")
    return 2


def android_start(args):
    hang_if_asked("start")
    if len(args) != 3 or args[0] != "-u":
        sys.stderr.write("usage: android-start -u USER ANDROID_PACKAGE\n")
        return 2
    user, name = args[1], args[2]
    if knob("START") != "ok":
        sys.stderr.write("android-start: activity manager refused the start\n")
        return 1
    if not env_is_up() or user != knob("VANDU_USER") or name not in installed():
        sys.stderr.write("android-start: cannot start %s as %s\n" % (name, user))
        return 1
    return 0


# --- host commands --------------------------------------------------------------


def real(program, args):
    for folder in ("/usr/bin", "/bin", "/usr/sbin", "/sbin"):
        path = os.path.join(folder, program)
        if os.access(path, os.X_OK):
            os.execv(path, [program] + list(args))
    sys.stderr.write("%s: not found\n" % program)
    return 127


def ps(args):
    if args != ["aux"]:
        return real("ps", args)
    hang_if_asked("ps")
    lines = [
        "USER         PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND",
        "root           1  0.0  0.1 167744 11820 ?        Ss   09:00   0:01 /sbin/init",
        "root         812  0.0  0.2 245560 20480 ?        Ssl  09:00   0:00 /usr/sbin/zazuved-daemon --container Vandu",
    ]
    if env_is_up():
        lines.append(
            "%-8s    4242  2.0  1.5 812345 65432 ?        Ssl  09:01   0:05 /usr/bin/merivad --container Vandu --session %s"
            % (knob("ENV_ACCOUNT"), knob("VANDU_USER"))
        )
    lines.append("root        4300  0.0  0.0   7064  2816 pts/0    R+   10:00   0:00 ps aux")
    out("\n".join(lines) + "\n")
    return 0


def active_line():
    mode = knob("ACTIVE_TIME")
    now = time.time()
    moment = None
    if mode == "auto":
        moment = env_up_at() if env_is_up() else None
    elif mode == "past":
        moment = now - 3600
    elif mode == "recent":
        moment = now - 5
    elif mode == "future":
        moment = now + 3600
    elif mode == "none":
        return None
    elif mode != "absent":
        return "     Active: active (running) since %s; running" % mode
    if moment is None:
        return "     Active: inactive (dead)"
    stamp = time.strftime("%a %Y-%m-%d %H:%M:%S %Z", time.localtime(moment))
    return "     Active: active (running) since %s; %ds ago" % (stamp, int(now - moment))


def systemctl(args):
    hang_if_asked("systemctl")
    words = [a for a in args if not a.startswith("-")]
    if "--user" not in args or len(words) != 2 or words[0] not in ("status", "start"):
        sys.stderr.write("systemctl: only 'status --user UNIT' and 'start --user UNIT' are simulated\n")
        return 1
    verb, unit = words
    if unit != knob("SERVICE_UNIT"):
        sys.stderr.write("Unit %s could not be found.\n" % unit)
        return 4 if verb == "status" else 5
    if verb == "start":
        if knob("GENERATION") == "1.0":
            trigger_start()
        return 0
    lines = [
        "\u25cf %s - Vandu Android container" % unit,
        "     Loaded: loaded (/usr/lib/systemd/user/%s; enabled; vendor preset: enabled)" % unit,
    ]
    active = active_line()
    if active is not None:
        lines.append(active)
    out("\n".join(lines) + "\n")
    return 0 if env_is_up() else 3


def dpkg(args):
    if len(args) == 2 and args[0] in ("-s", "--status") and args[1] == knob("PACKAGE"):
        hang_if_asked("dpkg")
        version = knob("PACKAGE_VERSION")
        if version == "absent":
            sys.stderr.write("dpkg-query: package '%s' is not installed and no information is available\n" % args[1])
            return 1
        out(
            "Package: %s\nStatus: install ok installed\nPriority: optional\nSection: utils\n"
            "Installed-Size: 40960\nMaintainer: Quenda <packages@quenda.example>\nArchitecture: arm64\n"
            "Version: %s\nDescription: Android application\n" % (args[1], version)
        )
        return 0
    return real("dpkg", args)


def apt(args):
    if args == ["list", "--upgradable"]:
        hang_if_asked("apt")
        sys.stderr.write("\nWARNING: apt does not have a stable CLI interface. Use with caution in scripts.\n\n")
        lines = ["Listing..."]
        for name in knob_list("UPGRADABLE"):
            lines.append("%s/stable 9.9.9 arm64 [upgradable from: %s]" % (name, knob("PACKAGE_VERSION")))
        out("\n".join(lines) + "\n")
        return 0
    return real("apt", args)


# --- layout of the fixed paths -------------------------------------------------------


def png(width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    raw = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def desktop_entry(name, command):
    return (
        "[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nIcon=%s\nTerminal=false\nCategories=Android;\n"
        % (name, command, name)
    )


def generation_key(generation):
    return "Vandu_" + generation.replace(".", "_")


def default_settings():
    script, start = knob("ANDROID_SCRIPT"), knob("START_COMMAND")
    doc = {}
    if knob("PROMPT_BOX") != "absent":
        doc["PromptBox"] = knob("PROMPT_BOX")
    doc["AppList"] = {knob("PACKAGE"): {"Vandu_1_0": start, "Vandu_2_0": start}}
    doc["Vandu_1_0"] = {"androidScript": script, "service": knob("SERVICE_UNIT")}
    doc["Vandu_2_0"] = {"androidScript": script}
    doc["Vandu_2_1"] = {"androidScript": script}
    return json.dumps(doc, indent=4) + "\n"


def put(path, content, binary=False):
    """Writes a file, or removes it when content is None."""
    if content is None:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if binary else "w") as f:
        f.write(content)


def layout(root):
    """Writes every fixed file from the knobs under root ("" inside the sandbox)."""

    def p(path):
        return root + path

    package, android = knob("PACKAGE"), knob("ANDROID_PACKAGE")
    version = knob("VERSION_JSON")
    if version == "":
        doc = {"Version": generation_key(knob("GENERATION"))}
        if knob("REAL_VERSION"):
            doc["VanduRealVersion"] = knob("REAL_VERSION")
        version = json.dumps(doc, indent=4) + "\n"
    put(p("/usr/share/config/vandu_version.json"), None if version == "absent" else version)
    settings = knob("SETTINGS_JSON") or default_settings()
    put(p("/usr/share/config/android_app.json"), None if settings == "absent" else settings)

    apps = p("/opt/apps/%s" % package)
    files = os.path.join(apps, "files")
    os.makedirs(files, exist_ok=True)
    for name in os.listdir(files):
        if name.endswith(".apk"):
            os.unlink(os.path.join(files, name))
    for name in knob_list("APK_FILES"):
        put(os.path.join(files, name), "PK\x03\x04 simulated APK of %s (%s)\n" % (android, name))
    entry = os.path.join(apps, "entries/applications/%s.desktop" % package)
    put(entry, desktop_entry(package, 'VanduAppLauncher %s "%s"' % (package, knob("START_COMMAND")))
        if knob("DESKTOP_ENTRY") == "present" else None)
    app_icon = png(512, 512, (30, 140, 220))
    icon = os.path.join(apps, "entries/icons/hicolor/512x512/apps/%s.png" % package)
    put(icon, app_icon if knob("APP_ICON") == "present" else None, binary=True)

    user = knob("VANDU_USER")
    unit = {"present": "User=%s\n" % user, "nouser": "", "absent": None}.get(knob("UNIT_FILE"), "User=%s\n" % user)
    if unit is not None:
        unit = ("[Unit]\nDescription=Vandu container daemon\nAfter=network.target\n\n[Service]\nType=simple\n"
                "%sExecStart=/usr/sbin/zazuved-daemon --container Vandu\nRestart=always\n\n"
                "[Install]\nWantedBy=multi-user.target\n" % unit)
    put(p("/etc/systemd/system/zazuved-daemon.service"), unit)

    env_icon = {"equal": app_icon, "different": png(512, 512, (220, 60, 40))}.get(knob("ENV_ICON"))
    try:
        os.makedirs(p("/home/%s/icons" % user), exist_ok=True)
        put(p("/home/%s/icons/%s.png" % (user, android)), env_icon, binary=True)
    except OSError as e:
        sys.stderr.write("simctl layout: cannot write the environment icon: %s\n" % e)

    applications = p("/usr/share/applications")
    os.makedirs(applications, exist_ok=True)
    put(os.path.join(applications, "com.android.documentsui.desktop"),
        desktop_entry("com.android.documentsui", "Vandu launcher start com.android.documentsui")
        if knob("DOCUMENTSUI_ENTRY") == "present" else None)
    os.makedirs(p("/usr/share/log"), exist_ok=True)
    os.makedirs(p("/usr/share/VanduAppLauncher/translations"), exist_ok=True)


# --- simctl ----------------------------------------------------------------------


def apply_live(key, value):
    """Knobs that also reset the live state they describe."""
    if key == "ENV_UP":
        if value == "1":
            set_state("env_up_at", "%.3f" % (time.time() - 3600))
        else:
            clear_state("env_up_at")
    elif key == "INSTALLED":
        set_installed([v.strip() for v in value.split(",") if v.strip()])
    elif key == "CHECKREADY":
        clear_state("checkready_first")


def set_knob(key, value):
    write_atomically(os.path.join(state_dir(), "knobs", key), value)
    apply_live(key, value)


def parse_scenario(path):
    knobs = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if "=" not in line:
                fail("%s:%d: expected KEY=VALUE" % (path, number))
            key, value = line.split("=", 1)
            if " #" in value:
                value = value[: value.index(" #")]
            knobs[key.strip()] = value.strip()
    return knobs


def simctl(args):
    if not args:
        fail("usage: simctl set|get|installed|calls|journal|layout|knobs|init ...")
    command, rest = args[0], args[1:]
    if command == "set" and len(rest) == 2:
        set_knob(rest[0], rest[1])
        return 0
    if command == "get" and len(rest) == 1:
        key = rest[0]
        if key == "env_up":
            out("1\n" if env_is_up() else "0\n")
        elif key.islower():
            out(get_state(key, "") + "\n")
        else:
            out(knob(key) + "\n")
        return 0
    if command == "installed" and not rest:
        out("".join(n + "\n" for n in installed()))
        return 0
    if command == "calls":
        path = os.path.join(state_dir(), "calls.txt")
        if rest == ["--clear"]:
            open(path, "w").close()
            return 0
        lines = [line for line in (read_file(path, "") or "").split("\n") if line]
        if rest == ["--json"]:
            out(json.dumps([[unescape_field(f) for f in line.split("\t")] for line in lines]) + "\n")
        else:
            out("".join(line + "\n" for line in lines))
        return 0
    if command == "journal" and not rest:
        out(read_file(os.environ.get("SIM_JOURNAL") or os.path.join(state_dir(), "journal.txt"), "") or "")
        return 0
    if command == "layout":
        layout(rest[1] if rest[:1] == ["--root"] and len(rest) == 2 else "")
        return 0
    if command == "knobs" and not rest:
        for key in sorted(set(DEFAULTS) | set(DERIVED) | set(os.listdir(os.path.join(state_dir(), "knobs")))):
            out("%s=%s\n" % (key, knob(key)))
        return 0
    if command == "init":
        # simctl init [--scenario FILE] [--set KEY=VALUE ...]: fresh knobs and state.
        knobs, i = {}, 0
        while i < len(rest):
            if rest[i] == "--scenario" and i + 1 < len(rest):
                knobs.update(parse_scenario(rest[i + 1]))
            elif rest[i] == "--set" and i + 1 < len(rest) and "=" in rest[i + 1]:
                key, value = rest[i + 1].split("=", 1)
                knobs[key] = value
            else:
                fail("simctl init: bad argument %r" % rest[i])
            i += 2
        # Knobs not given take their defaults, whatever an earlier run set.
        for folder in ("knobs", "state"):
            shutil.rmtree(os.path.join(state_dir(), folder), ignore_errors=True)
        for folder in ("knobs", "state", "screenshots"):
            os.makedirs(os.path.join(state_dir(), folder), exist_ok=True)
        for key, value in knobs.items():
            if not key or "/" in key:
                fail("simctl init: bad knob name %r" % key)
            set_knob(key, value)
        apply_live("ENV_UP", knob("ENV_UP"))
        apply_live("INSTALLED", knob("INSTALLED"))
        open(os.path.join(state_dir(), "calls.txt"), "a").close()
        return 0
    fail("simctl: unknown command %r" % " ".join(args))


def main():
    base = os.path.basename(sys.argv[0])
    name = TOOL_NAMES.get(base)
    args = sys.argv[1:]
    if name is None and os.environ.get("SIM_STATE") and base == os.path.basename(knob("ANDROID_SCRIPT")):
        name = "android-script"
    if name is None:
        fail("simulated environment: unknown tool name %s" % sys.argv[0])
    if name == "simctl":
        return simctl(args)
    record_call(name, args)
    handler = {
        "android-script": android_script,
        "Vandu": vandu,
        "android-start": android_start,
        "ps": ps,
        "systemctl": systemctl,
        "dpkg": dpkg,
        "apt": apt,
    }[name]
    return handler(args)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(0)
