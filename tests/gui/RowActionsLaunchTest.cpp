// The row actions through the real POSIX platform layer. Stand-in programs
// named like the sibling applications, PuTTY and the terminal sit alone on the
// PATH and record the arguments they receive, NUL-separated. Web pages go to
// the desktop's URL handler, which the test takes over for http.

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "ui/PlatformPosix.h"
#include "ui/RowActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    // Qt calls this by its name, "open", through the meta-object system, so it must remain a slot
    // that takes one QUrl.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

class LaunchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin.isValid() && records.isValid() && installFolder.isValid());
        // Saved before the next line replaces it; TearDown puts it back, so the change does not
        // leak into the next test.
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        QDesktopServices::setUrlHandler("http", &browser, "open");
        // A stand-in of the test before may still be on its way out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both programs share the one 20 second deadline. A sibling still running after that fails
        // the test here, because its launches would turn into raises.
        for (SiblingProgram program : {SiblingProgram::Controller, SiblingProgram::MediaPlayer}) {
            while (PosixPlatform::runningInstance(program).pid != 0 && std::chrono::steady_clock::now() < deadline)
                QThread::msleep(20);
            ASSERT_EQ(PosixPlatform::runningInstance(program).pid, 0)
                << "a sibling program is running on this machine; these tests need it closed";
        }
    }
    void TearDown() override {
        qputenv("PATH", savedPath);
        QDesktopServices::unsetUrlHandler("http");
        // Closing the write channel gives the script's `read` an end of file, so it ends by itself
        // and the next SetUp does not find it.
        if (sleeper.state() != QProcess::NotRunning) {
            sleeper.closeWriteChannel();
            sleeper.waitForFinished(5000);
        }
    }

    // A program in `folder` that records its arguments under the name `name`.
    void installRecorder(const QString& folder, const QString& name) {
        writeScript(QDir(folder).filePath(name),
                    QStringLiteral("printf '%s\\0' \"$@\" > '%1.args'\n: > '%1.done'\n")
                        .arg(records.filePath(name)));
    }
    void installRecorder(const QString& name) { installRecorder(bin.path(), name); }

    // Runs a program named `name` that stays until the test ends.
    void runSibling(const QString& name) {
        // Kept in a folder outside PATH, so the program counts as running without also counting as
        // installed.
        const QString path = QDir(sleeperFolder.path()).filePath(name);
        // Blocks on standard input, which QProcess holds open until TearDown closes it.
        writeScript(path, QStringLiteral("read -r line\n"));
        sleeper.start(path, {});
        ASSERT_TRUE(sleeper.waitForStarted(5000));
    }

    static void writeScript(const QString& path, const QString& body) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toLocal8Bit());
        // Closed before anyone runs it, since Linux refuses to execute a file that is open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments the stand-in `name` received, once it has written them.
    Arguments recorded(const QString& name) {
        // Polls every 10 ms for up to 20 seconds. On a timeout it records a failure and returns an
        // empty list; ASSERT macros cannot be used in a function that returns a value.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!QFile::exists(records.filePath(name + ".done"))) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << name.toStdString() << " was not started";
                return {};
            }
            QThread::msleep(10);
        }
        return split(records.filePath(name + ".args"));
    }

    // Does not wait, so false may just mean "not yet". Ask it after recorded() has returned for
    // the program that should have started, or after a pause.
    bool started(const QString& name) const { return QFile::exists(records.filePath(name + ".done")); }

    // Cuts at each NUL: in "-e", NUL, "ssh", NUL the cuts at 2 and 6 give "-e" and "ssh". Bytes
    // after the last NUL are dropped, and an unreadable file gives an empty list.
    static Arguments split(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        Arguments arguments;
        const QByteArray bytes = file.readAll();
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\0') {
                arguments.emplace_back(bytes.constData() + start, i - start);
                start = i + 1;
            }
        }
        return arguments;
    }

    int addRow(const QString& hostName, const QString& mac = {}) {
        return table.addRow(QStringLiteral("10.0.0.5"), hostName, mac, {});
    }

    // Order matters here: members are built from top to bottom, `platform` needs the path of
    // installFolder, and `actions` needs `table` and `platform`.
    QTemporaryDir bin, records, installFolder, sleeperFolder;
    QByteArray savedPath;
    QProcess sleeper;
    UrlRecorder browser;
    DeviceTable table;
    PosixPlatform platform{installFolder.path()};
    RowActions actions{table, platform};
};

