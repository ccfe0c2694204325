/*
 * Stands in for a phone's shell tools in tests: runPhoneTool picks a tool by name, and each tool
 * prints what the phone would print. State that must outlast one run is kept in files under
 * <root>/data/system, with root taken from TAVRIN_SIM_ROOT: the package list, launched packages,
 * settings, and logs of monkey commands and screenrecord arguments. Device details come from other
 * TAVRIN_SIM_ variables. Paths arrive already mapped onto this computer, so messages map them back
 * to the phone's form.
 */
#include "tests/simphone/PhoneTools.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace tavrin::simphone {

namespace {

// An empty value counts as unset and gives the fallback.
std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string root() { return env("TAVRIN_SIM_ROOT", "/"); }
std::string systemFile(const char* name) { return root() + "/data/system/" + name; }

// The shell saw phone paths already mapped onto this computer; messages name
// them the phone's way again.
std::string phonePath(const std::string& local) {
  // With root "/sim", "/sim/data/local/tmp/a" becomes "/data/local/tmp/a" and "/sim" becomes "/".
  // "/simx/a" stays as it is, because the character after the prefix must be a slash. The default
  // root "/" leaves every path unchanged.
  std::string prefix = root();
  if (prefix != "/" && local.compare(0, prefix.size(), prefix) == 0 &&
      (local.size() == prefix.size() || local[prefix.size()] == '/'))
    return local.size() == prefix.size() ? "/" : local.substr(prefix.size());
  return local;
}

// Blank lines are dropped, so list files can hold empty lines without giving empty entries; a
// missing file gives no lines.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void appendLine(const std::string& path, const std::string& line) {
  // Opens the file in append mode for each line and creates it when missing.
  std::ofstream(path, std::ios::app) << line << "\n";
}

// ---- ls ---------------------------------------------------------------------

std::string modeText(mode_t mode) {
  std::string text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
  const char* letters = "rwxrwxrwx";
  // Walks the nine permission bits from 0400 down to 0001, so mode 0755 gives "rwxr-xr-x".
  for (int i = 0; i < 9; ++i) text += (mode & (0400 >> i)) ? letters[i] : '-';
  return text;
}

void longLine(const std::string& path, const std::string& shown, const struct stat& st) {
  char date[32];
  struct tm tm {};
  localtime_r(&st.st_mtime, &tm);
  strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
  // Owner and group are always shown as shell, and the size is right-aligned in eight columns.
  printf("%s shell    shell    %8lld %s %s\n", modeText(st.st_mode).c_str(), (long long)st.st_size, date,
         shown.c_str());
  (void)path;
}

int toolLs(int argc, char** argv) {
  bool longForm = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    // Any argument that starts with a dash and has at least one more character is an option, and
    // only whether an l appears in it matters; a lone dash is taken as a path.
    if (argv[i][0] == '-' && argv[i][1]) {
      if (strchr(argv[i], 'l')) longForm = true;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) paths.push_back(".");
  int status = 0;
  for (const std::string& path : paths) {
    struct stat st {};
    // lstat, so a link is reported as the link itself rather than what it points to.
    if (lstat(path.c_str(), &st) != 0) {
      // A phone's ls of this age names the path first.
      fprintf(stderr, "%s: No such file or directory\n", phonePath(path).c_str());
      // A missing path makes the exit status 1, while the other paths are still listed.
      status = 1;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // A path that is not a folder is printed by its phone name, not by its contents.
      if (longForm) longLine(path, phonePath(path), st);
      else printf("%s\n", phonePath(path).c_str());
      continue;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      struct stat entry {};
      // Entries show their bare name; in long form, an entry that lstat cannot read falls back to
      // its name alone.
      if (longForm && lstat((path + "/" + name).c_str(), &entry) == 0) longLine(path + "/" + name, name, entry);
      else printf("%s\n", name.c_str());
    }
  }
  fflush(stdout);
  return status;
}

// ---- getprop ------------------------------------------------------------------

std::map<std::string, std::string> properties() {
  // The SDK level defaults to 22; a level missing from the table reports release "9".
  std::string sdk = env("TAVRIN_SIM_SDK", "22");
  static const std::map<std::string, std::string> releases = {
      {"19", "4.4.4"}, {"20", "4.4W"}, {"21", "5.0"}, {"22", "5.1.1"}, {"23", "6.0.1"},
      {"24", "7.0"},   {"25", "7.1.2"}, {"26", "8.0.0"}};
  auto release = releases.find(sdk);
  return {
      {"ro.build.version.sdk", sdk},
      {"ro.build.version.release", release == releases.end() ? "9" : release->second},
      {"ro.product.cpu.abi", env("TAVRIN_SIM_ABI", "x86_64")},
      {"ro.product.model", "TavrinSim"},
      {"ro.product.manufacturer", "Tavrin"},
      {"ro.product.name", "tavrinsim"},
      {"ro.product.device", "tavrinsim"},
      {"ro.serialno", env("TAVRIN_SIM_SERIAL", "TAVRINSIM0001")},
  };
}

