#pragma once
// The resident memory of this process, from /proc/self/status, for benchmarks that measure the
// peak of one operation (in a child process of its own):
//
//   benchmem::ResidentPeak peak;   // the peak starts from here
//   operation();
//   double bytes = peak.growth();  // resident memory at the peak, less what was there before
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace benchmem {

/// A value in kB of /proc/self/status ("VmRSS", "VmHWM"); -1 when there is none.
inline long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

class ResidentPeak {
 public:
  ResidentPeak() {
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {  // sets the peak to the present
      std::fputs("5", clear);
      std::fclose(clear);
    }
    before_ = statusKilobytes("VmRSS");
  }
  /// Bytes of resident memory at the peak since construction, less those resident then.
  double growth() const { return double(statusKilobytes("VmHWM") - before_) * 1024.0; }

 private:
  long before_ = 0;
};

}  // namespace benchmem
