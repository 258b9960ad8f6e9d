// The responsibility-disclaim call, for preloading into the program under test on a system
// that has none. DISCLAIM_ACCEPTS picks whether it succeeds; it accepts only the flag value 1,
// so a caller passing anything else sees a refusal.
#include <spawn.h>

extern "C" __attribute__((visibility("default"))) int responsibility_spawnattrs_setdisclaim(
    posix_spawnattr_t* attributes, int disclaim) {
  return (DISCLAIM_ACCEPTS && attributes != nullptr && disclaim == 1) ? 0 : 1;
}
