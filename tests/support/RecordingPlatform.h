#pragma once
// A Platform that records every effect as a line of text ("open http://…",
// "start MediaPlayer rtp://…", "raise Controller", "ssh 10.0.0.5",
// "clipboard:<text>") and answers the questions from its settings. A launch
// of a kind named in `failing` ("open", "ssh", "start") records nothing and
// fails with `failure`.

#include "ui/Platform.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

class RecordingPlatform final : public Platform {
public:
    bool shift = false;
    std::set<SiblingProgram> running;
    std::set<SiblingProgram> installed;
    std::vector<std::string> log;
    std::set<std::string> failing;
    QString failure = QStringLiteral("nothing is installed to do it");
    // Runs inside every program start, as a launch's nested message loop would
    // let queued work run (a security prompt on Windows).
    std::function<void()> whileStarting;

    static std::string name(SiblingProgram program) {
        return program == SiblingProgram::Controller ? "Controller" : "MediaPlayer";
    }

    bool shiftHeld() const override { return shift; }
    void setClipboardText(const QString& text) override { record("clipboard:", text); }
    LaunchResult openUrl(const QString& url) override { return launch("open", url); }
    LaunchResult startSshConsole(const QString& ip) override { return launch("ssh", ip); }
    bool bringToFront(SiblingProgram program) override {
        if (!running.contains(program))
            return false;
        log.push_back("raise " + name(program));
        return true;
    }
    bool isInstalled(SiblingProgram program) const override { return installed.contains(program); }
    LaunchResult startSibling(SiblingProgram program, const QString& url) override {
        if (failing.contains("start")) return {failure};
        record("start " + name(program) + ' ', url);
        if (whileStarting) whileStarting();
        return {};
    }

private:
    LaunchResult launch(const std::string& kind, const QString& text) {
        if (failing.contains(kind)) return {failure};
        record(kind + ' ', text);
        return {};
    }
    void record(const std::string& what, const QString& text) { log.push_back(what + text.toStdString()); }
};
