/*
 * Runs the simulator as a child process whose standard output is a pipe, reads its first line to
 * learn the port it bound, and offers that port as a socket resource text. The destructor
 * terminates and reaps the child.
 */
#include "SimulatedSupply.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace RuDad::PowerAddedEfficiency::Testing {

namespace {

const std::string kListening = "dcsupply-sim listening on 127.0.0.1 port ";

// Reads one byte at a time, so nothing after the line feed is taken from the pipe. It returns the
// line without its line feed, or whatever it had when the read reached end of file.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace

SimulatedSupply::SimulatedSupply(const std::vector<std::string>& options)
{
    const char* program = std::getenv("DCSUPPLY_SIM");
    if (program == nullptr) {
        throw std::runtime_error("DCSUPPLY_SIM names no simulator");
    }
    // With "--port 0" the simulator picks its own port and names it in the listening line.
    std::vector<std::string> arguments = {program, "--port", "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("no pipe for the simulator");
    }
    pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(program, argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    output = pipeEnds[0];
    const std::string line = ReadLine(output);
    // If fork failed, no process holds the write end, so the read sees end of file, the line is
    // empty and the constructor throws. A line without the listening prefix throws as well.
    if (pid < 0 || line.rfind(kListening, 0) != 0) {
        throw std::runtime_error("the simulator did not start: " + line);
    }
    // For example, "…port 40123" gives 40123.
    port = std::stoi(line.substr(kListening.size()));
}

SimulatedSupply::~SimulatedSupply()
{
    // The child never gets here, because it either replaces itself with execv or leaves through
    // _exit. waitpid reaps the terminated process.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(output);
}

std::string SimulatedSupply::Resource() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

}  // namespace RuDad::PowerAddedEfficiency::Testing
