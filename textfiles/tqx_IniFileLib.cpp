/*
 * Answers section-and-key lookups over the lines of a TTQX_TextFile in one of two ways: scanning
 * from the top on every lookup, or through a table that KeyFileBuildIndex fills once. A scan first
 * calls KeyFileFindSection, which leaves the cursor just past the matching header. KeyFileFindKey
 * then reads on until it meets a line holding a bracket. The read functions work on a copy of the
 * record, so the caller's cursor stays put. The index keeps the same rules (first section of a
 * name, first settled entry), so both paths give the same answers.
 */
#include "textfiles/tqx_IniFileLib.h"

#include <charconv>

namespace {

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
  return S;
}

bool HasBracket(const std::string& L) { return L.find('[') != std::string::npos || L.find(']') != std::string::npos; }

std::string EntryKey(const std::string& L) { return Lower(TrimBlanks(L.substr(0, L.find('=')))); }

std::string EntryValue(const std::string& L) { return TrimBlanks(L.substr(L.find('=') + 1)); }

// The value a found entry line gives a lookup.
std::string FoundValue(const std::string& L) {
  // A ";" anywhere in the line makes the value stop at the first ";" after the "=", so "Name =
  // a;b" gives "a".
  return L.find(';') != std::string::npos ? StripComment(L) : EntryValue(L);
}

// The trimmed, lower-cased name of a section header line, as the section
// search sees it: the text between the first "[" and the first "]" after it.
bool HeaderName(const std::string& L, std::string& Name) {
  const size_t Open = L.find('[');
  if (Open == std::string::npos)
    return false;
  const size_t Close = L.find(']', Open + 1);
  if (Close == std::string::npos)
    return false;
  Name = Lower(TrimBlanks(L.substr(Open + 1, Close - Open - 1)));
  return true;
}

int32_t ValueToInteger(const std::string& Value, int32_t Default) {
  // IsNumberText lets "-", ".", "/" and digits through, and from_chars must then consume all of
  // it. So "3.5" or "1-2" give Default, as does a value beyond the int32_t range, which from_chars
  // reports as an error.
  if (Value.empty() || !IsNumberText(Value))
    return Default;
  int32_t Result = 0;
  const char* First = Value.data();
  const char* Last = First + Value.size();
  const auto [End, Ec] = std::from_chars(First, Last, Result);
  if (Ec != std::errc() || End != Last)
    return Default;
  return Result;
}

} // namespace

std::string TrimBlanks(const std::string& S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= 32)
    ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32)
    --E;
  return S.substr(B, E - B);
}

bool KeyFileOpen(const std::string& Name, TTQX_TextFile& TF) {
  // Closing first writes the old lines back and gives the record a fresh empty line list; without
  // it, TextFileOpen would append the new file's lines to the old ones.
  if (TF.Opened)
    KeyFileClose(TF);
  return TextFileOpen(TF, Name);
}

void KeyFileClose(TTQX_TextFile& TF) { TextFileClose(TF); }

bool KeyFileFindSection(const std::string& Name, TTQX_TextFile& TF) {
  if (!TF.Opened)
    return false;
  const std::string Want = Lower(TrimBlanks(Name));
  // Every search starts at the top; on success the cursor is left just after the header, where
  // KeyFileFindKey begins reading.
  TextFileRewind(TF);
  std::string L, Found;
  while (TextFileReadLine(TF, L))
    if (HeaderName(L, Found) && Found == Want)
      return true;
  return false;
}

std::string StripComment(const std::string& Entry) {
  std::string Value = Entry.substr(Entry.find('=') + 1);
  const size_t Semi = Value.find(';');
  if (Semi != std::string::npos)
    Value.resize(Semi);
  return TrimBlanks(Value);
}

void KeyFileFindKey(const std::string& Key, TTQX_TextFile& TF, std::string& Line) {
  Line.clear();
  if (!TF.Opened)
    return;
  const std::string Want = Lower(TrimBlanks(Key));
  std::string L;
  while (TextFileReadLine(TF, L)) {
    if (HasBracket(L))
      return; // the next section begins
    if (L.find('=') == std::string::npos || EntryKey(L) != Want)
      continue;
    // An entry with an empty value and no ";" still settles the search. "Key =" gives the default
    // even when "Key = 5" follows it, while "Key = ; old" is skipped and the later "Key = 5" is
    // found.
    if (L.find(';') == std::string::npos) {
      Line = L;
      return;
    }
    // An entry that is only a comment lets a later entry of the same key speak.
    if (!StripComment(L).empty()) {
      Line = L;
      return;
    }
  }
}

void KeyFileReadString(const TTQX_TextFile& TF, const std::string& Section, const std::string& Key,
                       const std::string& Default, std::string& Value) {
  TTQX_TextFile Copy = TF; // the lookups never move the caller's cursor
  std::string Line;
  if (KeyFileFindSection(Section, Copy))
    KeyFileFindKey(Key, Copy, Line);
  const std::string Found = Line.empty() ? std::string() : FoundValue(Line);
  Value = Found.empty() ? Default : Found;
}

bool IsNumberText(const std::string& Text) {
  for (char C : Text)
    if (C < '-' || C > '9')
      return false;
  return true;
}

int32_t KeyFileReadInteger(const TTQX_TextFile& TF, const std::string& Section, const std::string& Key,
                           int32_t Default) {
  std::string Value;
  KeyFileReadString(TF, Section, Key, std::to_string(Default), Value);
  return ValueToInteger(Value, Default);
}

void KeyFileBuildIndex(const TTQX_TextFile& TF, TKeyFileIndex& Index) {
  Index.Sections.clear();
  // A closed record, or one without a line list, leaves the table empty, so every index lookup
  // gives its default.
  Index.Opened = TF.Opened && TF.Lines;
  if (!Index.Opened)
    return;
  const std::vector<std::string>& Lines = *TF.Lines;
  std::string Name;
  size_t I = 0;
  while (I < Lines.size()) {
    if (!HeaderName(Lines[I], Name)) {
      ++I;
      continue;
    }
    ++I;
    // Only the first section of a name is ever searched.
    const auto [Where, Fresh] = Index.Sections.try_emplace(Name);
    if (!Fresh)
      continue;
    auto& Entries = Where->second;
    for (; I < Lines.size() && !HasBracket(Lines[I]); ++I) {
      const std::string& L = Lines[I];
      if (L.find('=') == std::string::npos)
        continue;
      const std::string Key = EntryKey(L);
      if (Entries.count(Key))
        continue; // the search stops at the first entry it settles on
      // An entry that is only a comment lets a later entry of the same key speak.
      if (L.find(';') != std::string::npos && StripComment(L).empty())
        continue;
      // An empty value is stored as well, so a later entry of the same key stays hidden, just as
      // the scan stops at it.
      Entries.emplace(Key, FoundValue(L));
    }
  }
}

void KeyFileIndexReadString(const TKeyFileIndex& Index, const std::string& Section, const std::string& Key,
                            const std::string& Default, std::string& Value) {
  Value = Default;
  const auto S = Index.Sections.find(Lower(TrimBlanks(Section)));
  if (S == Index.Sections.end())
    return;
  const auto K = S->second.find(Lower(TrimBlanks(Key)));
  if (K != S->second.end() && !K->second.empty())
    Value = K->second;
}

int32_t KeyFileIndexReadInteger(const TKeyFileIndex& Index, const std::string& Section, const std::string& Key,
                                int32_t Default) {
  std::string Value;
  KeyFileIndexReadString(Index, Section, Key, std::to_string(Default), Value);
  return ValueToInteger(Value, Default);
}
