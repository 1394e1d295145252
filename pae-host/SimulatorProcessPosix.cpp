/*
 * Starts the simulator with fork and execv, reads its first line of standard output through a pipe
 * to learn the port it bound, and ends it with SIGTERM. Stop serves both the failed constructor
 * and the destructor. It resets its fields, so a second call does nothing.
 */
#include "pae-host/SimulatorProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace RuDad::PaeHost {

namespace {

const std::string kListening = "dcsupply-sim listening on 127.0.0.1 port ";

std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    // Reads one byte at a time, so the read stops exactly at the first newline. End of file or an
    // error also stops it, and yields what was read so far.
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace

const char* const kWithoutSupplyHelp =
    "  Without --supply it starts the simulated supply beside pae-host on a free local port.\n";
const char* const kSupplyOptionHelp =
    "  --supply RESOURCE   the VISA resource of a DC supply to use instead of the simulator\n";

SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>& options,
                                   const std::string& logPath)
{
    std::vector<std::string> arguments = {program, "--port", "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("cannot start " + program + ": no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        // A process group of its own keeps the terminal's Ctrl-C away from it;
        // the signals its owner holds back for its own handling are its own again.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
#if defined(__linux__)
        // Ends with its owner, even one that is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (!logPath.empty()) {
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, STDERR_FILENO);
                close(log);
            }
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the write end then closes, and the parent reads an empty
        // line and throws.
        _exit(127);
    }
    // If the parent kept its own write end open, it would never see end of file when the child
    // dies silently, and ReadLine would block.
    close(pipeEnds[1]);
    output = pipeEnds[0];
    process = child;
    // A failed fork gives -1, so no line is read and the port check below fails.
    const std::string line = child > 0 ? ReadLine(output) : std::string();
    const unsigned long number =
        line.rfind(kListening, 0) == 0 ? std::strtoul(line.c_str() + kListening.size(), nullptr, 10) : 0;
    if (number == 0 || number > 65535) {
        Stop();
        throw std::runtime_error("the simulated supply " + program + " did not start");
    }
    port = static_cast<std::uint16_t>(number);
}

SimulatorProcess::~SimulatorProcess()
{
    Stop();
}

void SimulatorProcess::Stop()
{
    if (process > 0) {
        kill(static_cast<pid_t>(process), SIGTERM);
        // Waiting reaps the child, so no zombie process is left.
        waitpid(static_cast<pid_t>(process), nullptr, 0);
        process = -1;
    }
    if (output >= 0) {
        close(output);
        output = -1;
    }
}

}  // namespace RuDad::PaeHost
