#pragma once

#include <string>

// Marks a text for the catalog where it is defined; tr() translates it where
// it is shown.
#define N_(text) text

namespace tavrin {

constexpr const char* TEXT_DOMAIN = "tavrin";

// Takes the message language from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, as gettext does) and binds the catalogs in localeDir,
// by default <program folder>/locale. Only LC_MESSAGES changes: numbers keep
// being read and written the C way. Call once, early, before threads.
void initTexts();
void initTexts(const std::string& localeDir);

// The text in the user's language: English is the source, a catalog gives
// the others; a text without a translation is shown as it stands. UTF-8.
const char* tr(const char* english);

// tr() with "{name}" replaced by value everywhere it occurs.
std::string tr(const char* english, const char* name, const std::string& value);

}  // namespace tavrin
