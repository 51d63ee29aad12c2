/*
 * Turns a key code into the name shown for it. Lower-case letters fold to upper case, and letters
 * and digits show as themselves. Other codes are looked up in KeyNames, and anything else gives
 * "UNKNOWN KEY".
 */
#include "platform/unt_TQXKeys.h"

namespace {

struct TKeyNameEntry {
  int32_t Code;
  const char* Name;
};

// Backspace, the main Return key and the function keys are deliberately
// absent: the name-entry screen treats unnamed keys as "erase".
constexpr TKeyNameEntry KeyNames[] = {
    {32, "SPACE"},        {127, "DELETE"},       {256, "NUMPAD0"},       {257, "NUMPAD1"},      {258, "NUMPAD2"},
    {259, "NUMPAD3"},     {260, "NUMPAD4"},      {261, "NUMPAD5"},       {262, "NUMPAD6"},      {263, "NUMPAD7"},
    {264, "NUMPAD8"},     {265, "NUMPAD9"},      {266, "DECIMAL"},       {267, "DIVIDE"},       {268, "MULTIPLY"},
    {269, "SUBTRACT"},    {270, "ADD"},          {271, "RETURN"},        {273, "UP"},           {274, "DOWN"},
    {275, "RIGHT"},       {276, "LEFT"},         {277, "INSERT"},        {278, "HOME"},         {279, "END"},
    {280, "PAGEUP"},      {281, "PAGEDOWN"},     {303, "RIGHT SHIFT"},   {304, "LEFT SHIFT"},   {305, "RIGHT CONTROL"},
    {306, "LEFT CONTROL"}, {307, "RIGHT ALT"},   {308, "LEFT ALT"},
};

} // namespace

std::string KeyName(int32_t Code) {
  // Folds 97..122 onto 65..90, so 'a' (97) becomes 'A' (65).
  if (Code >= 97 && Code <= 122)
    Code -= 32;
  if ((Code >= 65 && Code <= 90) || (Code >= 48 && Code <= 57))
    return std::string(1, static_cast<char>(Code));
  // Linear search over the table; the first matching code wins.
  for (const TKeyNameEntry& E : KeyNames)
    if (E.Code == Code)
      return E.Name;
  return "UNKNOWN KEY";
}
