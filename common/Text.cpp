#include "common/Text.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "common/ProgramPath.h"

namespace tavrin {

namespace {

// The first of the variables that name the message locale, as setlocale reads them.
const char* requestedLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

void initTexts() { initTexts(programPath("locale")); }

void initTexts(const std::string& localeDir) {
  if (!std::setlocale(LC_MESSAGES, "")) {
    // The asked-for locale is not generated on this system. gettext would
    // stay in "C" and show English; C.UTF-8 (always present) lets it still
    // pick the catalog by the asked-for name through LANGUAGE.
    const char* wanted = requestedLocale();
    if (wanted && std::strcmp(wanted, "C") != 0 && std::strcmp(wanted, "POSIX") != 0 &&
        std::setlocale(LC_MESSAGES, "C.UTF-8")) {
      const char* language = std::getenv("LANGUAGE");
      if (!language || !*language) setenv("LANGUAGE", wanted, 1);
    }
  }
  bindtextdomain(TEXT_DOMAIN, localeDir.c_str());
  bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
}

const char* tr(const char* english) { return dgettext(TEXT_DOMAIN, english); }

std::string tr(const char* english, const char* name, const std::string& value) {
  std::string text = tr(english);
  const std::string key = std::string("{") + name + "}";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

}  // namespace tavrin
