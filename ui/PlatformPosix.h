#pragma once
// The platform layer for Linux and other POSIX desktops.
//
// - URLs open with the desktop's default handler (QDesktopServices).
// - Programs start detached with an argument list; no shell ever sees an
//   argument.
// - The sibling programs are looked for on the PATH under the names below, in
//   this order, then in the install folder (/opt/kestran by default):
//     controller:         plovermast-controller, Plovermast_Controller
//     media application:  quorvine, Quorvine
// - A running sibling is recognised by its process name (/proc/<pid>/comm, or
//   the file name of /proc/<pid>/exe), among this user's processes, under the
//   names above or with ".exe" appended. Its window is brought forward with
//   `wmctrl -x -a NAME` when wmctrl is installed, else with
//   `xdotool search --onlyvisible --pid PID windowactivate`; this works on X11
//   desktops and is silently skipped where the desktop forbids it (Wayland) or
//   neither tool is installed. Without /proc no running instance is found.
// - The ssh console is PuTTY (`putty -ssh IP`) when putty is on the PATH, else
//   the desktop's terminal (x-terminal-emulator, else xterm) running `ssh IP`.
// - A launch that cannot start says why: a program on none of these places, a
//   program that would not run (with the system's reason), a URL scheme the
//   desktop has no handler for.

#include "ui/Platform.h"

#include <QString>
#include <QStringList>

class PosixPlatform final : public Platform {
public:
    explicit PosixPlatform(QString installFolder = QStringLiteral("/opt/kestran"));

    bool shiftHeld() const override;
    void setClipboardText(const QString& text) override;
    LaunchResult openUrl(const QString& url) override;
    LaunchResult startSshConsole(const QString& ip) override;
    bool bringToFront(SiblingProgram program) override;
    bool isInstalled(SiblingProgram program) const override;
    LaunchResult startSibling(SiblingProgram program, const QString& url) override;

    // The names `program` is installed and runs under, most usual first.
    static QStringList programNames(SiblingProgram program);
    // The program file that starts `program`, or an empty text when none exists.
    QString programFile(SiblingProgram program) const;

    struct Instance {
        qint64 pid = 0;  // 0: none runs
        QString name;    // the name it was recognised by
    };
    // A process of this user that runs `program`.
    static Instance runningInstance(SiblingProgram program);

private:
    QString installFolder_;
};