int toolGetprop(int argc, char** argv) {
  auto props = properties();
  if (argc < 2) {
    // With no key, prints every property in key order, since the map keeps them sorted.
    for (const auto& [k, v] : props) printf("[%s]: [%s]\n", k.c_str(), v.c_str());
    return 0;
  }
  auto it = props.find(argv[1]);
  // An unknown key prints the second argument as its default, or an empty line when there is none.
  printf("%s\n", it != props.end() ? it->second.c_str() : argc > 2 ? argv[2] : "");
  return 0;
}

// ---- dumpsys ------------------------------------------------------------------

int toolDumpsys(int argc, char** argv) {
  bool input = argc >= 2 && strcmp(argv[1], "input") == 0;
  bool display = argc >= 2 && strcmp(argv[1], "display") == 0;
  if (!input && !display) {
    // An unknown service gets a message but still exits with status 0.
    printf("Can't find service: %s\n", argc < 2 ? "" : argv[1]);
    return 0;
  }
  int width = 1080, height = 1920;
  // If the value is malformed, whatever sscanf could not read keeps its default: "800" alone sets
  // the width to 800 and leaves the height at 1920.
  sscanf(env("TAVRIN_SIM_DISPLAY", "1080x1920").c_str(), "%dx%d", &width, &height);
  int orientation = atoi(env("TAVRIN_SIM_ORIENTATION", "0").c_str());
  // A test turns the phone between sessions by writing this file.
  if (FILE* turned = fopen(systemFile("orientation").c_str(), "r")) {
    // A file that does not start with a number sets the orientation back to 0.
    if (fscanf(turned, "%d", &orientation) != 1) orientation = 0;
    fclose(turned);
  }
  // The logical frame turns with the display; the device size does not.
  int logicalW = orientation % 2 ? height : width;
  int logicalH = orientation % 2 ? width : height;
  if (display) {
    // The display report gives the logical size for the physical frame and the device size as
    // well.
    printf("DISPLAY MANAGER (dumpsys display)\n  mOnlyCode=false\n  mDefaultViewport=DisplayViewport{valid=true, "
           "displayId=0, orientation=%d, logicalFrame=Rect(0, 0 - %d, %d), physicalFrame=Rect(0, 0 - %d, %d), "
           "deviceWidth=%d, deviceHeight=%d}\n",
           orientation, logicalW, logicalH, logicalW, logicalH, logicalW, logicalH);
    return 0;
  }
  // The input report gives the logical size for the surface and both frames, but the unturned size
  // for deviceSize.
  printf("INPUT MANAGER (dumpsys input)\n\n"
         "Input Manager State:\n  Interactive: true\n  System UI Visibility: 0x8008\n\n"
         "Event Hub State:\n  BuiltInKeyboardId: -2\n  Devices:\n"
         "    1: tavrin_touchscreen\n      Classes: 0x00000014\n\n"
         "Input Reader State:\n  Device 1: tavrin_touchscreen\n    Sources: 0x00001002\n"
         "    Touch Input Mapper:\n      DeviceMode: direct\n      SurfaceWidth: %dpx\n"
         "      SurfaceHeight: %dpx\n      SurfaceOrientation: %d\n"
         "  Configuration:\n    ExcludedDeviceNames: []\n"
         "    Viewport: displayId=0, orientation=%d, logicalFrame=[0, 0, %d, %d], "
         "physicalFrame=[0, 0, %d, %d], deviceSize=[%d, %d]\n\n"
         "Input Dispatcher State:\n  DispatchEnabled: 1\n  DispatchFrozen: 0\n",
         logicalW, logicalH, orientation, orientation, logicalW, logicalH, logicalW, logicalH, width,
         height);
  return 0;
}

// ---- screenrecord ---------------------------------------------------------------

