// File names: the case policy applied before every file access, data-file
// names built from directory prefixes, directory texts, and the table of
// alternate directories under which a file may also be looked for.
#include <assert.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/commutil.h"
#include "sys/portable.h"

int ocmo_use_case_sensitive_path = 0;

static constexpr size_t MAX_POLICY_PATH = 4096;

// Names are built upper-case but stored lower-case on disk; under policy 1
// the directories are the caller's own and only the file part is ours.
static void apply_case_policy(char *path) {
  if (ocmo_use_case_sensitive_path == 0) {
    locasestr(path);
  } else if (ocmo_use_case_sensitive_path == 1) {
    char *last_slash = strrchr(path, '/');
    if (!last_slash) {
      locasestr(path);
    } else if (char *partial = strstr(path, "PARTIAL")) {
      locasestr(partial);
    } else {
      locasestr(last_slash + 1);
    }
  }
}

namespace {
struct PolicyPath {
  char text[MAX_POLICY_PATH + 1];
};
}  // namespace

static void policy_copy(const char *path, PolicyPath *out) {
  const size_t n = strnlen(path, MAX_POLICY_PATH);
  memcpy(out->text, path, n);
  out->text[n] = 0;
  apply_case_policy(out->text);
}

FILE *locase_fopen(const char *path, const char *mode) {
  if (mode == nullptr) {
    // The assertion holds in release builds too.
    fprintf(stderr, "%s:%d: %s: Assertion `mode != ((void *)0)' failed.\n", __FILE__, __LINE__, __func__);
    abort();
  }
  return orvel_fopen(path, mode);
}

char *orvel_realpath(const char *path, char *resolved) {
  if (!path || !resolved) {
    errno = EINVAL;
    return nullptr;
  }
  PolicyPath p;
  policy_copy(path, &p);
  return realpath(p.text, resolved);
}

FILE *orvel_fopen(const char *path, const char *mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  PolicyPath p;
  policy_copy(path, &p);
  return fopen(p.text, mode);
}

int locase_access(const char *path, int mode) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  PolicyPath p;
  policy_copy(path, &p);
  return access(p.text, mode);
}

int orvel_access(const char *path, int mode) {
  return locase_access(path, mode);
}

int locase_stat(const char *path, struct stat *statp) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  PolicyPath p;
  policy_copy(path, &p);
  return stat(p.text, statp);
}

int locase_remove(const char *path) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  PolicyPath p;
  policy_copy(path, &p);
  return unlink(p.text);
}

void orvelsys_try_mkdirs(const char *fn, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)sysp;
  (void)old_errdie_fcn;
  if (!fn)
    return;
  std::string copy = fn;
  if (ocmo_use_case_sensitive_path == 0)
    locasestr(copy.data());
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != '/' || i < 2)
      continue;
    copy[i] = 0;
    mkdir(copy.c_str(), 0777);  // an existing directory is as good as a new one
    copy[i] = '/';
  }
}

void truncstr_fn2path(char *fn) {
  if (!fn)
    return;
  char *cut = strrchr(fn, '/');
  if (!cut)
    cut = strrchr(fn, ':');
  if (cut)
    cut[1] = 0;
  else
    fn[0] = 0;
}

static char *copy_span(const char *text, size_t len, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  char *copy = static_cast<char *>(orvelsys_sizemalloc_exact((int64_t)len + 1, sysp, old_errdie_fcn));
  if (copy)
    memcpy(copy, text, len);
  return copy;
}

void orvelsys_split_directories(char *dir_prefix, char **loc_first_dir, char **loc_second_dir, ORVELSYS *sysp,
                                ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  *loc_first_dir = nullptr;
  *loc_second_dir = nullptr;
  if (!dir_prefix)
    return;
  size_t len = strlen(dir_prefix);
  while (len > 0 && isspace((unsigned char)dir_prefix[len - 1]))
    dir_prefix[--len] = 0;
  const char *blank = dir_prefix;
  while (*blank && !isblank((unsigned char)*blank))
    ++blank;
  if (!*blank) {
    *loc_first_dir = copy_span(dir_prefix, len, sysp, old_errdie_fcn);
    *loc_second_dir = copy_span(dir_prefix, len, sysp, old_errdie_fcn);
    return;
  }
  *loc_first_dir = copy_span(dir_prefix, (size_t)(blank - dir_prefix), sysp, old_errdie_fcn);
  const char *second = blank;
  while (isblank((unsigned char)*second))
    ++second;
  *loc_second_dir = copy_span(second, strlen(second), sysp, old_errdie_fcn);
}

void orvelsys_fix_directory(char **loc_dir, int add_or_remove, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  char *dir = *loc_dir;
  if (!dir || !*dir)
    return;
  const size_t len = strlen(dir);
  if (dir[len - 1] == '/') {
    if (!add_or_remove)
      dir[len - 1] = 0;
    return;
  }
  // A text ending in a colon names a device or drive and is used as it is.
  if (!add_or_remove || dir[len - 1] == ':')
    return;
  char *fixed = static_cast<char *>(orvelsys_sizemalloc_exact((int64_t)len + 2, sysp, old_errdie_fcn));
  if (!fixed)
    return;
  memcpy(fixed, dir, len);
  fixed[len] = '/';
  orvelsys_free(dir, 0, sysp, old_errdie_fcn);
  *loc_dir = fixed;
}

