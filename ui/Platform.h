#pragma once
// What the row actions need from the desktop: the Shift key, the clipboard,
// opening a URL, starting the ssh console and the maker's two sibling
// programs, and finding a running sibling. One implementation per platform
// (PlatformWin.cpp under Q_OS_WIN, PlatformPosix.cpp elsewhere) is chosen when
// the program is built; tests put a recording fake in its place.
//
// Every launch is fire-and-forget: nothing waits for the started program. A
// launch that cannot start (no program installed, no handler for the URL's
// scheme, a program that will not run) says why, for the window to show.

#include <QString>

#include <memory>

enum class SiblingProgram {
    Controller,  // the maker's controller application
    MediaPlayer, // the maker's media application
};

// What became of a launch: started, or why not.
struct [[nodiscard]] LaunchResult {
    // Why nothing was started, as a clause ("quorvine is not installed");
    // empty when the program started or the URL went to its handler.
    QString failure;
    bool started() const { return failure.isEmpty(); }
};

class Platform {
public:
    virtual ~Platform() = default;

    // The state of the Shift key at the moment of the call.
    virtual bool shiftHeld() const = 0;

    // Replaces the whole clipboard content with `text`.
    virtual void setClipboardText(const QString& text) = 0;

    // Opens `url` with the user's default handler for its scheme.
    virtual LaunchResult openUrl(const QString& url) = 0;

    // Starts an ssh console connected to `ip`.
    virtual LaunchResult startSshConsole(const QString& ip) = 0;

    // When an instance of `program` is running, requests that its window come
    // to the front (restored and made active where the desktop allows) and
    // returns true; returns false when none runs. Does not wait.
    virtual bool bringToFront(SiblingProgram program) = 0;

    // True when the program file of `program` exists where it is installed.
    virtual bool isInstalled(SiblingProgram program) const = 0;

    // Starts `program` with `url` as its one argument.
    virtual LaunchResult startSibling(SiblingProgram program, const QString& url) = 0;
};

// The implementation for the platform this program was built for.
std::unique_ptr<Platform> createPlatform();
