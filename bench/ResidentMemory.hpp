#pragma once
// The resident memory of the benchmark process, for the memory figures.
#include <unistd.h>

#include <cstdio>

/// Resident set size in bytes (0 when it cannot be read).
inline double residentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
