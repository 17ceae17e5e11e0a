// A desktop of the test's own: programs started with their own environment (a display from
// Xvfb, a session bus from dbus-daemon), their output kept in a file, stopped at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing_support {

inline std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// A program with env added to (or, for NAME=, blanked in) the test's environment. Its
// standard output and error go to output (or nowhere); keepFd stays open for it.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::filesystem::path& output = {},
        int keepFd = -1) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    // A test that dies leaves no daemons behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (std::string& e : env) ::putenv(e.data());
    const int out = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    (void)keepFd;
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(SIGKILL); }
  // Sends it a signal without waiting (SIGSTOP: a program that hangs).
  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // Asks it to end and waits up to five seconds; its exit status, or -1.
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return -1;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

// Starts argv, which writes one line (a display number, a bus address) to the descriptor
// named where an argument says "{fd}"; returns the line, empty if none came within ten seconds.
inline std::string StartAndReadLine(std::optional<Child>& child, std::vector<std::string> argv) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  for (std::string& a : argv)
    if (const size_t at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
  child.emplace(std::move(argv), std::vector<std::string>{}, std::filesystem::path{}, fds[1]);
  ::close(fds[1]);
  std::string line;
  pollfd wait{fds[0], POLLIN, 0};
  for (char c = 0; ::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n';) line += c;
  ::close(fds[0]);
  return line;
}

// Xvfb on a free display; its name (":N"), or empty.
inline std::string StartXvfb(std::optional<Child>& server, const std::string& xvfb) {
  const std::string number = StartAndReadLine(
      server, {xvfb, "-displayfd", "{fd}", "-screen", "0", "720x1280x24", "-nolisten", "tcp"});
  return number.empty() ? "" : ":" + number;
}

// A private session bus that starts no services of its own (the machine's notification
// daemon among them): only the programs a test starts are on it. Its address, or empty.
inline std::string StartSessionBus(std::optional<Child>& bus, const std::string& dbusDaemon,
                                   const std::filesystem::path& folder) {
  const std::filesystem::path config = folder / "session-bus.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  return StartAndReadLine(bus, {dbusDaemon, "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                "--print-address={fd}"});
}

// Standard output of a shell command, trailing blanks cut.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls until done() or seconds have passed; whether it came true.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace qm::testing_support
