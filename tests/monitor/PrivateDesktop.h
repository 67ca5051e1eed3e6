#pragma once
// A private X server (Xvfb, on a display number it picks itself), with a system tray (trayer)
// unless asked without, for tests that need a real desktop rather than the offscreen platform. Started before the
// application object, so that the application connects to it; both programs end with the
// test process, even when it crashes.

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateDesktop {
public:
    enum class Tray { With, Without };

    explicit PrivateDesktop(Tray tray = Tray::With)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            error = QByteArray("pipe: ").append(std::strerror(errno));
            return;
        }
        // Xvfb writes its display number to the descriptor once it takes connections.
        m_xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, ready[1]);
        ::close(ready[1]);
        const QByteArray display = readLine(ready[0], 30000);
        ::close(ready[0]);
        if (display.isEmpty()) {
            error = "Xvfb did not start (scripts/install-deps.sh installs xvfb)";
            return;
        }
        this->display = QByteArray(":").append(display);
        ::setenv("DISPLAY", this->display.constData(), 1);
        if (tray == Tray::Without)
            return;
        // A tray in the bottom right corner, as a desktop panel has.
        m_trayer = spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                          "24", "--transparent", "false"},
                         -1);
    }

    ~PrivateDesktop()
    {
        for (pid_t pid : {m_trayer, m_xvfb}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Whether trayer still runs; when it could not be started its child has ended.
    bool trayRunning() const { return m_trayer > 0 && ::waitpid(m_trayer, nullptr, WNOHANG) == 0; }

    QByteArray display;  // ":N"; empty when Xvfb did not start
    QByteArray error;    // why the desktop is not there; empty when it is

private:
    // Starts a program found on the PATH, its output discarded; passFd, when given, becomes
    // its descriptor 3.
    static pid_t spawn(std::initializer_list<const char*> arguments, int passFd)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (passFd >= 0)
            ::dup2(passFd, 3);   // dup2 clears close-on-exec on the copy
        std::vector<char*> argv;
        for (const char* a : arguments)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    // Reads digits up to a line end; empty when the writer ends first or after timeoutMs.
    static QByteArray readLine(int fd, int timeoutMs)
    {
        QByteArray line;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0) {
            char c = 0;
            if (::read(fd, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line.append(c);
        }
        return {};
    }

    pid_t m_xvfb = -1;
    pid_t m_trayer = -1;
};
