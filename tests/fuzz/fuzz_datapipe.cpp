// Record files arrive from data providers with their format at their head:
// header settings, field formats with positions, marks and computed fields,
// then the records. The target opens such a text from memory and reads it
// through: every record, every field as a number and as text, a return to a
// remembered position, a rewind, and optionally the whole-file load first.
//
// Input: one byte of switches, then the record-file text (cut at the first NUL).
//   0x01 load the whole file into memory first   0x02 QA mode (field checks)
//   0x04 read again after a rewind              0x08 small cache
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datapipe/datapipe.h"
#include "fuzz_reach.h"

namespace {

// Enough records to pass every kind of line; a text of short lines cannot
// hold many more within the input limit anyway.
constexpr int kMaxRecords = 5000;

void on_message(void *userp, const char *msg) {
  if (!msg)
    abort();
  ++*static_cast<int *>(userp);
  if (getenv("FUZZ_VERBOSE"))
    fprintf(stderr, "message: %s\n", msg);
}

// Touches every field's value the way callers do.
void read_fields(DATAPIPE *dpp) {
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    DATAVALUE *v = &dpp->datapipe_v_dataval[i];
    if (v->dataval_datatype == DP_DATATYPE_STR) {
      if (v->dataval_value.strval)
        (void)strlen(v->dataval_value.strval);
    } else if (v->dataval_datatype != DP_DATATYPE_BIN) {
      (void)dp_fld_dblval(dpp, i, nullptr);
    }
    if (const char *name = dp_fldno_to_fldname(dpp, i))
      if (dp_fldname_to_fldno(dpp, name) < 0)
        abort();  // a field's own name finds a field
  }
}

int read_through(DATAPIPE *dpp, int64_t *loc_pos_of_second) {
  int n = 0;
  while (n < kMaxRecords) {
    if (n == 1 && loc_pos_of_second)
      *loc_pos_of_second = dp_getpos_datapipe(dpp);
    const int rc = dp_read_datapipe(dpp);
    if (rc != DP_NO_ERROR) {
      if (rc != DP_END_OF_FILE && rc != DP_ERRDIE && rc != DP_NOT_FOUND)
        abort();  // a read answers with one of its codes
      break;
    }
    read_fields(dpp);
    n++;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return fuzzreach::unfit();
  fuzzreach::reached();  // nothing to set up: the text is opened from memory
  const unsigned flags = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), strnlen((const char *)data + 1, size - 1));

  int messages = 0;
  DATAPIPE *dpp = dp_open_datapipe(text.c_str(), 4, nullptr, 1, on_message, &messages);
  if (!dpp) {
    if (getenv("FUZZ_VERBOSE"))
      fprintf(stderr, "refused, %d messages\n", messages);
    if (messages == 0)
      abort();  // a refused file is always explained
    return 0;
  }
  if (flags & 0x08)
    (void)dp_set_data_cache(dpp, 64, 3);
  if (flags & 0x02)
    dp_set_qa_mode(dpp, 1);
  if (flags & 0x01)
    (void)dp_load_all_data_in_cache(dpp);

  int64_t second = -1;
  const int before_first = messages;
  const int first_pass = read_through(dpp, &second);
  const bool first_clean = messages == before_first;
  if (second >= 0) {
    dp_setpos_datapipe(dpp, second);
    if (dp_read_datapipe(dpp) == DP_NO_ERROR)
      read_fields(dpp);
  }
  if (flags & 0x04) {
    if (dp_seek_datapipe(dpp, 0, 0) == DP_NO_ERROR) {
      // Reading the same memory text twice gives the same number of records,
      // unless an error stopped either pass.
      const int before = messages;
      const int again = read_through(dpp, nullptr);
      if (first_clean && messages == before && again != first_pass && first_pass < kMaxRecords)
        abort();
    }
  }
  // FUZZ_VERBOSE=1 tells what was read, for triage.
  if (getenv("FUZZ_VERBOSE"))
    fprintf(stderr, "%d fields, %d records, %d messages\n", dpp->datapipe_n_datafld, first_pass, messages);
  dp_close_datapipe(&dpp);
  if (dpp)
    abort();
  return 0;
}
