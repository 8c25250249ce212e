#pragma once
// Restarting: the script that waits for this process to end, notes the restart in the log in
// the home folder and opens the program again.
#include <string>
#include <vector>

namespace orv {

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

}  // namespace orv
