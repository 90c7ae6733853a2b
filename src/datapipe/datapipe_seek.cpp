// Record files: rewinding, stepping forward and back, and the keyed seek by
// scanning, over sorted files, through key indexes built by scanning and
// through the stored secondary indexes of =INDEX_FIELD.
#include <string>
#include <vector>

#include "datapipe/datapipe_int.h"
#include "sys/commutil.h"

namespace {

constexpr int kEndFile = -17;
constexpr int kCorrupted = -20;
constexpr int kMissingKey = -13;

bool variable_length(const DATAPIPE *dpp) {
  return dpp->datapipe_end_with_newline || dpp->datapipe_varlen_fldno >= 0;
}

/* Moves a value out of the current record into dst; an owned string passes
   to dst and the record's value no longer holds it. */
void take_value(DATAVALUE *dst, DATAVALUE *src) {
  *dst = *src;
  if (src->dataval_malloced_strval) {
    src->dataval_value.strval = nullptr;
    src->dataval_malloced_strval = 0;
  }
  if (src->dataval_malloced_binval) {
    src->dataval_value.binval = nullptr;
    src->dataval_malloced_binval = 0;
  }
}

}  // namespace

/* Reads the record at pos up to its key field and compares the key with
   the sought value (0 without one); -17 when no record could be read. */
static int read_cmp_keyfld(DATAPIPE *dpp, int key_fldno, int64_t pos, const DATAVALUE *sought) {
  dpp->datapipe_cur_datapos = pos;
  if (dp_read_one_record(dpp))
    return kEndFile;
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

[[noreturn]] static void seek_failed(DATAPIPE *dpp, int code) {
  dp_errdie_fmt(dpp, "ERROR: seek failed because of: %s", dp_cmp_fail_msg(dpp, code));
}

/* ------------------------------------------------------------------ */
/* Stepping back                                                        */
/* ------------------------------------------------------------------ */

/* Steps back n records from the current position; 1 when a read fails (the
   position is then unchanged). */
static int seek_backward(DATAPIPE *dpp, long n) {
  if (n <= 0)
    return 0;
  const int64_t old = dpp->datapipe_cur_datapos;
  const int64_t first = dpp->datapipe_start_filepos;
  int64_t start = old - (int64_t)n * dpp->datapipe_max_reclen;
  if (start < first)
    start = first;
  if (!variable_length(dpp)) {
    dpp->datapipe_cur_datapos = start;
    return 0;
  }
  auto fail = [&] {
    dpp->datapipe_cur_datapos = old;
    return 1;
  };
  if (dpp->datapipe_varlen_fldno >= 0) {
    start = first;
  } else if (start > first) {
    // The byte before start belongs to an earlier record: reading from it
    // lands start on a record boundary.
    dpp->datapipe_cur_datapos = start - 1;
    if (dp_read_one_record(dpp))
      return fail();
    start = dpp->datapipe_cur_datapos;
  }
  constexpr int kRemembered = 20;
  int64_t starts[kRemembered];
  long count = 0;
  dpp->datapipe_cur_datapos = start;
  while (dpp->datapipe_cur_datapos < old) {
    if (count < kRemembered)
      starts[count] = dpp->datapipe_cur_datapos;
    if (dp_read_one_record(dpp))
      return fail();
    count++;
  }
  if (count <= n) {
    dpp->datapipe_cur_datapos = start;
    return 0;
  }
  long skip = count - n;
  if (skip > kRemembered - 1)
    skip = kRemembered - 1;
  dpp->datapipe_cur_datapos = starts[skip];
  for (long left = count - skip; left > n; left--)
    if (dp_read_one_record(dpp))
      return fail();
  return 0;
}

/* ------------------------------------------------------------------ */
/* Strategies of the key seek                                           */
/* ------------------------------------------------------------------ */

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
    if (c == 1 || c == -1 || c == kMissingKey)
      continue;
    dpp->datapipe_cur_datapos = oldpos;
    if (c == kEndFile)
      return false;
    seek_failed(dpp, c);
  }
}

/* With variable-length records: the first record that starts at or after
   probe (reading the record that holds the byte before it); -1 when that
   read fails. */
