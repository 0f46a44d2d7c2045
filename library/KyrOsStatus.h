#pragma once
// Texts of platform status codes for log messages (the codes that screen, audio and movie
// code report when a system call fails).

#include <cstdint>

/// The code's text as a new heap string the caller frees: a known code's description; else
/// the four characters in single quotes when all are printable, else the code in decimal.
char *KyrOsStatus_getText(int32_t status);

extern const char *KyrOsStatus__moduleDetails;
