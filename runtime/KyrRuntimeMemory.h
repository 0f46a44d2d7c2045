#pragma once
// The process's memory: malloc asked for transparent huge pages where the kernel gives them
// only on request, and the free memory malloc keeps handed back to the system now and then.
// Touching fresh memory costs a page fault a page; a 4096 x 4096 frame is 16,384 ordinary
// pages and 32 huge ones, and on a virtual machine each fault is dear. The allocator's choice
// is read once, as the process starts (GLIBC_TUNABLES), so the program starts itself again
// with it set.

#include <cstdint>
#include <string>

/// The GLIBC_TUNABLES value asking malloc for huge pages, keeping what `current` (NULL when
/// unset) already asks; empty when `current` already says whether malloc uses huge pages.
std::string KyrRuntimeMemory_tunablesWithHugePages(const char *current);

/// Whether the kernel's setting (the text of /sys/kernel/mm/transparent_hugepage/enabled,
/// the chosen one in brackets) gives huge pages only to memory that asks for them.
bool KyrRuntimeMemory_hugePagesOnRequest(const std::string &setting);

/// Starts the program again (same process, arguments and environment) with malloc asking for
/// huge pages, where the kernel gives them only on request and nothing has said otherwise.
/// Returns when it doesn't; call it first thing in main, before any thread or file is opened.
void KyrRuntimeMemory_askForHugePages(char **argv);

/// Starts handing the free memory malloc keeps inside its arenas back to the system every
/// `intervalNanoseconds`, from a timer on a background queue, for the rest of the process. Freed
/// blocks below the mapping threshold (decoder tables, text images, GL driver data) leave holes
/// that malloc keeps resident; over minutes of play they add tens of megabytes that no value
/// holds. Only where the process allocates through glibc's malloc; once per process.
void KyrRuntimeMemory_startTrimming(uint64_t intervalNanoseconds);

/// How often the program trims: each trim walks the arenas, a millisecond or so.
constexpr uint64_t KyrRuntimeMemory_trimInterval = 10'000'000'000ULL;
