// run_reference: one reference of the benchmarks as a process of its own, so that a timer
// outside can set it against the driver's job run by run.
//   run_reference copy FILE DIR     the rotating plain copy into DIR (files deleted after)
//   run_reference icu-gb18030 FILE  ICU's gb18030 conversion to UTF-8 alone
// Prints the reference's text; exit 1 when it fails.

#include <fmt/format.h>

#include <string_view>

#include "bench/references.h"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  base::Result<std::string> done;
  if (what == "copy" && argc == 4) {
    done = bench::rotating_copy(argv[2], argv[3]);
  } else if (what == "icu-gb18030" && argc == 3) {
    done = bench::icu_gb18030_to_utf8(argv[2]);
  } else {
    fmt::print(stderr, "usage: run_reference copy FILE DIR | icu-gb18030 FILE\n");
    return 2;
  }
  if (!done) {
    fmt::print(stderr, "run_reference: {}\n", done.error());
    return 1;
  }
  fmt::print("{}\n", *done);
  return 0;
}