TEST_F(LaunchTest, AHostileNdiNameReachesTheMediaApplicationAsOneArgument) {
    installRecorder("quorvine");
    const QString pwned = records.filePath("pwned");
    // arg() puts the path in all three %1 places. Had a shell read the name, the file could
    // appear; the redirection would create it even with no touch on the PATH.
    const QString hostName = QStringLiteral("Cam \"1\" 'x' \\ ; $(touch %1) `touch %1` | & > %1 \t*").arg(pwned);
    const int row = addRow(hostName);

    // An empty string means there was no failure to report; a failed launch returns its message
    // instead.
    EXPECT_EQ(actions.doubleClick(row, Protocol::NDI), QString());

    EXPECT_EQ(recorded("quorvine"), Arguments{("ndi://" + hostName + "/").toStdString()});
    EXPECT_FALSE(QFile::exists(pwned));
}

TEST_F(LaunchTest, NdiPrefersAnInstalledController) {
    installRecorder("quorvine");
    installRecorder("plovermast-controller");
    const int row = addRow("Camera 1", "00-11");

    EXPECT_EQ(actions.doubleClick(row, Protocol::NDI), QString());

    // The MAC text follows the slash, and the space in the name stays a plain space. With no MAC
    // the address simply ends in the slash.
    EXPECT_EQ(recorded("plovermast-controller"), Arguments{"ndi://Camera 1/00-11"});
    EXPECT_FALSE(started("quorvine"));
}

TEST_F(LaunchTest, SiblingsAreFoundInTheInstallFolderAfterThePath) {
    installRecorder(installFolder.path(), "Plovermast_Controller");
    // Nothing is on the PATH here, so the match can come only from the install folder, where the
    // name is spelled with capitals and an underscore.
    const int row = addRow("Camera 1");

    EXPECT_TRUE(platform.isInstalled(SiblingProgram::Controller));
    EXPECT_FALSE(platform.isInstalled(SiblingProgram::MediaPlayer));
    EXPECT_EQ(actions.doubleClick(row, Protocol::NDI), QString());

    EXPECT_EQ(recorded("Plovermast_Controller"), Arguments{"ndi://Camera 1/"});
}

TEST_F(LaunchTest, SapStartsTheMediaApplicationWithTheRtpAddress) {
    installRecorder("quorvine");
    const int row = addRow("stream");

    EXPECT_EQ(actions.doubleClick(row, Protocol::SAP), QString());

    EXPECT_EQ(recorded("quorvine"), Arguments{"rtp://10.0.0.5"});
    EXPECT_EQ(browser.opened, Arguments{});
}

TEST_F(LaunchTest, ARunningMediaApplicationIsRaisedAndNothingStarts) {
    installRecorder("quorvine");
    installRecorder("plovermast-controller");
    installRecorder("wmctrl");
    installRecorder("xdotool");
    runSibling("Quorvine");
    const int row = addRow("Camera 1");

    const PosixPlatform::Instance instance = PosixPlatform::runningInstance(SiblingProgram::MediaPlayer);
    // The kernel names a script's process after the script file, and the shell runs it in the
    // process QProcess started, so both name and pid match.
    EXPECT_EQ(instance.pid, sleeper.processId());
    EXPECT_EQ(instance.name, "Quorvine");
    EXPECT_EQ(PosixPlatform::runningInstance(SiblingProgram::Controller).pid, 0);

    EXPECT_EQ(actions.doubleClick(row, Protocol::NDI), QString());
    EXPECT_EQ(recorded("wmctrl"), (Arguments{"-x", "-a", "Quorvine"}));
    EXPECT_FALSE(started("xdotool"));

    // With wmctrl gone the raise falls to xdotool, which is given the process id instead of the
    // window class.
    QFile::remove(QDir(bin.path()).filePath("wmctrl"));
    EXPECT_EQ(actions.doubleClick(row, Protocol::SAP), QString());
    EXPECT_EQ(recorded("xdotool"), (Arguments{"search", "--onlyvisible", "--pid",
                                              std::to_string(sleeper.processId()), "windowactivate"}));

    // Nothing signals that a program was not started, so a wrong start gets 300 ms to leave its
    // record before the checks.
    QThread::msleep(300);
    EXPECT_FALSE(started("quorvine"));
    EXPECT_FALSE(started("plovermast-controller"));
}

TEST_F(LaunchTest, LiveWireStartsTheMediaApplicationThenOpensTheWebPage) {
    installRecorder("quorvine");
    // The stream address is taken from the middle of the MAC column's text, while the web page
    // uses the row's own address, 10.0.0.5.
    const int row = addRow("Studio", "Stream 239.192.1.10 L24");

    EXPECT_EQ(actions.doubleClick(row, Protocol::LiveWire), QString());

    EXPECT_EQ(recorded("quorvine"), Arguments{"rtp://239.192.1.10"});
    EXPECT_EQ(browser.opened, Arguments{"http://10.0.0.5"});
}

