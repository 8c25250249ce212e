#pragma once
// Restarting: the script that waits for this process to end, notes the restart in the log in
// the home folder and opens the program again.
#include <string>
#include <vector>

namespace orv {

class AppDelegate;

inline constexpr const char* backgroundMessage =
    "Orvane窗口已关闭，抖店后台和各项监控在后台继续运行";
inline constexpr double quitDelay = 1.2;

// The relaunch script for "/bin/sh -c". Its positional parameters: $0 the program to open,
// $1 the old process id, $2 the log file, then the program's arguments. It waits at most 15 s
// for $1 to end (a zombie counts as ended), appends one line to $2 and replaces itself with
// the program.
const std::string& relaunchScript();

// The full command line of the relaunch; every value is its own argument.
std::vector<std::string> relaunchArgv(const std::string& program, long pid,
                                      const std::string& logPath,
                                      const std::vector<std::string>& args);

// "$HOME" (or the account's home folder) + "/智能Orvane数据/运行日志.txt".
std::string restartLogPath();

// What to open again: "ORV_APP" when set and not empty, else this executable.
std::string relaunchProgram();
// This process's own arguments, without the program path.
std::vector<std::string> ownArguments();

// The system is ending the process (SIGTERM when the session ends or the service manager stops
// it, SIGHUP, SIGINT). Unlike a quit request these cannot be refused: staying would only trade
// the login saving for a SIGKILL later. Answers true when the process may end at once (a
// power-off was announced, or a full quit was already granted); otherwise starts the full quit,
// which saves the logins and ends the process 1.2 s later.
bool systemEnds(AppDelegate& app);

}  // namespace orv