static int64_t sync_to_record(DATAPIPE *dpp, int64_t probe) {
  if (probe <= dpp->datapipe_start_filepos)
    return probe;
  dpp->datapipe_cur_datapos = probe - 1;
  if (dp_read_one_record(dpp))
    return -1;
  return dpp->datapipe_cur_datapos;
}

/* Lower-bound binary search over the data positions of a file sorted by the
   key, from the current position on. */
static bool seek_sort_key(DATAPIPE *dpp, int key_fldno, int gekey, const DATAVALUE *sought) {
  const int64_t oldpos = dpp->datapipe_cur_datapos;
  const int64_t end = dpp->datapipe_end_filepos;
  const int64_t L = dpp->datapipe_max_reclen > 0 ? dpp->datapipe_max_reclen : 1;
  int64_t lowpos = oldpos, highpos = end, high_start = end, low_start = -1;
  bool found = false;
  for (int64_t span = L; span > 0; span = highpos - lowpos) {
    int64_t probe = lowpos + (span / L / 2) * L;
    if (variable_length(dpp)) {
      probe = sync_to_record(dpp, probe);
      if (probe < 0) {
        dpp->datapipe_cur_datapos = oldpos;
        return false;
      }
      // No record starts between the probe and the known greater one: the
      // first record of the range is the one left to look at.
      if (probe >= highpos)
        probe = lowpos;
    }
    const int c = read_cmp_keyfld(dpp, key_fldno, probe, sought);
    const int64_t after = dpp->datapipe_cur_datapos;
    switch (c) {
      case 0:
        found = true;
        [[fallthrough]];
      case 1:
        high_start = probe;
        highpos = probe;
        break;
      case -1:
        low_start = probe;
        lowpos = after;
        break;
      case kMissingKey:
        lowpos = after;
        break;
      case kEndFile:
        dpp->datapipe_cur_datapos = oldpos;
        return false;
      default:
        dpp->datapipe_cur_datapos = oldpos;
        seek_failed(dpp, c);
    }
  }
  if (found || (gekey == 5 && high_start != end)) {
    dpp->datapipe_cur_datapos = high_start;
    return true;
  }
  if (gekey == 6 && low_start >= 0) {
    dpp->datapipe_cur_datapos = low_start;
    return true;
  }
  dpp->datapipe_cur_datapos = oldpos;
  return false;
}

/* Walks an index in file order, comparing keys without reading the file. */
static bool seek_seq_idx_key(DATAPIPE *dpp, const DATAFLDFMT *kf, int gekey, const DATAVALUE *sought) {
  const int64_t cur = dpp->datapipe_cur_datapos;
  DATAINDEX **idx = kf->datafldfmt_dataidx_list;
  for (long i = 0; i < kf->datafldfmt_dataidx_len && idx[i]; i++) {
    DATAINDEX *e = idx[i];
    if (e->dataidx_dpppos < cur)
      continue;
    const int c = dp_cmp_dataval(dpp, &e->dataidx_keydv, const_cast<DATAVALUE *>(sought));
    if (c == 0 || (c == 1 && gekey == 5) || (c == -1 && gekey == 6)) {
      dpp->datapipe_cur_datapos = e->dataidx_dpppos;
      return true;
    }
    if (c != 1 && c != -1 && c != kMissingKey)
      seek_failed(dpp, c);
  }
  return false;
}

/* ------------------------------------------------------------------ */
/* Stored secondary indexes                                             */
/* ------------------------------------------------------------------ */

long dp_pars_indexdata(DATAPIPE *dpp, const char *text, int key_fldno, long *loc_indexval) {
  if (loc_indexval)
    *loc_indexval = -1;
  if (!text || text[0] != '[')
    return -1;
  char *end = nullptr;
  const long n = strtol(text + 1, &end, 10);
  if (end == text + 1)
    return -1;
  if (key_fldno >= 0 && loc_indexval && key_fldno < dpp->datapipe_n_datafld) {
    const int place = dpp->datapipe_v_datafmt[key_fldno].datafldfmt_ith_indexed_fldno_p1 - 1;
    if (place >= 0) {
      const char *p = text + 1;
      long v = n;
      for (int k = 0; k < place; k++) {
        p = strchr(p, ',');
        if (!p)
          return n;
        p++;
        char *e2 = nullptr;
        v = strtol(p, &e2, 10);
        if (e2 == p)
          return n;
      }
      *loc_indexval = v;
    }
  }
  return n;
}

