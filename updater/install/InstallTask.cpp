#include "updater/install/InstallTask.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "updater/list/ConfigMaster.h"

extern char** environ;

namespace tavrin {

std::string installCommandLine(const std::string& path, const std::string& installCmd) {
  std::string line = "\"" + path + "\"";
  if (!installCmd.empty()) line += " " + installCmd;
  return line.size() < MAX_INSTALL_COMMAND ? line : std::string();
}

void CInstallTask::Init(int id, const std::string& path) {
  id_ = id;
  path_ = path;
}

bool CInstallTask::Run() {
  bool started = start();
  SigDone.emit();
  return started;
}

bool CInstallTask::start() {
  struct stat st {};
  if (path_.empty() || stat(path_.c_str(), &st) != 0) return false;
  DownloadItem item;
  std::string args = config_.FindItem(id_, item) ? item.installCmd : std::string();
  std::string line = installCommandLine(path_, args);
  if (line.empty()) return false;
  chmod(path_.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  // Packages run on their own; a thread only collects the exit so no zombie stays.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace tavrin
