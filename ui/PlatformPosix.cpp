/*
 * Serves the desktop requests through Qt and, where Qt offers no call, through /proc and helper
 * programs. Starting a sibling and asking whether it is installed both rest on programFile, while
 * bringing one to the front rests on runningInstance. Both lookups take their names from
 * programNames, so a changed name belongs there. Each call looks afresh at the PATH, the folder or
 * the process list; the install folder is the only state kept.
 */
#include "ui/PlatformPosix.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace {

// The kernel keeps at most this many characters of a process name in comm.
constexpr qsizetype kCommLength = 15;

// A directory with search permission also counts as executable, so the file check is needed to
// turn away a folder that has the program's name.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// An entry that cannot be opened, such as that of a process that has just gone, gives an empty
// text. Trimming drops the line break after a comm name, which would spoil the comparison with the
// known names.
QString readProcText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// A process that has ended but was not yet reaped keeps its /proc entry.
bool hasEnded(const QString& procDir) {
    const QString stat = readProcText(procDir + QStringLiteral("/stat"));
    // The process name stands in parentheses and may itself hold parentheses or spaces, so the
    // last one closes it. In "812 (quorvine) S 1" that is index 13, and the state letter is at 15.
    // An unreadable or cut-off text counts as ended.
    const qsizetype nameEnd = stat.lastIndexOf(u')');
    if (nameEnd < 0 || nameEnd + 2 >= stat.size())
        return true;
    const QChar state = stat.at(nameEnd + 2);
    return state == u'Z' || state == u'X';
}

// Starts `program` detached with `arguments`, each one argument, no shell.
LaunchResult startProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return {};
    return {QStringLiteral("%1 would not start (%2)").arg(program, process.errorString())};
}

}  // namespace

PosixPlatform::PosixPlatform(QString installFolder) : installFolder_(std::move(installFolder)) {}

bool PosixPlatform::shiftHeld() const {
    // Asks the window system for the present state; keyboardModifiers() would give the state as of
    // the last event received.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void PosixPlatform::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

LaunchResult PosixPlatform::openUrl(const QString& url) {
    if (QDesktopServices::openUrl(QUrl(url))) return {};
    return {QStringLiteral("the desktop has no program for %1: addresses (is xdg-open installed?)")
                .arg(QUrl(url).scheme())};
}

LaunchResult PosixPlatform::startSshConsole(const QString& ip) {
    const QString putty = QStandardPaths::findExecutable(QStringLiteral("putty"));
    if (!putty.isEmpty()) return startProgram(putty, {QStringLiteral("-ssh"), ip});
    // The first terminal found is the one used: if it will not start, that is reported and the
    // next is not tried.
    for (const QString& terminal : {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
        const QString path = QStandardPaths::findExecutable(terminal);
        if (!path.isEmpty()) return startProgram(path, {QStringLiteral("-e"), QStringLiteral("ssh"), ip});
    }
    return {QStringLiteral("none of putty, x-terminal-emulator and xterm is on the PATH")};
}

QStringList PosixPlatform::programNames(SiblingProgram program) {
    if (program == SiblingProgram::Controller)
        return {QStringLiteral("plovermast-controller"), QStringLiteral("Plovermast_Controller")};
    return {QStringLiteral("quorvine"), QStringLiteral("Quorvine")};
}

QString PosixPlatform::programFile(SiblingProgram program) const {
    const QStringList names = programNames(program);
    // The PATH is searched for both names before the install folder is looked at, so Quorvine on
    // the PATH wins over quorvine in the folder.
    for (const QString& name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    for (const QString& name : names) {
        const QString path = QDir(installFolder_).filePath(name);
        if (isExecutableFile(path))
            return path;
    }
    return {};
}

bool PosixPlatform::isInstalled(SiblingProgram program) const {
    return !programFile(program).isEmpty();
}

LaunchResult PosixPlatform::startSibling(SiblingProgram program, const QString& url) {
    const QString file = programFile(program);
    if (file.isEmpty())
        return {QStringLiteral("%1 is neither on the PATH nor in %2")
                    .arg(programNames(program).join(QStringLiteral(" or ")), installFolder_)};
    return startProgram(file, {url});
}

PosixPlatform::Instance PosixPlatform::runningInstance(SiblingProgram program) {
    QStringList names;
    for (const QString& name : programNames(program))
        names << name << name + QStringLiteral(".exe");

    const uint user = static_cast<uint>(getuid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        const QString dir = proc.filePath(entry);
        if (QFileInfo(dir).ownerId() != user)
            continue;
        const QString comm = readProcText(dir + QStringLiteral("/comm"));
        const QString exe = QFileInfo(QFile::symLinkTarget(dir + QStringLiteral("/exe"))).fileName();
        for (const QString& name : names) {
            // The kernel shows plovermast-controller as plovermast-cont, so the name is cut to the
            // same 15 characters before comparing. hasEnded comes last because it reads one more
            // file, which only a match needs.
            if ((exe == name || (!comm.isEmpty() && comm == name.left(kCommLength))) && !hasEnded(dir))
                return {pid, name};
        }
    }
    return {};
}

bool PosixPlatform::bringToFront(SiblingProgram program) {
    const Instance instance = runningInstance(program);
    if (instance.pid == 0)
        return false;
    const QString wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // The tool runs on its own and its outcome is not seen. The true returned below says that an
    // instance runs, not that its window came forward.
    if (!wmctrl.isEmpty())
        QProcess::startDetached(wmctrl, {QStringLiteral("-x"), QStringLiteral("-a"), instance.name});
    else if (!xdotool.isEmpty())
        QProcess::startDetached(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(instance.pid),
                                QStringLiteral("windowactivate")});
    return true;
}

std::unique_ptr<Platform> createPlatform() { return std::make_unique<PosixPlatform>(); }