// The phone's screen recorder: an H.264 stream of the asked size on standard
// output, made by ffmpeg from a plain screen of TAVRIN_SIM_SCREEN (an ffmpeg
// colour, red by default) at 60 pictures a second. Each run's arguments go
// to <root>/data/system/screenrecord.log.
int toolScreenrecord(int argc, char** argv) {
  std::string line, size = "720x1280";
  bool toStdout = false;
  for (int i = 1; i < argc; ++i) {
    // The arguments joined by single spaces form the line that goes to the log.
    line += (i > 1 ? " " : "") + std::string(argv[i]);
    if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) size = argv[i + 1];
    if (strcmp(argv[i], "-") == 0) toStdout = true;
  }
  // This is logged before the check, so a refused run is recorded too.
  appendLine(systemFile("screenrecord.log"), line);
  if (!toStdout) {
    fprintf(stderr, "screenrecord: only the standard output is served here\n");
    return 1;
  }
  std::string source = "color=c=" + env("TAVRIN_SIM_SCREEN", "red") + ":size=" + size + ":rate=60";
  // execlp replaces this process with ffmpeg, which writes to the caller's standard output; the
  // lines after it run only when the exec fails.
  execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", source.c_str(), "-c:v",
         "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf", "0", "-g", "60", "-f", "h264", "-",
         static_cast<char*>(nullptr));
  fprintf(stderr, "screenrecord: cannot run ffmpeg: %s\n", strerror(errno));
  return 1;
}

// ---- pm -----------------------------------------------------------------------

std::string packageOf(const std::string& apk) {
  // A test's package file may name its package on its first line.
  std::ifstream in(apk);
  std::string first;
  std::getline(in, first);
  if (first.rfind("package:", 0) == 0) return first.substr(8);
  // Otherwise the file's base name is used, with ".apk" removed only when something comes before
  // it: "/x/game.apk" gives "game", and "/x/.apk" stays ".apk". With no slash, npos plus one is 0,
  // so the whole path is the base.
  std::string base = apk.substr(apk.rfind('/') + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".apk") == 0) base.resize(base.size() - 4);
  return base;
}

int toolPm(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  std::string list = systemFile("packages.list");
  if (command == "list" && argc > 2 && strcmp(argv[2], "packages") == 0) {
    for (const std::string& p : readLines(list)) printf("package:%s\n", p.c_str());
    return 0;
  }
  if (command == "install" && argc > 2) {
    // The package file is the last argument; any options before it are not read.
    std::string apk = argv[argc - 1];
    if (access(apk.c_str(), R_OK) != 0) {
      printf("\tpkg: %s\nFailure [INSTALL_FAILED_INVALID_URI]\n", phonePath(apk).c_str());
      return 1;
    }
    // A test's package file may be refused with a reason of its choosing.
    std::ifstream in(apk);
    std::string first;
    std::getline(in, first);
    if (first.rfind("refuse:", 0) == 0) {
      printf("\tpkg: %s\nFailure [%s]\n", phonePath(apk).c_str(), first.substr(7).c_str());
      return 1;
    }
    std::string name = packageOf(apk);
    auto packages = readLines(list);
    // A package already listed is not added twice, yet the install still reports success.
    if (std::find(packages.begin(), packages.end(), name) == packages.end()) appendLine(list, name);
    printf("\tpkg: %s\nSuccess\n", phonePath(apk).c_str());
    return 0;
  }
  if (command == "uninstall" && argc > 2) {
    auto packages = readLines(list);
    auto it = std::find(packages.begin(), packages.end(), argv[argc - 1]);
    if (it == packages.end()) {
      printf("Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
      return 1;
    }
    packages.erase(it);
    std::ofstream out(list, std::ios::trunc);
    for (const auto& p : packages) out << p << "\n";
    printf("Success\n");
    return 0;
  }
  fprintf(stderr, "Error: unknown command '%s'\n", command.c_str());
  return 1;
}

// ---- monkey -------------------------------------------------------------------

// Network mode: text commands on 127.0.0.1:PORT, one per line, each answered
// "OK"; "done" ends the connection, "quit" the tool.
int monkeyServer(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Failures of socket, bind and listen are reported together; a backlog of 1 serves one
  // connection at a time.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    fprintf(stderr, "Error binding to network socket.\n");
    return 1;
  }
  std::string log = systemFile("monkey.log");
  for (;;) {
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string pending;
    char buffer[512];
    bool quit = false, done = false;
    ssize_t n;
    while (!quit && !done && (n = read(client, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, size_t(n));
      // Only whole lines are handled; a partial line waits in pending for the next read.
      for (size_t end; !quit && !done && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // A trailing carriage return is dropped, so CRLF lines work.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        appendLine(log, line);
        quit = line == "quit";
        done = line == "done";
        // Every command except done, including quit, is answered with OK before the loop acts on
        // it.
        if (!done) send(client, "OK\n", 3, MSG_NOSIGNAL);
      }
    }
    close(client);
    // quit closes the listening socket and ends the tool; after done, the next client is accepted.
    if (quit) break;
  }
  close(fd);
  return 0;
}

int toolMonkey(int argc, char** argv) {
  std::string package;
  for (int i = 1; i < argc; ++i) {
    // --port switches to network mode at once, and the arguments after it are not read.
    if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) return monkeyServer(atoi(argv[i + 1]));
    if (strcmp(argv[i], "-p") == 0 && i + 1 < argc) package = argv[++i];
  }
  auto packages = readLines(systemFile("packages.list"));
  // The package must be in packages.list; otherwise the tool gives up with status 251.
  if (package.empty() || std::find(packages.begin(), packages.end(), package) == packages.end()) {
    printf("** No activities found to run, monkey aborted.\n");
    return 251;
  }
  appendLine(systemFile("launched.list"), package);
  printf("Events injected: 1\n## Network stats: elapsed time=10ms (0ms mobile, 0ms wifi, 10ms not connected)\n");
  return 0;
}

