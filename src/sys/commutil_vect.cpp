// Growable string vectors, plain vectors with a separate count, and copies
// of typed vectors.
#include <cstring>

#include "sys/commutil.h"

static constexpr int STRV_GROWTH_STEP = 20;

/* ------------------------------------------------------------------ */
/* String vectors                                                       */
/* ------------------------------------------------------------------ */

STRVECT *orvelsys_strv_init(int init_max_n, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (init_max_n < 0)
    init_max_n = 0;
  STRVECT *strvp = (STRVECT *)orvelsys_sizemalloc_exact(sizeof(STRVECT), sysp, old_errdie_fcn);
  if (!strvp)
    return nullptr;
  strvp->strv_str =
      (char **)orvelsys_sizemalloc_exact(((int64_t)init_max_n + 1) * (int64_t)sizeof(char *), sysp, old_errdie_fcn);
  if (!strvp->strv_str) {
    orvelsys_free(strvp, sizeof(STRVECT), sysp, nullptr);
    return nullptr;
  }
  strvp->strv_max_n = init_max_n;
  strvp->strv_malloc_base = STRV_GROWTH_STEP;
  return strvp;
}

void orvelsys_strv_add(STRVECT *strvp, const char *str, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!strvp)
    return;
  if (strvp->strv_n >= strvp->strv_max_n) {
    const int64_t new_max = 2 * (int64_t)strvp->strv_max_n + strvp->strv_malloc_base;
    char **grown = (char **)orvelsys_sizemalloc_exact((new_max + 1) * (int64_t)sizeof(char *), sysp, old_errdie_fcn);
    if (!grown)
      return;  // the failure has been reported; the vector stays as it was
    if (strvp->strv_str)
      memcpy(grown, strvp->strv_str, (size_t)strvp->strv_n * sizeof(char *));
    orvelsys_free(strvp->strv_str, 0, sysp, nullptr);
    strvp->strv_str = grown;
    strvp->strv_max_n = (int)new_max;
  }
  strvp->strv_str[strvp->strv_n++] = const_cast<char *>(str);
}

char *orvelsys_strv_remove(STRVECT *strvp, const char *str, int ptr_match, ORVELSYS *sysp,
                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)sysp;
  (void)old_errdie_fcn;
  if (!strvp || !str || !strvp->strv_str)
    return nullptr;
  char **v = strvp->strv_str;
  for (int i = 0; i < strvp->strv_n; ++i) {
    char *entry = v[i];
    if (!entry)
      continue;
    bool match = ptr_match ? entry == str : (entry[0] == str[0] && strcmp(entry, str) == 0);
    if (!match)
      continue;
    // Moving the slot behind the last entry along keeps the vector NULL-terminated.
    memmove(v + i, v + i + 1, (size_t)(strvp->strv_n - i) * sizeof(char *));
    --strvp->strv_n;
    return entry;
  }
  return nullptr;
}

static void strv_free(STRVECT **loc_strvp, bool with_strings, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_strvp || !*loc_strvp)
    return;
  STRVECT *strvp = *loc_strvp;
  if (strvp->strv_str) {
    if (with_strings)
      for (int i = 0; i < strvp->strv_n; ++i)
        if (strvp->strv_str[i])
          orvelsys_free(strvp->strv_str[i], 0, sysp, old_errdie_fcn);
    orvelsys_free(strvp->strv_str, 0, sysp, old_errdie_fcn);
  }
  orvelsys_free(strvp, 0, sysp, old_errdie_fcn);
  *loc_strvp = nullptr;
}

void orvelsys_strv_free(STRVECT **loc_strvp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  strv_free(loc_strvp, false, sysp, old_errdie_fcn);
}

void orvelsys_strv_free_str(STRVECT **loc_strvp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  strv_free(loc_strvp, true, sysp, old_errdie_fcn);
}

static int64_t count_entries(const char *const *vect) {
  int64_t n = 0;
  if (vect)
    while (vect[n])
      ++n;
  return n;
}