TEST_F(LaunchTest, GoToUpdateOpensTheUpdatePage) {
    EXPECT_EQ(actions.goToUpdate(addRow("device")), QString());
    EXPECT_EQ(browser.opened, Arguments{"http://10.0.0.5/update"});
}

TEST_F(LaunchTest, SshConsoleIsPuttyWhenInstalled) {
    installRecorder("putty");
    installRecorder("x-terminal-emulator");
    EXPECT_TRUE(platform.startSshConsole("10.0.0.5").started());
    EXPECT_EQ(recorded("putty"), (Arguments{"-ssh", "10.0.0.5"}));
    EXPECT_FALSE(started("x-terminal-emulator"));
}

TEST_F(LaunchTest, SshConsoleFallsBackToTheDesktopTerminal) {
    installRecorder("x-terminal-emulator");
    installRecorder("xterm");
    EXPECT_TRUE(platform.startSshConsole("10.0.0.5").started());
    EXPECT_EQ(recorded("x-terminal-emulator"), (Arguments{"-e", "ssh", "10.0.0.5"}));

    // Removing the first choice exposes the next one. The changed address shows that the second
    // record comes from the second call.
    QFile::remove(QDir(bin.path()).filePath("x-terminal-emulator"));
    EXPECT_TRUE(platform.startSshConsole("10.0.0.6").started());
    EXPECT_EQ(recorded("xterm"), (Arguments{"-e", "ssh", "10.0.0.6"}));
}

// Nothing installed, or a program that will not run: each launch says why,
// and nothing is started in its place.
TEST_F(LaunchTest, ALaunchThatCannotStartSaysWhy) {
    const int row = addRow("Camera 1");
    const QString folder = installFolder.path();
    EXPECT_EQ(actions.doubleClick(row, Protocol::SAP),
              "Could not start the media application with rtp://10.0.0.5: quorvine or Quorvine is neither on the "
              "PATH nor in " + folder + ".");
    // With neither sibling installed, the NDI message speaks of the media application, not of the
    // controller.
    EXPECT_EQ(actions.doubleClick(row, Protocol::NDI),
              "Could not start the media application with ndi://Camera 1/: quorvine or Quorvine is neither on the "
              "PATH nor in " + folder + ".");
    EXPECT_EQ(platform.startSshConsole("10.0.0.5").failure,
              "none of putty, x-terminal-emulator and xterm is on the PATH");

    // A program file whose interpreter is missing cannot be executed.
    const QString putty = QDir(bin.path()).filePath("putty");
    // Creates the file with its execute permission; opening it again below replaces the content
    // and keeps that permission.
    writeScript(putty, {});
    QFile script(putty);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    const LaunchResult console = platform.startSshConsole("10.0.0.5");
    // Only the start is compared, as the reason in the brackets is not fixed by this test.
    EXPECT_TRUE(console.failure.startsWith(putty + " would not start (")) << console.failure.toStdString();
    EXPECT_EQ(browser.opened, Arguments{});
}

TEST_F(LaunchTest, CopyReplacesTheClipboardText) {
    QGuiApplication::clipboard()->setText("before");
    actions.copyHostName(addRow("Studio \u00e9"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Studio \u00e9"));
    // Row 0 is the row just added, and its MAC is empty: copying an empty cell clears the old text
    // instead of leaving it.
    actions.copyMacAddress(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

// The platform finds a running sibling among all of this user's processes, so
// the stand-ins of one run are seen by any other run on the machine (another
// checkout's tests, a parallel ctest) and turn its starts into raises. Runs
// take turns on a lock that every run of this program on the machine shares;
// the kernel releases it when the process ends, however it ends.
void waitForOtherRunsToEnd() {
    const QByteArray path = QDir::temp().filePath(QStringLiteral("lumivesta-launch-tests.lock")).toLocal8Bit();
    // flock needs no write access, so read-only is enough. O_CLOEXEC keeps the descriptor out of
    // the started programs: the lock belongs to the open file, and a child that outlived this
    // process would go on holding it.
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    // Gives up with status 2, since running without the lock could disturb another run.
    if (fd < 0) {
        std::perror(path.constData());
        std::exit(2);
    }
    // Waits without a time limit and tries again when a signal interrupts it. The descriptor is
    // left open on purpose, because closing it would give up the lock.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            std::perror("flock");
            std::exit(2);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    waitForOtherRunsToEnd();
    // Must be set before QGuiApplication is built, which is when Qt picks its platform plugin; the
    // tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "RowActionsLaunchTest.moc"
