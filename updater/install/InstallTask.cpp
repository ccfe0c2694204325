#include "updater/install/InstallTask.h"

#include <sys/stat.h>

#include <optional>
#include <thread>

#include "platform/Process.h"
#include "updater/list/ConfigMaster.h"

namespace tavrin {

std::string installCommandLine(const std::string& path, const std::string& installCmd) {
  std::string line = "\"" + path + "\"";
  if (!installCmd.empty()) line += " " + installCmd;
  return line.size() < MAX_INSTALL_COMMAND ? line : std::string();
}

bool splitInstallArguments(const std::string& installCmd, std::vector<std::string>& args) {
  args.clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : installCmd) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) args.push_back(word);
  return true;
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
  // The length limit of the command line still holds.
  if (installCommandLine(path_, args).empty()) return false;
  std::vector<std::string> words;
  if (!splitInstallArguments(args, words)) return false;
  chmod(path_.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
  // An argument vector, no shell: neither the path (which holds the item's
  // name) nor the arguments are ever read as commands.
  std::vector<std::string> argv{path_};
  argv.insert(argv.end(), words.begin(), words.end());
  int error = 0;
  std::optional<Process> package = Process::spawn(argv, SpawnOptions{}, error);
  if (!package) return false;
  // Packages run on their own; a thread only collects the exit so no zombie stays.
  std::thread([package = std::move(*package)]() mutable { package.wait(); }).detach();
  return true;
}

}  // namespace tavrin
