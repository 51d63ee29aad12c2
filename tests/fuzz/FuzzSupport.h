// Shared by the fuzz targets: a private working folder for the readers that
// take their input from a file, and a check that stops the run when an
// invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Moves the process into a fresh temporary folder, removed at exit.
void FuzzUseTempDir();
// Writes the fuzzer's bytes to Name in the current folder, whole.
void FuzzWriteFile(const std::string& Name, const uint8_t* Data, size_t Size);
// Reports the broken invariant and aborts, so libFuzzer keeps the input.
void FuzzCheck(bool Holds, const char* What);
