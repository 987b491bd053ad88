// The Windows platform layer: the shell opens URLs and starts programs, the
// sibling programs are found by their window classes, and the Shift key is read
// from the keyboard state. Built only for Windows.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "ui/Platform.h"
#include "ui/WindowsCommandLine.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

namespace {

const QString kPuttyProgram = QStringLiteral("C:\\Program Files\\PuTTY\\putty.exe");

const wchar_t* windowClass(SiblingProgram program) {
    return program == SiblingProgram::Controller ? L"Plovermast Controller" : L"Quorvine";
}

QString programPath(SiblingProgram program) {
    return program == SiblingProgram::Controller
               ? QStringLiteral("C:\\KESTRAN\\Plovermast_Controller.exe")
               : QStringLiteral("C:\\KESTRAN\\Quorvine.exe");
}

const wchar_t* wide(const QString& text) { return reinterpret_cast<const wchar_t*>(text.utf16()); }

// Opens `file` (a URL or a program) with the verb "open" in a normally shown
// window; `parameters`, when not empty, is the program's command line after its
// name. A result of 32 or less is the shell's reason for not opening it.
LaunchResult shellOpen(const QString& file, const QString& parameters = {}) {
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", wide(file), parameters.isEmpty() ? nullptr : wide(parameters), nullptr, SW_SHOW));
    if (result > 32) return {};
    switch (result) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return {file + QStringLiteral(" was not found")};
    case SE_ERR_NOASSOC: return {QStringLiteral("no program is set to open ") + file};
    case SE_ERR_ACCESSDENIED: return {QStringLiteral("access to ") + file + QStringLiteral(" was denied")};
    default: return {QStringLiteral("the shell could not open %1 (error %2)").arg(file).arg(qint64(result))};
    }
}

class WindowsPlatform final : public Platform {
public:
    bool shiftHeld() const override { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

    void setClipboardText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }

    LaunchResult openUrl(const QString& url) override { return shellOpen(url); }

    LaunchResult startSshConsole(const QString& ip) override {
        return shellOpen(u'"' + kPuttyProgram + u'"', QStringLiteral("-ssh ") + quoteWindowsArgument(ip));
    }

    bool bringToFront(SiblingProgram program) override {
        HWND window = FindWindowW(windowClass(program), nullptr);
        if (!window)
            return false;
        ShowWindowAsync(window, SW_RESTORE);
        ShowWindowAsync(window, SW_SHOW);
        SetForegroundWindow(window);
        return true;
    }

    bool isInstalled(SiblingProgram program) const override {
        return QFileInfo(programPath(program)).isFile();
    }

    LaunchResult startSibling(SiblingProgram program, const QString& url) override {
        return shellOpen(programPath(program), quoteWindowsArgument(url));
    }
};

}  // namespace

std::unique_ptr<Platform> createPlatform() { return std::make_unique<WindowsPlatform>(); }

#endif  // Q_OS_WIN
