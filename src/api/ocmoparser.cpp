// Files of the public token parser.
#include "api/ocmolib_int.h"

// Stands in for the token parser until deal loading builds it: a deal has
// no parser files open, so there is nothing to close.
extern "C" int ocmo_parser_close(OCMO *, int) {
  return 0;
}