static int indexdata_fldno(const DATAPIPE *dpp) {
  return dpp->datapipe_n_indexed_fldno > 0 && dpp->datapipe_v_indexed_fldno ? dpp->datapipe_v_indexed_fldno[0] : -1;
}

static const char *indexdata_text(DATAPIPE *dpp) {
  const DATAVALUE *v = &dpp->datapipe_v_dataval[indexdata_fldno(dpp)];
  return v->dataval_datatype == DP_DATATYPE_STR ? v->dataval_value.strval : nullptr;
}

/* The ordinal of the last record, read from its indexdata text. */
static long last_record_ordinal(DATAPIPE *dpp) {
  const int64_t saved = dpp->datapipe_cur_datapos;
  long last = -1;
  dpp->datapipe_cur_datapos = dpp->datapipe_end_filepos;
  if (seek_backward(dpp, 1) == 0 && dpp->datapipe_cur_datapos < dpp->datapipe_end_filepos &&
      read_cmp_keyfld(dpp, indexdata_fldno(dpp), dpp->datapipe_cur_datapos, nullptr) == 0)
    last = dp_pars_indexdata(dpp, indexdata_text(dpp), -1, nullptr);
  dpp->datapipe_cur_datapos = saved;
  return last;
}

static void create_dataindex_for_indexed_fldno(DATAPIPE *dpp, DATAFLDFMT *kf) {
  if (kf->datafldfmt_ith_indexed_fldno_p1 <= 1 || indexdata_fldno(dpp) < 0)
    return;
  if (dpp->datapipe_last_recnum <= 0)
    dpp->datapipe_last_recnum = last_record_ordinal(dpp);
  const long last = dpp->datapipe_last_recnum;
  if (last < 1)
    return;
  kf->datafldfmt_dataidx_list = (DATAINDEX **)dp_zalloc(dpp, (int64_t)(last + 2) * (int64_t)sizeof(DATAINDEX *));
  kf->datafldfmt_dataidx_len = last + 1;
  kf->datafldfmt_dataidx_sorted = 1;
}

static DATAINDEX *new_entry(DATAPIPE *dpp, long recnum, int64_t pos) {
  auto *e = (DATAINDEX *)dp_zalloc(dpp, sizeof(DATAINDEX));
  e->dataidx_recnum = recnum;
  e->dataidx_dpppos = pos;
  return e;
}

/* Finds the record whose own ordinal is t by interpolation over the data,
   filling the empty slots of field f's index from every record it reads. */
static bool locate_ordinal(DATAPIPE *dpp, int fldno, long t) {
  DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[fldno];
  DATAINDEX **idx = kf->datafldfmt_dataidx_list;
  const long nslots = kf->datafldfmt_dataidx_len;
  const int idf = indexdata_fldno(dpp);
  long low = 0, high = nslots;
  int64_t lowpos = dpp->datapipe_start_filepos, highpos = dpp->datapipe_end_filepos;
  const bool var = variable_length(dpp);
  // Each probe narrows the range; the bound only guards against a file whose
  // ordinals are not in file order.
  for (long guard = 4 * nslots + 64; guard > 0 && lowpos < highpos && low < high; guard--) {
    int64_t L = var ? (highpos - lowpos) / (high - low) : dpp->datapipe_max_reclen;
    if (L < 1)
      L = 1;
    int64_t probe = lowpos + (int64_t)(t - low) * L;
    if (probe >= highpos)
      probe = var ? highpos - 1 : highpos - L;
    if (probe < lowpos)
      probe = lowpos;
    if (var) {
      probe = sync_to_record(dpp, probe);
      if (probe < 0)
        return false;
      if (probe >= highpos)
        probe = lowpos;
    }
    if (read_cmp_keyfld(dpp, idf, probe, nullptr) != 0)
      return false;
    const int64_t after = dpp->datapipe_cur_datapos;
    long r = -1;
    const long n = dp_pars_indexdata(dpp, indexdata_text(dpp), fldno, &r);
    if (n < 0 || r < 0)
      seek_failed(dpp, kCorrupted);
    if (n < nslots && !idx[n])
      idx[n] = new_entry(dpp, r, -1);
    if (n == t) {
      dpp->datapipe_cur_datapos = probe;
      return true;
    }
    if (n > t) {
      high = n;
      highpos = probe;
    } else {
      low = n + 1;
      lowpos = after;
    }
  }
  return false;
}

