// Sorts of arrays of element pointers: an iterative three-way quicksort, a
// stable merge sort, and the reordering of one int list by another.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/commutil.h"

[[noreturn]] static void sort_assert_fail(const char *expr) {
  fprintf(stderr, "Assertion `%s' failed.\n", expr);
  fflush(stderr);
  abort();
}

/* ------------------------------------------------------------------ */
/* Quicksort                                                            */
/* ------------------------------------------------------------------ */

// Splits a range into lesser, equal and greater elements around the element
// at its middle. Elements equal to the pivot are parked in equal_parap and
// put back into the gap, so they take no further part in the sort.
static void qwiksort_one(int64_t n_para, void **parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, void **equal_parap,
                         int64_t *loc_par_low, int64_t *loc_par_high) {
  void *const pivot = parap[n_para / 2];
  int64_t front = -1, back = n_para;
  int64_t low_slot = 0, high_slot = n_para - 1, n_equal = 0;
  for (;;) {
    while (++front < back) {
      void *e = parap[front];
      int c = cmpfcn(controlp, e, pivot);
      if (c == 0)
        equal_parap[n_equal++] = e;
      else if (c < 0)
        parap[low_slot++] = e;
      else
        break;
    }
    // The back scan also takes the element the front scan stopped on, so a
    // greater element there is filed when the two scans meet.
    while (--back >= front) {
      void *e = parap[back];
      int c = cmpfcn(controlp, e, pivot);
      if (c == 0)
        equal_parap[n_equal++] = e;
      else if (c > 0)
        parap[high_slot--] = e;
      else
        break;
    }
    if (front >= back)
      break;
    void *greater = parap[front], *lesser = parap[back];
    parap[high_slot--] = greater;
    parap[low_slot++] = lesser;
  }
  *loc_par_low = low_slot;
  *loc_par_high = high_slot;
  for (int64_t i = 0; i < n_equal; ++i)
    parap[low_slot + i] = equal_parap[n_equal - 1 - i];
}

void orvelsys_qwiksort2(int64_t n_para, void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn,
                        ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (n_para < 2 || !cmpfcn || !parap)
    return;
  void **scratch = temp_parap;
  if (!scratch) {
    scratch = (void **)orvelsys_sizemalloc_exact((n_para + 1) * (int64_t)sizeof(void *), sysp, old_errdie_fcn);
    if (!scratch)
      return;
  }
  WAIT_LIST *first = (WAIT_LIST *)orvelsys_sizemalloc_exact(sizeof(WAIT_LIST), sysp, old_errdie_fcn);
  if (first) {
    first->n_para = n_para;
    first->parap = parap;
  }
  WAIT_LIST *cur = first;
  while (cur) {
    const int64_t size = cur->n_para;
    void **base = cur->parap;
    int64_t par_low = 0, par_high = 0;
    qwiksort_one(size, base, controlp, cmpfcn, scratch, &par_low, &par_high);
    if (par_low == size || par_high < 0)
      sort_assert_fail("par_low < n_para && par_high >= 0");
    if (par_low > 1) {
      cur->n_para = par_low;  // the lower range waits in this record
      if (!cur->next) {
        WAIT_LIST *next = (WAIT_LIST *)orvelsys_sizemalloc_exact(sizeof(WAIT_LIST), sysp, old_errdie_fcn);
        if (!next)
          break;  // reported; the array is left a permutation of itself
        next->prev = cur;
        cur->next = next;
      }
      cur = cur->next;
    }
    const int64_t n_upper = size - par_high - 1;
    if (n_upper >= 2) {
      cur->n_para = n_upper;
      cur->parap = base + par_high + 1;
    } else {
      cur = cur->prev;
    }
  }
  while (first) {
    WAIT_LIST *next = first->next;
    orvelsys_free(first, sizeof(WAIT_LIST), sysp, old_errdie_fcn);
    first = next;
  }
  if (scratch != temp_parap)
    orvelsys_free(scratch, 0, sysp, old_errdie_fcn);
}

int qwiksort_strcmp_fcn(void *controlp, const void *str1, const void *str2) {
  (void)controlp;
  return strcmp((const char *)str1, (const char *)str2);
}

void orvelsys_qwiksort_strarray(int64_t n_para, char **parap, void *controlp, ORVELSYS *sysp,
                                ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  orvelsys_qwiksort2(n_para, (void **)parap, nullptr, controlp, qwiksort_strcmp_fcn, sysp, old_errdie_fcn);
}

/* ------------------------------------------------------------------ */
/* Merge sort                                                           */
/* ------------------------------------------------------------------ */

void orvelsys_insertionsort(void **parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low, long high) {
  if (!((high - low) <= 15))
    sort_assert_fail("(high - low) <= 15");
  for (long i = low + 1; i <= high; ++i) {
    void *e = parap[i];
    long j = i;
    for (; j > low && cmpfcn(controlp, parap[j - 1], e) > 0; --j)
      parap[j] = parap[j - 1];
    parap[j] = e;
  }
}