char **orvelsys_append_strvect(const char *const *vect1, const char *const *vect2, ORVELSYS *sysp,
                               ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  const int64_t n1 = count_entries(vect1), n2 = count_entries(vect2);
  char **out = (char **)orvelsys_sizemalloc_exact((n1 + n2 + 1) * (int64_t)sizeof(char *), sysp, old_errdie_fcn);
  if (!out)
    return nullptr;
  for (int64_t i = 0; i < n1; ++i)
    out[i] = const_cast<char *>(vect1[i]);
  for (int64_t i = 0; i < n2; ++i)
    out[n1 + i] = const_cast<char *>(vect2[i]);
  return out;
}

/* ------------------------------------------------------------------ */
/* Plain vectors                                                        */
/* ------------------------------------------------------------------ */

template <class T>
static int position_in_list(T value, int n, const T *list) {
  if (!list)
    return 0;
  for (int i = 0; i < n; ++i)
    if (list[i] == value)
      return i + 1;
  return 0;
}

int long_in_list(long value, int n, const long *list) {
  return position_in_list(value, n, list);
}
int int_in_list(int value, int n, const int *list) {
  return position_in_list(value, n, list);
}
int short_in_list(short value, int n, const short *list) {
  return position_in_list(value, n, list);
}
int double_in_list(double value, int n, const double *list) {
  return position_in_list(value, n, list);
}
int ptr_in_list(const void *value, int n, void *const *list) {
  return position_in_list(const_cast<void *>(value), n, list);
}

template <class T>
static int add_if_new(T *vect, int *loc_length, int max_length, T element) {
  if (position_in_list(element, *loc_length, vect))
    return 0;
  if (*loc_length >= max_length)
    return -1;
  vect[(*loc_length)++] = element;
  return 1;
}

int orvelsys_add_pointer_to_vector(void **vect, int *loc_length, int max_length, void *element) {
  return add_if_new(vect, loc_length, max_length, element);
}
int orvelsys_add_int_to_vector(int *vect, int *loc_length, int max_length, int element) {
  return add_if_new(vect, loc_length, max_length, element);
}
int add_to_int_vect_if_new(int *vect, int *loc_length, int max_length, int element) {
  return add_if_new(vect, loc_length, max_length, element);
}

template <class T>
static int remove_first(T *vect, int *loc_length, T element) {
  int pos = position_in_list(element, *loc_length, vect);
  if (!pos)
    return 0;
  const int n = *loc_length;
  memmove(vect + pos - 1, vect + pos, (size_t)(n - pos) * sizeof(T));
  vect[n - 1] = T{};
  *loc_length = n - 1;
  return 1;
}

int orvelsys_remove_pointer_from_vector(void **vect, int *loc_length, void *element) {
  return remove_first(vect, loc_length, element);
}
int orvelsys_remove_int_from_vector(int *vect, int *loc_length, int element) {
  return remove_first(vect, loc_length, element);
}

/* ------------------------------------------------------------------ */
/* Copies of typed vectors                                              */
/* ------------------------------------------------------------------ */

template <class T>
static T *copy_vect(int n, const T *source, ORVELSYS *sysp) {
  if (n <= 0 || !source)
    return nullptr;
  T *copy = (T *)orvelsys_sizemalloc_raw((int64_t)n * (int64_t)sizeof(T), sysp, nullptr);
  if (copy)
    memcpy(copy, source, (size_t)n * sizeof(T));
  return copy;
}

char *orvelsys_cpymalloc_charvect(int n, int n_bytes, const char *source, ORVELSYS *sysp,
                                  ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;  // copies report through the context alone
  if (n <= 0 || n_bytes <= 0 || !source)
    return nullptr;
  const int64_t len = (int64_t)n * n_bytes;
  char *copy = (char *)orvelsys_sizemalloc_raw(len + 1, sysp, nullptr);
  if (copy) {
    memcpy(copy, source, (size_t)len);
    copy[len] = '\0';  // the spare byte lets a copied text be read as a string
  }
  return copy;
}

int *orvelsys_cpymalloc_intvect(int n, const int *source, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;
  return copy_vect(n, source, sysp);
}

double *orvelsys_cpymalloc_dblvect(int n, const double *source, ORVELSYS *sysp,
                                   ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;
  return copy_vect(n, source, sysp);
}

long *orvelsys_cpymalloc_datevect(int n, const long *source, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;
  return copy_vect(n, source, sysp);
}