/* Makes slot k of field fldno's secondary index usable: its entry, the
   position of the record it names and that record's key. */
static bool read_fill_key_idx(DATAPIPE *dpp, int fldno, long k) {
  DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[fldno];
  if (!kf->datafldfmt_dataidx_list[k] && (!locate_ordinal(dpp, fldno, k) || !kf->datafldfmt_dataidx_list[k]))
    return false;
  DATAINDEX *e = kf->datafldfmt_dataidx_list[k];
  if (e->dataidx_dpppos != -1)
    return true;
  if (!locate_ordinal(dpp, fldno, e->dataidx_recnum))
    return false;
  const int64_t pos = dpp->datapipe_cur_datapos;
  if (read_cmp_keyfld(dpp, fldno, pos, nullptr) != 0)
    return false;
  e->dataidx_dpppos = pos;
  dp_clear_dataval_fld(dpp, &e->dataidx_keydv);
  take_value(&e->dataidx_keydv, &dpp->datapipe_v_dataval[fldno]);
  return true;
}

/* Binary search over an index in key order; slots of a secondary index are
   filled on the way. */
static bool seek_sort_idx_key(DATAPIPE *dpp, int key_fldno, int gekey, const DATAVALUE *sought) {
  const int64_t oldpos = dpp->datapipe_cur_datapos;
  DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[key_fldno];
  long low = 0, high = kf->datafldfmt_dataidx_len - 1;
  int64_t best = -1, last_less = -1;
  bool found = false;
  while (high - low >= 0) {
    const long mid = low + (high - low) / 2;
    DATAINDEX *e = kf->datafldfmt_dataidx_list[mid];
    if (!e || e->dataidx_dpppos == -1) {
      if (!read_fill_key_idx(dpp, key_fldno, mid)) {
        dpp->datapipe_cur_datapos = oldpos;
        return false;
      }
      e = kf->datafldfmt_dataidx_list[mid];
    }
    int c = dp_cmp_dataval(dpp, &e->dataidx_keydv, const_cast<DATAVALUE *>(sought));
    // Equal keys before the position count as less, so that repeated exact
    // seeks step through the duplicates in file order.
    if (c == 0 && e->dataidx_dpppos < oldpos)
      c = -1;
    switch (c) {
      case 0:
        found = true;
        [[fallthrough]];
      case 1:
        high = mid - 1;
        best = e->dataidx_dpppos;
        break;
      case -1:
        low = mid + 1;
        last_less = e->dataidx_dpppos;
        break;
      case kMissingKey:
        low = mid + 1;
        break;
      default:
        dpp->datapipe_cur_datapos = oldpos;
        seek_failed(dpp, c);
    }
  }
  if ((found || gekey == 5) && best >= 0) {
    dpp->datapipe_cur_datapos = best;
    return true;
  }
  if (gekey == 6 && last_less >= 0) {
    dpp->datapipe_cur_datapos = last_less;
    return true;
  }
  dpp->datapipe_cur_datapos = oldpos;
  return false;
}

static bool seek_key(DATAPIPE *dpp, int key_fldno, int gekey, int strkey) {
  DATAVALUE *caller = dpp->datapipe_v_dataval;
  const DATAVALUE *sought = &caller[key_fldno];
  dpp->datapipe_v_dataval = nullptr;
  dpp->datapipe_strcmp_length = 0;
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
  DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[key_fldno];
  if (strkey && sought->dataval_datatype == DP_DATATYPE_STR && sought->dataval_value.strval) {
    int n = kf->datafldfmt_length;
    const int sl = (int)strlen(sought->dataval_value.strval);
    if (sl < n)
      n = sl;
    dpp->datapipe_strcmp_length = n;
  }
  dp_init_datavals(dpp);
  if (kf->datafldfmt_ith_indexed_fldno_p1 > 1 && !kf->datafldfmt_dataidx_list)
    create_dataindex_for_indexed_fldno(dpp, kf);
  if (kf->datafldfmt_dataidx_list) {
    if (kf->datafldfmt_dataidx_sorted)
      return seek_sort_idx_key(dpp, key_fldno, gekey, sought);
    return seek_seq_idx_key(dpp, kf, gekey, sought);
  }
  if (kf->datafldfmt_sorted && dpp->datapipe_varlen_fldno < 0)
    return seek_sort_key(dpp, key_fldno, gekey, sought);
  return seek_seq_key(dpp, key_fldno, gekey, sought);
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
      case 1:
        dpp->datapipe_cur_datapos = dpp->datapipe_end_filepos;
        rc = seek_backward(dpp, seek_num);
        break;
      case 3:
        rc = seek_backward(dpp, seek_num);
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
      default:
        break;
    }
  });
  return code ? DP_ERRDIE : rc;
}