void orvelsys_merge(void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low, long mid,
                    long high, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (low > mid || mid >= high)
    return;
  if (cmpfcn(controlp, parap[mid], parap[mid + 1]) <= 0)
    return;
  const long n_left = mid - low + 1, n_right = high - mid, n = high - low + 1;
  void **scratch = temp_parap;
  if (!scratch) {
    scratch = (void **)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(void *), sysp, old_errdie_fcn);
    if (!scratch)
      return;
  }
  void **left = parap + low, **right = parap + mid + 1;
  if (cmpfcn(controlp, left[0], right[n_right - 1]) > 0) {
    memcpy(scratch, left, (size_t)n_left * sizeof(void *));
    memmove(left, right, (size_t)n_right * sizeof(void *));
    memcpy(left + n_right, scratch, (size_t)n_left * sizeof(void *));
  } else if (cmpfcn(controlp, left[0], left[n_left - 1]) == 0) {
    // The left run is a single value: the lesser head of the right run goes
    // in front of it, the rest of the right run is already in place.
    void *value = left[0];
    long k = 0;
    while (k < n_right && cmpfcn(controlp, right[k], value) < 0)
      ++k;
    memcpy(scratch, left, (size_t)n_left * sizeof(void *));
    memmove(left, right, (size_t)k * sizeof(void *));
    memcpy(left + k, scratch, (size_t)n_left * sizeof(void *));
  } else if (cmpfcn(controlp, right[0], right[n_right - 1]) == 0) {
    void *value = right[0];
    long k = 0;
    while (k < n_left && cmpfcn(controlp, left[n_left - 1 - k], value) > 0)
      ++k;
    memcpy(scratch, right, (size_t)n_right * sizeof(void *));
    memmove(parap + high + 1 - k, parap + mid + 1 - k, (size_t)k * sizeof(void *));
    memcpy(parap + mid + 1 - k, scratch, (size_t)n_right * sizeof(void *));
  } else {
    // Left run forwards, right run backwards; the smaller end is taken each
    // time. A tie goes to the left run while the front end is still in it,
    // and to the back end once both ends lie in the right run (whose earlier
    // elements then stand at the back), which keeps equal elements in order.
    for (long i = 0; i < n_left; ++i)
      scratch[i] = left[i];
    for (long i = 0; i < n_right; ++i)
      scratch[n_left + i] = right[n_right - 1 - i];
    long front = 0, back = n - 1;
    for (long out = low; front <= back; ++out) {
      int c = cmpfcn(controlp, scratch[front], scratch[back]);
      if (c < 0 || (c == 0 && front < n_left))
        parap[out] = scratch[front++];
      else
        parap[out] = scratch[back--];
    }
  }
  if (scratch != temp_parap)
    orvelsys_free(scratch, 0, sysp, old_errdie_fcn);
}

static void mergesort_range(void **parap, void **scratch, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low,
                            long high, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (high - low <= 15) {
    orvelsys_insertionsort(parap, controlp, cmpfcn, low, high);
    return;
  }
  if (high - low > 100000000L) {
    char msg[96];
    snprintf(msg, sizeof msg, "ERROR: Array length %ld is too large for mergesort. ", high - low);
    orvelsys_errdie(msg, sysp, old_errdie_fcn);
  }
  const long mid = (low + high) / 2;
  mergesort_range(parap, scratch, controlp, cmpfcn, low, mid, sysp, nullptr);
  mergesort_range(parap, scratch, controlp, cmpfcn, mid + 1, high, sysp, nullptr);
  orvelsys_merge(parap, scratch, controlp, cmpfcn, low, mid, high, sysp, nullptr);
}

void orvelsys_mergesort(void **parap, void **temp_parap, void *controlp, ORVELSYS_SORT_CMPFCN cmpfcn, long low,
                        long high, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!parap || !cmpfcn || high <= low)
    return;
  // One scratch array serves every merge, rather than one per merge.
  void **scratch = temp_parap;
  if (!scratch && high - low > 15)
    scratch = (void **)orvelsys_sizemalloc_exact((int64_t)(high - low + 1) * (int64_t)sizeof(void *), sysp, nullptr);
  mergesort_range(parap, scratch, controlp, cmpfcn, low, high, sysp, old_errdie_fcn);
  if (scratch != temp_parap)
    orvelsys_free(scratch, 0, sysp, nullptr);
}

/* ------------------------------------------------------------------ */
/* Reordering by a reference list                                       */
/* ------------------------------------------------------------------ */

void orvelsys_sort_list1_by_list2(int n_list1, int *list1, int n_list2, const int *list2, ORVELSYS *sysp,
                                  ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (n_list1 < 2 || !list1)
    return;
  int local_keys[20];
  int *keys = local_keys;
  if (n_list1 > 20) {
    keys = (int *)orvelsys_sizemalloc_exact((int64_t)n_list1 * (int64_t)sizeof(int), sysp, old_errdie_fcn);
    if (!keys)
      return;
  }
  for (int i = 0; i < n_list1; ++i)
    keys[i] = int_in_list(list1[i], n_list2, list2);
  for (int i = 1; i < n_list1; ++i) {
    const int key = keys[i], value = list1[i];
    int j = i;
    for (; j > 0 && keys[j - 1] > key; --j) {
      keys[j] = keys[j - 1];
      list1[j] = list1[j - 1];
    }
    keys[j] = key;
    list1[j] = value;
  }
  if (keys != local_keys)
    orvelsys_free(keys, 0, sysp, old_errdie_fcn);
}
