// The last-resort error raiser: reports the message and ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/commutil.h"

OCMO_GLOBAL_ERRDIE_FCN gDeadErrdieFcn = nullptr;

void cm_dead_errdie(const char *message) {
  if (!message)
    message = "";
  if (gDeadErrdieFcn)
    gDeadErrdieFcn(const_cast<char *>(message));
  fputs("\n\nOCMO library quitting due to: ", stdout);
  fputs(message, stdout);
  fputc('\n', stdout);
  fflush(stdout);
  exit(1);
}

void errdie(const char *message) {
  cm_dead_errdie(message);
}

char *try_cpymalloc(const char *text) {
  if (!text)
    return nullptr;
  const size_t n = strlen(text) + 1;
  auto *copy = (char *)orvelsys_sizemalloc_raw((int64_t)n, nullptr, nullptr);
  if (!copy)
    return ORVEL_OUT_OF_MEMORY_MSG;
  memcpy(copy, text, n);
  return copy;
}