/* ------------------------------------------------------------------ */
/* Indexes built by scanning                                            */
/* ------------------------------------------------------------------ */

/* The scan behind dp_create_dataindex_2; skip_short also leaves out records
   shorter than the minimum record length, as the converter does. */
DATAINDEX **dp_create_dataindex_scan(DATAPIPE *dpp, int key_fldno, long *loc_n_index, char *skip_toptkn,
                                     int skip_short) {
  if (loc_n_index)
    *loc_n_index = 0;
  const int64_t saved = dpp->datapipe_cur_datapos;
  DATAINDEX **idx = nullptr;
  long n = 0, room = 0;
  DpTrapSave save(dpp);
  const int code = orvel_trap(&dpp->datapipe_longjmp_buff, [&] {
    if (key_fldno < 0 || key_fldno >= dpp->datapipe_n_datafld)
      dp_errdie_fmt(dpp, "ERROR: bad key_fldno: %d", key_fldno);
    if (dp_seek_datapipe(dpp, 0, 0) == DP_ERRDIE)
      orvel_longjmp(&dpp->datapipe_longjmp_buff, 1);
    dp_init_datavals(dpp);
    DATAPARAM param{key_fldno + 1};
    for (;;) {
      const int64_t pos = dpp->datapipe_cur_datapos;
      int rc;
      if (skip_toptkn) {
        rc = dp_chk_read_datapipe(dpp) ? DP_END_OF_FILE : DP_NO_ERROR;
      } else {
        rc = dp_alt_read_datapipe(dpp, &param);
        if (rc != DP_NO_ERROR && rc != DP_END_OF_FILE)
          dp_errdie_fmt(dpp, "ERROR: failed to read file \"%s\" - %s",
                        dpp->datapipe_data_fn ? dpp->datapipe_data_fn : "", datapipe_reterr_msg[rc]);
      }
      if (rc == DP_END_OF_FILE)
        break;
      if (skip_short && (int)strlen(dpp->datapipe_data_buff) < dpp->datapipe_min_reclen)
        continue;
      if (skip_toptkn && dp_eval_expr(dpp, skip_toptkn) > 0)
        continue;
      if (n + 1 >= room) {
        const long grown = room ? 2 * room : 64;
        auto **v = (DATAINDEX **)dp_zalloc(dpp, (int64_t)grown * (int64_t)sizeof(DATAINDEX *));
        if (idx)
          memcpy(v, idx, (size_t)n * sizeof(DATAINDEX *));
        dp_mfree(dpp, idx, 0);
        idx = v;
        room = grown;
      }
      DATAINDEX *e = new_entry(dpp, n, pos);
      idx[n++] = e;
      take_value(&e->dataidx_keydv, &dpp->datapipe_v_dataval[key_fldno]);
    }
  });
  save.restore();
  dpp->datapipe_cur_datapos = saved;
  if (code) {
    long len = n;
    dp_free_dataindex_length(dpp, &idx, &len);
    if (code != 1)
      orvel_longjmp(&dpp->datapipe_longjmp_buff, code);
    return nullptr;
  }
  if (!idx)
    idx = (DATAINDEX **)dp_zalloc(dpp, (int64_t)sizeof(DATAINDEX *));
  if (loc_n_index)
    *loc_n_index = n;
  return idx;
}

DATAINDEX **dp_create_dataindex_2(DATAPIPE *dpp, int key_fldno, long *loc_n_index, char *skip_toptkn) {
  return dp_create_dataindex_scan(dpp, key_fldno, loc_n_index, skip_toptkn, 0);
}

