// srv_ServerDat: the 512-byte file that tells the game where its score
// server is: two blocks of 256 bytes (host, then request path), each a
// length byte and up to 255 characters, character i (from 1) XOR-ed with i.
#pragma once

#include <string>

constexpr size_t ServerDatSize = 512;

// Checks host and path as the game will use them; the reason when not.
bool CheckServerDat(const std::string& Host, const std::string& Path, std::string& Error);
// The file's bytes for a host and path that pass CheckServerDat.
std::string EncodeServerDat(const std::string& Host, const std::string& Path);
// Host and path from the file's bytes; false with a reason when it is not 512 bytes.
bool DecodeServerDat(const std::string& Bytes, std::string& Host, std::string& Path, std::string& Error);
