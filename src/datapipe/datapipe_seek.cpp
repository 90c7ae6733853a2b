// Record files: rewinding, skipping forward and the keyed seek by a scan of
// the records.
#include "datapipe/datapipe_int.h"

/* Reads the record at pos up to its key field and compares the key with
   the sought value; -17 when no record could be read. */
static int read_cmp_keyfld(DATAPIPE *dpp, int key_fldno, int64_t pos, const DATAVALUE *sought) {
  dpp->datapipe_cur_datapos = pos;
  if (dp_read_one_record(dpp))
    return -17;
  char *rec = dpp->datapipe_data_buff;
  int epos = 0;
  const DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[key_fldno];
  if (dpp->datapipe_soft_fldpos || dpp->datapipe_subset_fldno >= 0 || kf->datafldfmt_calcexpr_toptkn) {
    dp_clear_datavals(dpp);
    const int reclen = (int)strlen(rec);
    for (int i = 0; i <= key_fldno; i++)
      dp_read_one_field(dpp, rec, i, reclen, &epos);
    if (!dpp->datapipe_v_dataval[key_fldno].dataval_value_set) {
      for (int i = key_fldno + 1; i < dpp->datapipe_n_datafld; i++)
        dp_read_one_field(dpp, rec, i, reclen, &epos);
      dp_complete_read_all_fields(dpp);
    }
  } else {
    dp_read_one_field(dpp, rec, key_fldno, (int)strlen(rec), &epos);
  }
  if (!sought)
    return 0;
  return dp_cmp_dataval(dpp, &dpp->datapipe_v_dataval[key_fldno], const_cast<DATAVALUE *>(sought));
}

/* Scans from the current position; gekey 5 also stops at the first greater
   key, 6 at the first smaller one. */
static bool seek_seq_key(DATAPIPE *dpp, int key_fldno, int gekey, const DATAVALUE *sought) {
  const int64_t oldpos = dpp->datapipe_cur_datapos;
  for (;;) {
    const int64_t recpos = dpp->datapipe_cur_datapos;
    const int c = read_cmp_keyfld(dpp, key_fldno, recpos, sought);
    const bool stop = c == 0 || (c == 1 && gekey == 5) || (c == -1 && gekey == 6);
    if (stop) {
      dpp->datapipe_cur_datapos = recpos;
      return true;
    }
    if (c == 1 || c == -1 || c == -13)
      continue;
    dpp->datapipe_cur_datapos = oldpos;
    if (c == -17)
      return false;
    dp_errdie_fmt(dpp, "ERROR: seek failed because of: %s", dp_cmp_fail_msg(dpp, c));
  }
}

static bool seek_key(DATAPIPE *dpp, int key_fldno, int gekey, int strkey) {
  DATAVALUE *caller = dpp->datapipe_v_dataval;
  const DATAVALUE *sought = &caller[key_fldno];
  dpp->datapipe_v_dataval = nullptr;
  dpp->datapipe_strcmp_length = 0;
  if (strkey && sought->dataval_datatype == DP_DATATYPE_STR && sought->dataval_value.strval) {
    int n = dpp->datapipe_v_datafmt[key_fldno].datafldfmt_length;
    const int sl = (int)strlen(sought->dataval_value.strval);
    if (sl < n)
      n = sl;
    dpp->datapipe_strcmp_length = n;
  }
  bool found = false;
  // The caller's values, the sought one among them, survive every way out.
  struct Reattach {
    DATAPIPE *dpp;
    DATAVALUE *caller;
    ~Reattach() {
      dp_free_datavals(dpp, &dpp->datapipe_v_dataval);
      dpp->datapipe_v_dataval = caller;
      dpp->datapipe_strcmp_length = 0;
    }
  } reattach{dpp, caller};
  dp_init_datavals(dpp);
  found = seek_seq_key(dpp, key_fldno, gekey, sought);
  return found;
}

int dp_seek_datapipe(DATAPIPE *dpp, int seek_mode, long seek_num) {
  int rc = 0;
  const int code = dp_trap_public(dpp, [&] {
    switch (seek_mode) {
      case 0:
        dp_free_dataenv_list(dpp, &dpp->datapipe_dataenv_list, 0);
        dpp->datapipe_cur_datapos = dpp->datapipe_start_filepos;
        [[fallthrough]];
      case 2:
        for (long i = 0; i < seek_num; i++)
          if (dp_read_one_record(dpp))
            break;
        break;
      case 4:
      case 5:
      case 6:
      case 7: {
        if (seek_num < 0 || seek_num >= dpp->datapipe_n_datafld)
          dp_errdie_fmt(dpp, "ERROR: bad key_fldno: %ld", seek_num);
        if (!dpp->datapipe_v_dataval)
          dp_init_datavals(dpp);
        const int gekey = seek_mode == 5 ? 5 : seek_mode == 6 ? 6 : 0;
        rc = seek_key(dpp, (int)seek_num, gekey, seek_mode == 7) ? 0 : 1;
        break;
      }
      case 1:
      case 3:
        rc = 1;  // stepping back is not supported by this reader
        break;
      default:
        break;
    }
  });
  return code ? DP_ERRDIE : rc;
}
