#pragma once
// Display manufacturer names from the 16-bit manufacturer id of an EDID (bytes 8 and 9, big
// endian): bits 14-10, 9-5 and 4-0 are three letters, each 1 for A to 26 for Z (the character
// 0x40 plus the value); bit 15 is not read. The names come from the Plug and Play ID registry
// that Debian ships (/usr/share/hwdata/pnp.ids, package hwdata), read once on first use, plus
// two codes the registry lacks: DIP "Duet Display" and HOP "HP Compaq". Without the file
// only those two have names (logged once).

#include <cstdint>

extern const char *KyrPnpId__moduleDetails;

/// The company name of the id's three-letter code, or the three letters themselves, as a new
/// heap string (not registered) that the caller frees.
char *KyrPnpId_getString(uint16_t manufacturerId);