// ---- settings and svc ----------------------------------------------------------

// One file per namespace, "key=value" lines.
std::string settingsFile(const std::string& space) { return systemFile(("settings_" + space + ".list").c_str()); }

// A line matches when it starts with the key followed by "=", and the first match wins.
std::string readSetting(const std::string& space, const std::string& key) {
  for (const std::string& line : readLines(settingsFile(space)))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "null";  // what the phone says for a setting never written
}

// Drops every line for the key and appends the new value at the end, so a rewritten key moves to
// the bottom and any duplicates become one line.
void writeSetting(const std::string& space, const std::string& key, const std::string& value) {
  std::vector<std::string> kept;
  for (const std::string& line : readLines(settingsFile(space)))
    if (line.compare(0, key.size() + 1, key + "=") != 0) kept.push_back(line);
  kept.push_back(key + "=" + value);
  std::ofstream out(settingsFile(space), std::ios::trunc);
  for (const auto& line : kept) out << line << "\n";
}

int toolSettings(int argc, char** argv) {
  static const char* const spaces[] = {"system", "secure", "global"};
  std::string verb = argc > 1 ? argv[1] : "", space = argc > 2 ? argv[2] : "";
  // The namespace is checked before the verb, so a bad namespace is reported even when the verb is
  // unknown.
  if (std::none_of(std::begin(spaces), std::end(spaces), [&](const char* s) { return space == s; })) {
    fprintf(stderr, "Invalid namespace '%s'\n", space.c_str());
    return 255;
  }
  // get needs exactly three arguments after the tool name and put exactly four; any other form
  // prints the usage.
  if (verb == "get" && argc == 4) {
    printf("%s\n", readSetting(space, argv[3]).c_str());
    return 0;
  }
  if (verb == "put" && argc == 5) {
    writeSetting(space, argv[3], argv[4]);
    return 0;
  }
  fprintf(stderr, "usage:  settings [--user <USER_ID> | current] get namespace key\n");
  return 255;
}

// "svc power stayon true|false|usb|ac|wireless" writes the global setting
// stay_on_while_plugged_in as the phone's own does.
int toolSvc(int argc, char** argv) {
  static const std::map<std::string, std::string> values = {
      {"true", "7"}, {"false", "0"}, {"ac", "1"}, {"usb", "2"}, {"wireless", "4"}};
  // Anything but the exact four-word form with a known value prints the usage; "true" is written
  // as 7 and "usb" as 2.
  if (argc == 4 && strcmp(argv[1], "power") == 0 && strcmp(argv[2], "stayon") == 0 && values.count(argv[3])) {
    writeSetting("global", "stay_on_while_plugged_in", values.at(argv[3]));
    return 0;
  }
  fprintf(stderr, "usage: svc power stayon [true|false|usb|ac|wireless]\n");
  return 1;
}

}  // namespace

const std::vector<std::string>& phoneToolNames() {
  static const std::vector<std::string> names = {"ls",      "getprop", "dumpsys", "screenrecord", "pm", "monkey",
                                                 "settings", "svc"};
  return names;
}

bool isPhoneTool(const std::string& name) {
  const auto& names = phoneToolNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

int runPhoneTool(const std::string& name, int argc, char** argv) {
  if (name == "ls") return toolLs(argc, argv);
  if (name == "getprop") return toolGetprop(argc, argv);
  if (name == "dumpsys") return toolDumpsys(argc, argv);
  if (name == "screenrecord") return toolScreenrecord(argc, argv);
  if (name == "pm") return toolPm(argc, argv);
  if (name == "monkey") return toolMonkey(argc, argv);
  if (name == "settings") return toolSettings(argc, argv);
  if (name == "svc") return toolSvc(argc, argv);
  // Unknown names give 127, the status shells use for a command not found.
  return 127;
}

}  // namespace tavrin::simphone
