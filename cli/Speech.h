#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/Message.h"
#include "base/Translation.h"

namespace veldorik::cli {

// The language a locale's environment asks for: LC_ALL, else LC_MESSAGES, else LANG (the first
// set and not empty), as the C library reads them. Russian for a Russian locale in UTF-8
// ("ru_RU.UTF-8", "ru_UA.utf8"), English for any other, and when none is set.
Language languageOf(const char* lcAll, const char* lcMessages, const char* lang);

// The checker's language, as speakUserLanguage() settled it; English before.
Language language();

// Settles the checker's language from its environment. In Russian the C library's messages
// (a file's "Нет такого файла или каталога") come in Russian too, and every line written to
// standard error through std::cerr is told in Russian as translatedLine() says. Numbers, files,
// JSON keys, CSV columns and exit statuses never change.
void speakUserLanguage();

// A line the checker writes to standard error ("veldorik-check: warning: ...", without its line
// break) in Russian: the program's name kept, "warning" and the text after it translated by the
// checker's table; a line of parts separated by "; " (the summary) translated part by part. A
// text the table does not hold stays English.
std::string translatedLine(std::string_view line);

// `line` as the checker says it in its language: translatedLine() in Russian, as it is in
// English. For what is written to standard error past std::cerr.
std::string saidLine(std::string_view line);

// Writes `bytes` to standard error as they are, past std::cerr and its translation; a failure
// there cannot be told anywhere.
void writeToStderr(std::string_view bytes);

// The checker's own texts: one pair a text (in RussianTexts.cpp).
std::span<const TextPair> checkerTexts();

}  // namespace veldorik::cli
