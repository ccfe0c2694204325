// The update list against arbitrary text: the parser must never crash, and
// what it accepts must be safe to use: every name a plain file name (one
// path component), every argument list split without error or refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/install/InstallTask.h"
#include "updater/list/ConfigMaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tavrin::DownloadItemList items;
  if (!tavrin::parseDownloadList(text, items)) {
    if (!items.empty()) __builtin_trap();  // a refused list leaves nothing behind
    return 0;
  }
  for (const auto& item : items) {
    const std::string& name = item.name;
    if (name.size() > tavrin::MAX_ITEM_NAME) __builtin_trap();
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) __builtin_trap();
    if (!name.empty() && (name[0] == '.' || name[0] == '-')) __builtin_trap();
    for (char c : name)
      if (c == '$' || c == '`' || c == ';' || c == '"' || c == '\'' || c == '\n') __builtin_trap();
    std::vector<std::string> args;
    if (tavrin::splitInstallArguments(item.installCmd, args)) {
      size_t total = 0;
      for (const auto& a : args) total += a.size();
      if (total > item.installCmd.size()) __builtin_trap();  // splitting only removes
    }
    tavrin::installCommandLine("/d/" + name + "_1/p", item.installCmd);
  }
  return 0;
}
