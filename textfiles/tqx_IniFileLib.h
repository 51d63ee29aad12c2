// tqx_IniFileLib: read-only lookups in sectioned key files ("[Section]" and
// "Key = Value ; comment" lines). Every lookup scans the lines from the top.
// Numbers are read with from_chars, which knows no locale: the decimal
// separator is always ".".
#pragma once

#include "textfiles/tqx_TextFileLib.h"

#include <cstdint>
#include <string>
#include <unordered_map>

bool KeyFileOpen(const std::string& Name, TTQX_TextFile& TF);
void KeyFileClose(TTQX_TextFile& TF);
void KeyFileReadString(const TTQX_TextFile& TF, const std::string& Section, const std::string& Key,
                       const std::string& Default, std::string& Value);
int32_t KeyFileReadInteger(const TTQX_TextFile& TF, const std::string& Section, const std::string& Key,
                           int32_t Default);

// A key file read once into a table, for callers that look up thousands of
// keys (the level catalogue). Every lookup gives exactly what the scanning
// lookups above give on the same lines: the first matching entry of the first
// section of that name, a section ending at any line holding "[" or "]".
struct TKeyFileIndex {
  bool Opened = false;
  // Section name, then key, both trimmed and lower-cased, to the value the
  // scan settles on; an empty value means the caller's default.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> Sections;
};

void KeyFileBuildIndex(const TTQX_TextFile& TF, TKeyFileIndex& Index);
void KeyFileIndexReadString(const TKeyFileIndex& Index, const std::string& Section, const std::string& Key,
                            const std::string& Default, std::string& Value);
int32_t KeyFileIndexReadInteger(const TKeyFileIndex& Index, const std::string& Section, const std::string& Key,
                                int32_t Default);

// Internal steps, exposed for their own tests.
bool KeyFileFindSection(const std::string& Name, TTQX_TextFile& TF);
void KeyFileFindKey(const std::string& Key, TTQX_TextFile& TF, std::string& Line);
std::string StripComment(const std::string& Entry);
bool IsNumberText(const std::string& Text);
// Trims characters 0 to 32 at both ends.
std::string TrimBlanks(const std::string& S);
