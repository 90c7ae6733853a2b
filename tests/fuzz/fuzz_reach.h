// Whether an input reached the code under test. A target's own set-up can
// fail quietly (a file the library cannot find, a host that serves nothing),
// and then every input ends in the same early refusal and the corpus replay
// passes without testing anything. So each target marks every input that got
// past its set-up into the code under test, and every input too short for its
// layout; the replay fails on an input that is neither. An input that the
// code under test refuses has still reached it.
#ifndef OCMO_TESTS_FUZZ_FUZZ_REACH_H
#define OCMO_TESTS_FUZZ_FUZZ_REACH_H

#include <unistd.h>

#include "sys/portable.h"

namespace fuzzreach {

enum Outcome { NOT_REACHED, REACHED, UNFIT };

inline Outcome g_outcome = NOT_REACHED;

inline void reached() {
  g_outcome = REACHED;
}

// For `return fuzzreach::unfit();` where an input cannot fill the layout.
inline int unfit() {
  g_outcome = UNFIT;
  return 0;
}

// A file that the target wrote is there for the library only when its own
// file policy (the case of the name) finds it.
inline bool library_finds(const char *path) {
  return locase_access(path, R_OK) == 0;
}

}  // namespace fuzzreach

#endif