char *orvelsys_make_filename(char **loc_dir_prefix, const char *deal_name, const char *suffix, const char *subdir,
                             int time_flag, int yymm, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  std::string sub;
  if (subdir) {
    sub = subdir;
    if (ocmo_use_case_sensitive_path != 0)
      locasestr(sub.data());
  }
  // A trailing "*" asks for monthly files named by suffix rather than kept
  // in a subdirectory of the month.
  bool month_appended = false;
  if (loc_dir_prefix && *loc_dir_prefix) {
    char *prefix = *loc_dir_prefix;
    const size_t len = strlen(prefix);
    if (len > 0 && prefix[len - 1] == '*') {
      prefix[len - 1] = 0;
      month_appended = true;
    }
    orvelsys_fix_directory(loc_dir_prefix, 1, sysp, old_errdie_fcn);
  }
  const char *prefix = loc_dir_prefix && *loc_dir_prefix ? *loc_dir_prefix : "";

  std::string dir = prefix;
  if (subdir) {
    dir += sub;
    dir += '/';
  }
  const std::string deal = deal_name ? deal_name : "";
  const std::string suf = suffix ? suffix : "";
  char month[16];
  snprintf(month, sizeof month, "%04d", yymm);

  std::string name;
  if (!time_flag) {
    name = dir + deal + "." + suf;
  } else if (month_appended) {
    name = dir + deal + "." + suf + "." + month;
  } else {
    std::string parent = dir;
    if (!parent.empty())
      parent.pop_back();
    // Only a missing directory means the current one; a prefix of "/" is
    // the root and stays so.
    if (dir.empty())
      parent = ".";
    name = parent + "/" + month + "/" + deal + "." + suf;
  }
  char *result = static_cast<char *>(orvelsys_sizemalloc_exact((int64_t)name.size() + 1, sysp, old_errdie_fcn));
  if (result)
    memcpy(result, name.data(), name.size());
  return result;
}

int orvelsys_is_directory_separator(int c) {
  return c == '/';
}

char *orvelsys_locate_directory_separator(const char *text, int forward) {
  if (!text)
    return nullptr;
  return const_cast<char *>(forward ? strchr(text, '/') : strrchr(text, '/'));
}

int orvelsys_list_files(const char *path, const char *file_pattern, int *loc_n_files, char ***loc_v_files,
                        int attribute, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)path;
  (void)file_pattern;
  (void)attribute;
  (void)sysp;
  (void)old_errdie_fcn;
  if (loc_n_files)
    *loc_n_files = 0;
  if (loc_v_files)
    *loc_v_files = nullptr;
  return 0;
}

/* ---- alternate directories ---- */

ORVELSYS_ALT_PATH *orvelsys_alt_path_init2(ORVELSYS_ALT_PATH *altp, char *prime_path, char **subst_path_list,
                                           int always_use_altpath, ORVELSYS *sysp,
                                           ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!altp) {
    altp = static_cast<ORVELSYS_ALT_PATH *>(orvelsys_sizemalloc_exact(sizeof(ORVELSYS_ALT_PATH), sysp, old_errdie_fcn));
    if (!altp)
      return nullptr;
  }
  altp->altpath_always_use_altpath = always_use_altpath;
  if (!prime_path)
    return altp;  // a NULL entry would end the list early
  for (int i = 0; i < ORVELSYS_ALT_PATH_MAX; ++i) {
    if (altp->altpath_prime_path_list[i])
      continue;
    if (ocmo_use_case_sensitive_path == 0)
      upcasestr(prime_path);
    altp->altpath_prime_path_list[i] = prime_path;
    altp->altpath_subst_path_lists[i] = subst_path_list;
    break;
  }
  return altp;
}

