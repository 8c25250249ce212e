#pragma once
// A process and everything below it, with the memory each one really costs (PSS) and the CPU
// time it has used.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace orv::bench {

// Every live process's parent, read from /proc (zombies left out).
inline std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && state != 'Z') out[pid] = ppid;
  }
  ::closedir(proc);
  return out;
}

inline std::set<pid_t> processTree(pid_t root) {
  const auto parent = parents();
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

inline long pssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:" && in >> value >> unit) return value;
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// CPU time (user and system, every thread) a process has used so far, in seconds.
inline double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // Fields 3 to 13 (state … cmajflt), then utime and stime.
  for (int i = 3; i <= 13; ++i) rest >> field;
  unsigned long long user = 0, system = 0;
  if (!(rest >> user >> system)) return 0;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The executable's file name (the command name is cut to 15 bytes), "" when unreadable.
inline std::string exeName(pid_t pid) {
  char path[4096];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
  if (n <= 0) return "";
  std::string exe(path, static_cast<std::size_t>(n));
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  return exe.substr(exe.rfind('/') + 1);
}

// The engine's web processes (one per page or group of related pages) below `root`.
inline std::set<pid_t> webProcesses(pid_t root) {
  std::set<pid_t> out;
  for (pid_t pid : processTree(root))
    if (pid != root && exeName(pid) == "WebKitWebProcess") out.insert(pid);
  return out;
}

inline std::string comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace orv::bench