namespace {
struct SortControl {
  DATAPIPE *dpp;
  int failure;
};
}  // namespace

/* Key order; missing keys first, ties in file order. A failed comparison
   is noted and raised after the sort, so that no jump crosses it. */
static int cmp_index_entries(void *controlp, const void *p1, const void *p2) {
  auto *ctl = static_cast<SortControl *>(controlp);
  auto *a = (DATAINDEX *)const_cast<void *>(p1);
  auto *b = (DATAINDEX *)const_cast<void *>(p2);
  const int c = dp_cmp_dataval(ctl->dpp, &a->dataidx_keydv, &b->dataidx_keydv);
  switch (c) {
    case 1:
    case -1:
      return c;
    case -13:
      return -1;
    case -14:
      return 1;
    case 0:
    case -15:
      break;
    default:
      if (!ctl->failure)
        ctl->failure = c;
      break;
  }
  return a->dataidx_recnum < b->dataidx_recnum ? -1 : a->dataidx_recnum > b->dataidx_recnum ? 1 : 0;
}

void dp_sort_dataindex(DATAPIPE *dpp, long idx_length, DATAINDEX **idx_vector) {
  if (!idx_vector || idx_length < 2)
    return;
  SortControl ctl{dpp, 0};
  orvelsys_qwiksort2(idx_length, (void **)idx_vector, nullptr, &ctl, cmp_index_entries, dp_sys(dpp), nullptr);
  if (ctl.failure)
    dp_errdie_fmt(dpp, "ERROR: failed to sort because of: %s", dp_cmp_fail_msg(dpp, ctl.failure));
}

void dp_free_dataindex(DATAPIPE *dpp, DATAINDEX ***loc_index_list) {
  dp_free_dataindex_length(dpp, loc_index_list, nullptr);
}

void dp_create_seek_index(DATAPIPE *dpp, int key_fldno) {
  if (key_fldno < 0 || key_fldno >= dpp->datapipe_n_datafld)
    return;
  DATAFLDFMT *kf = &dpp->datapipe_v_datafmt[key_fldno];
  if (kf->datafldfmt_ith_indexed_fldno_p1 || kf->datafldfmt_dataidx_list)
    return;
  long n = 0;
  DATAINDEX **idx = dp_create_dataindex_2(dpp, key_fldno, &n, nullptr);
  if (!idx)
    return;
  kf->datafldfmt_dataidx_list = idx;
  kf->datafldfmt_dataidx_len = n;
  if (kf->datafldfmt_sorted) {
    kf->datafldfmt_dataidx_sorted = 1;
  } else if (kf->datafldfmt_dataidx_sorted) {
    // A failed sort has been reported; the index then serves in file order.
    DpTrapSave save(dpp);
    if (orvel_trap(&dpp->datapipe_longjmp_buff, [&] { dp_sort_dataindex(dpp, n, idx); }))
      kf->datafldfmt_dataidx_sorted = 0;
  }
}

void dp_create_indexdata_strval_from_dataidx(DATAPIPE *dpp, long ith_rec) {
  const int idf = indexdata_fldno(dpp);
  if (idf < 0 || !dpp->datapipe_v_dataval)
    return;
  DATAVALUE *v = &dpp->datapipe_v_dataval[idf];
  dp_clear_dataval_fld(dpp, v);
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on
  // "literal" + std::string.
  std::string text("[");
  text.append(std::to_string(ith_rec));
  for (int k = 1; k < dpp->datapipe_n_indexed_fldno; k++) {
    const DATAFLDFMT *f = &dpp->datapipe_v_datafmt[dpp->datapipe_v_indexed_fldno[k]];
    long r = 0;
    if (f->datafldfmt_dataidx_list && ith_rec >= 0 && ith_rec < f->datafldfmt_dataidx_len &&
        f->datafldfmt_dataidx_list[ith_rec])
      r = f->datafldfmt_dataidx_list[ith_rec]->dataidx_recnum;
    text.append(",").append(std::to_string(r));
  }
  text += "]";
  if (v->dataval_datatype == DP_DATATYPE_STR) {
    v->dataval_value.strval = dp_strdup(dpp, text.c_str());
    v->dataval_malloced_strval = 1;
  }
  v->dataval_value_set = 1;
}