char *orvelsys_alt_path_one(ORVELSYS_ALT_PATH *altp, const char *fn, char *prime_path, char **subst_path_list,
                            int ith_subst_path, ORVELSYS *sysp) {
  if (!altp || !fn || !prime_path || !subst_path_list || ith_subst_path < 0)
    return nullptr;
  const char *entry = subst_path_list[ith_subst_path];
  if (!entry)
    return nullptr;
  const char *subst = entry;
  // ":" NUL ending NUL path NUL: a substitute only for names with that ending.
  if (entry[0] == ':' && entry[1] == 0) {
    const char *ending = entry + 2;
    const size_t ending_len = strlen(ending);
    subst = ending + ending_len + 1;
    if (!altp->altpath_always_use_altpath) {
      const size_t fn_len = strlen(fn);
      if (ending_len > fn_len || memcmp(fn + fn_len - ending_len, ending, ending_len) != 0)
        return nullptr;
    }
  }
  // Built apart first: fn may be this table's own buffer, which may move.
  const std::string name = fn;
  const bool is_last_fn = fn == altp->altpath_last_fn;
  std::string built = name;
  if (const char *hit = strstr(fn, prime_path))
    built.replace((size_t)(hit - fn), strlen(prime_path), subst);

  const int64_t needed = (int64_t)name.size() + (int64_t)strlen(subst) + 1;
  if (needed > altp->altpath_new_fn_buff_length || (int64_t)built.size() + 1 > altp->altpath_new_fn_buff_length) {
    const int64_t new_len = std::max<int64_t>(needed, (int64_t)built.size() + 1) + 100;
    char *buff = static_cast<char *>(
        orvelsys_realloc(altp->altpath_new_fn_buff, altp->altpath_new_fn_buff_length, new_len, sysp, nullptr));
    if (!buff)
      return nullptr;
    altp->altpath_new_fn_buff = buff;
    altp->altpath_new_fn_buff_length = (int)new_len;
  }
  if (altp->altpath_always_use_altpath) {
    if (!is_last_fn) {
      char *copy = orvelsys_cpymalloc(name.c_str(), sysp, nullptr);
      orvelsys_free(altp->altpath_last_fn, 0, sysp, nullptr);
      altp->altpath_last_fn = copy;
    }
    altp->altpath_last_prime_path = prime_path;
    altp->altpath_last_subst_path_list = subst_path_list;
    altp->altpath_last_ith_subst_path = ith_subst_path;
  }
  memcpy(altp->altpath_new_fn_buff, built.c_str(), built.size() + 1);
  return altp->altpath_new_fn_buff;
}

char *orvelsys_alt_path_fcn_full(ORVELSYS_ALT_PATH *altp, char *fn, const char *mode, void *altfilep,
                                 ORVELSYS_ALT_PATH_ACCESS_FCN access_fcn, void *userp, ORVELSYS *sysp,
                                 ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;
  if (!fn)
    return nullptr;
  auto usable = [&](const char *name) {
    return access_fcn ? access_fcn(userp, name, mode, altfilep) == 0 : locase_access(name, F_OK) == 0;
  };
  const bool always = altp && altp->altpath_always_use_altpath;
  if (!always && usable(fn))
    return fn;
  if (!altp)
    return nullptr;
  if (always && fn == altp->altpath_new_fn_buff) {
    // The caller hands back the candidate it got: give the next one.
    if (!altp->altpath_last_fn)
      return nullptr;
    char *next = orvelsys_alt_path_one(altp, altp->altpath_last_fn, altp->altpath_last_prime_path,
                                       altp->altpath_last_subst_path_list, altp->altpath_last_ith_subst_path + 1, sysp);
    if (next && access_fcn)
      access_fcn(userp, next, mode, altfilep);
    return next;
  }
  if (ocmo_use_case_sensitive_path == 0)
    upcasestr(fn);
  // Candidates overwrite the buffer, so a name that lives there is kept apart.
  std::string own;
  const char *name = fn;
  if (fn == altp->altpath_new_fn_buff) {
    own = fn;
    name = own.c_str();
  }
  for (int k = 0; k < ORVELSYS_ALT_PATH_MAX && altp->altpath_prime_path_list[k]; ++k) {
    char *prime = altp->altpath_prime_path_list[k];
    char **list = altp->altpath_subst_path_lists[k];
    if (!list || !strstr(name, prime))
      continue;
    for (int i = 0; list[i]; ++i) {
      char *candidate = orvelsys_alt_path_one(altp, name, prime, list, i, sysp);
      if (!candidate)
        continue;
      if (always) {
        if (access_fcn)
          access_fcn(userp, candidate, mode, altfilep);
        return candidate;
      }
      if (usable(candidate))
        return candidate;
    }
  }
  return nullptr;
}

void Orvelsys_alt_path_free(ORVELSYS_ALT_PATH **loc_altp, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_altp || !*loc_altp)
    return;
  ORVELSYS_ALT_PATH *altp = *loc_altp;
  orvelsys_free(altp->altpath_new_fn_buff, altp->altpath_new_fn_buff_length, sysp, old_errdie_fcn);
  orvelsys_free(altp->altpath_last_fn, 0, sysp, old_errdie_fcn);
  orvelsys_free(altp, sizeof(ORVELSYS_ALT_PATH), sysp, old_errdie_fcn);
  *loc_altp = nullptr;
}

/* ---- console entries: no console screen in this system ---- */

void generic_setrc(int row, int col) {
  generic_move(row, col);
}
void generic_move(int row, int col) {
  (void)row;
  (void)col;
}
void generic_getrc(int *loc_row, int *loc_col) {
  (void)loc_row;
  (void)loc_col;
}
void generic_clear(void) {}
void generic_initialize(void) {}
void generic_shutdown(void) {}
void generic_printc(int c) {
  (void)c;
}
void generic_print(const char *text) {
  (void)text;
}
char *generic_gets(char *buff, int size) {
  (void)buff;
  (void)size;
  return nullptr;
}
void generic_addstr(const char *text) {
  (void)text;
}
void generic_addstr_colors(const char *text, int fg_color, int bg_color) {
  (void)text;
  (void)fg_color;
  (void)bg_color;
}
void generic_refresh(void) {}
int generic_getch(void) {
  return getchar();
}
