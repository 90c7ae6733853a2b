// Business-day rules as deal files write them, the environment's combined
// rules, day counts, interest rates and the registry of business-day centres.
#include <pthread.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

const char *const blk_businessday_list[15] = {"NONE",   "FOLLOWING", "PRECEDING",      "MFOLLOWING",
                                              "MFEOM",  "PREV_EOM",  "ABSOLUTE",       "OFFSET",
                                              "CD_OFFSET", "CD_OFFSET_30360", "EOM_NONE", "EOM_FOLLOWING",
                                              "FOLLOWING_OFFSET", "COMBINATION", nullptr};
const char *const businessday_comb_list[4] = {"SEQ", "LATER_OF", "EARLIER_OF", nullptr};

const char *const blk_daycount_list[9] = {"30360",       "ACTUAL360",   "ACTUAL365", "ACTUALACTUAL", "30365",
                                          "ACTUALCY360", "ACTUALCY365", "VECTOR",    nullptr};
const int blk_daycount_vals[8] = {0, 1, 2, 3, 4, 5, 6, -999};
const char *const daycount_coupon_method_namelist[4] = {"ACCRUE", "BOND", "ICMA", nullptr};

namespace {

constexpr int BD_ABSOLUTE = 6, BD_OFFSET = 7, BD_CD_OFFSET = 8, BD_CD_OFFSET_30360 = 9, BD_FOLLOWING_OFFSET = 12;
constexpr int DC_30360 = 0, DC_ACTUALACTUAL = 3;
constexpr int COUPON_ICMA = 2;

ORVELSYS *sys_of(CMO *cmop) { return &cmop->cmo_orvelsys; }

template <class T>
T *alloc_zeroed(CMO *cmop) {
  return static_cast<T *>(orvelsys_sizemalloc_exact(sizeof(T), sys_of(cmop), nullptr));
}

bool counted_method(int m) {
  return m == BD_ABSOLUTE || m == BD_OFFSET || m == BD_CD_OFFSET || m == BD_CD_OFFSET_30360 ||
         m == BD_FOLLOWING_OFFSET;
}

// First letters of the method words: another letter is no rule at all.
bool method_initial(int c) {
  return c == 'A' || c == 'C' || c == 'E' || c == 'F' || c == 'M' || c == 'N' || c == 'O' || c == 'P';
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  return p;
}

// Frees a half-built record unless the parse finished it.
template <class T>
struct PartGuard {
  CMO *cmop;
  T **loc;
  void (*release)(CMO *, T **);
  ~PartGuard() {
    if (loc && *loc)
      release(cmop, loc);
  }
};

// The combined-rule list of the shared environment is extended by worker
// threads as well; its vector moves when it grows.
pthread_mutex_t comb_bdp_mutex = PTHREAD_MUTEX_INITIALIZER;

struct MutexHold {
  pthread_mutex_t *m;
  explicit MutexHold(pthread_mutex_t *mm) : m(mm) { pthread_mutex_lock(m); }
  ~MutexHold() { pthread_mutex_unlock(m); }
};

CMOENV *resolve_env(CMO *cmop, CMOENV *cmoenvp) {
  if (cmoenvp)
    return cmoenvp;
  return cmop->cmo_thread_ctrlp ? cm_thread_get_cmoenvp(cmop) : cmop->cmo_cmoenvp;
}

int append_comb(CMO *cmop, CMOENV *env, BUSINESSDAY *copy) {
  const int n = env->cmoenv_n_comb_bdp;
  env->cmoenv_v_comb_bdp = (BUSINESSDAY **)orvelsys_extend_vect_loc((void **)&env->cmoenv_v_comb_bdp, n, n + 1, sizeof(BUSINESSDAY *), 8, sys_of(cmop),
                           nullptr);
  env->cmoenv_v_comb_bdp[n] = copy;
  if (copy)
    copy->bd_count = n;
  env->cmoenv_n_comb_bdp = n + 1;
  return n;
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Business-day rules                                                   */
/* ------------------------------------------------------------------ */

BUSINESSDAY *cm_cpymalloc_businessday(CMO *cmop, const BUSINESSDAY *source) {
  if (!source)
    return nullptr;
  BUSINESSDAY *bd = alloc_zeroed<BUSINESSDAY>(cmop);
  PartGuard<BUSINESSDAY> guard{cmop, &bd, cmo_free_businessdayp};
  bd->bd_method = source->bd_method;
  bd->bd_count = source->bd_count;
  bd->bd_centerp = source->bd_centerp;
  OCMO_BDCOMB **tail = &bd->bd_bdcomb_list;
  for (const OCMO_BDCOMB *c = source->bd_bdcomb_list; c; c = c->ocmobdcomb_next) {
    OCMO_BDCOMB *e = alloc_zeroed<OCMO_BDCOMB>(cmop);
    *tail = e;
    tail = &e->ocmobdcomb_next;
    e->ocmobdcomb_apply_type = c->ocmobdcomb_apply_type;
    e->ocmobdcomb_bdp = cm_cpymalloc_businessday(cmop, c->ocmobdcomb_bdp);
  }
  BUSINESSDAY *done = bd;
  bd = nullptr;
  return done;
}

int cm_addto_env_v_comb_bdp(CMO *cmop, CMOENV *cmoenvp, BUSINESSDAY *businessdayp) {
  CMOENV *env = resolve_env(cmop, cmoenvp);
  CMOENV *shared = cmop->cmo_cmoenvp;
  BUSINESSDAY *copy = cm_cpymalloc_businessday(cmop, businessdayp);
  if (!shared || env == shared) {
    MutexHold hold(&comb_bdp_mutex);
    return append_comb(cmop, env, copy);
  }
  // A worker's private environment appends to the shared list and then sees
  // the shared list whole.
  MutexHold hold(&comb_bdp_mutex);
  const int n = append_comb(cmop, shared, copy);
  env->cmoenv_v_comb_bdp = shared->cmoenv_v_comb_bdp;
  env->cmoenv_n_comb_bdp = shared->cmoenv_n_comb_bdp;
  return n;
}

BUSINESSDAY *cm_findin_env_v_comb_bdp(CMO *cmop, int index_n) {
  CMOENV *env = resolve_env(cmop, nullptr);
  CMOENV *shared = cmop->cmo_cmoenvp;
  if (index_n < 0 || !env)
    return nullptr;
  MutexHold hold(&comb_bdp_mutex);
  if (index_n >= env->cmoenv_n_comb_bdp) {
    if (!shared || env == shared || index_n >= shared->cmoenv_n_comb_bdp)
      return nullptr;
    env->cmoenv_v_comb_bdp = shared->cmoenv_v_comb_bdp;
    env->cmoenv_n_comb_bdp = shared->cmoenv_n_comb_bdp;
  }
  return env->cmoenv_v_comb_bdp[index_n];
}

BUSINESSDAY *cmo_pars_businessday(CMO *cmop, int show_err, int *parsed_or_omitted) {
  if (parsed_or_omitted)
    *parsed_or_omitted = 0;
  pars_maybe_word(cmop, "BUSINESS_DAY");
  char *start = skip_blanks(cmop);
  int method = -1, apply_type = 0;
  const int comb = pars_ith_name_from_list2(cmop, businessday_comb_list, 0, 0, 2, -1);
  if (comb >= 0) {
    method = BD_METHOD_COMBINATION;
    apply_type = comb;
  } else if (method_initial((unsigned char)*start)) {
    method = pars_ith_name_from_list2(cmop, blk_businessday_list, 0, show_err, 2, -1);
    if (method == BD_METHOD_COMBINATION)
      apply_type = pars_ith_name_from_list2(cmop, businessday_comb_list, 0, 1, 2, 0);
  } else if (show_err && *start && (cm_lex_alpha((unsigned char)*start) || *start == '+' || *start == '-')) {
    cm_errdie_with_syntax_at_msg(cmop, start, "Not a valid keyword");
    cmop->cmo_pars_tknp = start;
  }
  if (parsed_or_omitted)
    *parsed_or_omitted = method >= 0;
  if (method <= 0)
    return nullptr;

  BUSINESSDAY *bd = alloc_zeroed<BUSINESSDAY>(cmop);
  PartGuard<BUSINESSDAY> guard{cmop, &bd, cmo_free_businessdayp};
  bd->bd_method = (signed char)method;
  if (counted_method(method))
    bd->bd_count = (int)pars_longint(cmop);
  if (method == BD_METHOD_COMBINATION) {
    pars_exact_char(cmop, '(');
    OCMO_BDCOMB **tail = &bd->bd_bdcomb_list;
    int n = 0;
    do {
      OCMO_BDCOMB *e = alloc_zeroed<OCMO_BDCOMB>(cmop);
      *tail = e;
      tail = &e->ocmobdcomb_next;
      e->ocmobdcomb_bdp = cmo_pars_businessday(cmop, 1, nullptr);
      e->ocmobdcomb_apply_type = n == 0 ? 0 : apply_type;
      n++;
    } while (pars_maybe_char(cmop, ','));
    pars_exact_char(cmop, ')');
    if (n < 2) {
      char msg[96];
      snprintf(msg, sizeof msg, "businessday %s must have 2 or more components", businessday_comb_list[apply_type]);
      cm_errdie(cmop, 0, nullptr, msg, "", "");
    }
    bd->bd_count = cm_addto_env_v_comb_bdp(cmop, nullptr, bd);
  }
  BUSINESSDAY *done = bd;
  bd = nullptr;
  return done;
}

/* ------------------------------------------------------------------ */
/* Day counts and interest rates                                        */
/* ------------------------------------------------------------------ */

DAYCOUNT *cm_cpymalloc_daycount(CMO *cmop, const DAYCOUNT *source) {
  if (!source)
    return nullptr;
  DAYCOUNT *dc = alloc_zeroed<DAYCOUNT>(cmop);
  *dc = *source;
  dc->dc_vmethods = nullptr;
  if (source->dc_vmethods) {
    PartGuard<DAYCOUNT> guard{cmop, &dc, cmo_free_daycountp};
    dc->dc_vmethods = orvelsys_cpymalloc_intvect(source->dc_n_methods + 1, source->dc_vmethods, sys_of(cmop), nullptr);
    DAYCOUNT *done = dc;
    dc = nullptr;
    return done;
  }
  return dc;
}

DAYCOUNT *cm_pars_daycount(CMO *cmop, POOL_INFO * /*pip*/, PAYBLOCK *blkp, int show_err, int *parsed_daycount) {
  if (parsed_daycount)
    *parsed_daycount = 0;
  int coupon = pars_ith_name_from_list2(cmop, daycount_coupon_method_namelist, 0, 0, 2, -1);
  bool force = coupon > 0;
  if (coupon < 0)
    coupon = 0;
  if (coupon == COUPON_ICMA && !blkp)
    cm_errdie(cmop, 0, nullptr, "COUPON_METHOD ICMA only allowed for block coupon", "", "");
  char *mark = skip_blanks(cmop);
  const int method = pars_ith_name_from_list2(cmop, blk_daycount_list, 0, show_err, 2, -1);
  const int dc_method = method;
  if (coupon == COUPON_ICMA) {
    if (method != DC_ACTUALACTUAL)
      cm_errdie(cmop, 0, nullptr, "DAYCOUNT ICMA only supports ACTUALACTUAL", "", "");
  } else if (method >= 0) {
    if (parsed_daycount)
      *parsed_daycount = 1;
    if (pars_peek_len(cmop, "FOR ")) {
      // The per-period form waits for the scenario-vector reader.
      cmop->cmo_pars_tknp = mark;
      cm_errdie(cmop, 0, nullptr, "not yet supported: DAYCOUNT with FOR", "", "");
    } else if (method != DC_30360) {
      force = true;
    }
  }
  if (!force)
    return nullptr;
  DAYCOUNT *dc = alloc_zeroed<DAYCOUNT>(cmop);
  dc->dc_method = (signed char)(dc_method < 0 ? 0 : dc_method);
  dc->dc_coupon_method = (char)coupon;
  dc->dc_icma_blkp = blkp;
  return dc;
}

char *cm_pars_intrate(CMO *cmop, INTRATE *intratep, int pars_num_or_expr) {
  if (!intratep)
    cm_errdie(cmop, 0, nullptr, "CM_PARS_INTRATE: NULL intratep parameter", "", "");
  pars_maybe_word(cmop, "DAYCOUNT");
  int parsed = 0;
  DAYCOUNT *dc = cm_pars_daycount(cmop, nullptr, nullptr, 0, &parsed);
  if (parsed) {
    cmo_free_daycountp(cmop, &intratep->ir_daycountp);
    intratep->ir_daycountp = dc;
  } else {
    cmo_free_daycountp(cmop, &dc);
  }
  if (pars_num_or_expr)
    return cm_pars_num_or_expr(cmop, &intratep->ir_rate);
  char *h = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
  return h;
}

void cm_pars_full_intrate(CMO *cmop, INTRATE *intratep) {
  int parsed = 0;
  const int dc_word = pars_maybe_word(cmop, "DAYCOUNT");
  DAYCOUNT *dc = cm_pars_daycount(cmop, nullptr, nullptr, dc_word, &parsed);
  if (dc || parsed) {
    cmo_free_daycountp(cmop, &intratep->ir_daycountp);
    if (!dc)
      dc = alloc_zeroed<DAYCOUNT>(cmop);  // an explicit 30/360, told from no clause
    intratep->ir_daycountp = dc;
  }
  const int bd_word = pars_maybe_word(cmop, "BUSINESSDAY");
  int bd_parsed = 0;
  BUSINESSDAY *bd = cmo_pars_businessday(cmop, bd_word, &bd_parsed);
  if (bd || bd_parsed) {
    cmo_free_businessdayp(cmop, &intratep->ir_businessdayp);
    if (!bd)
      bd = alloc_zeroed<BUSINESSDAY>(cmop);  // an explicit NONE
    intratep->ir_businessdayp = bd;
  }
  if (intratep->ir_rate_expr) {
    free_expr_unlink(intratep->ir_rate_expr);
    intratep->ir_rate_expr = nullptr;
  }
  intratep->ir_rate_expr = cm_pars_num_or_expr(cmop, &intratep->ir_rate);
}

/* ------------------------------------------------------------------ */
/* Business-day centres                                                 */
/* ------------------------------------------------------------------ */

namespace {

constexpr int CENTER_NAME_MAX = 32;
constexpr int N_COMP_CENTERS = 20;

// Centre names become part of a file name: capitals, digits and "_" only.
bool safe_center_name(const char *name) {
  const size_t n = strlen(name);
  if (n == 0 || n > CENTER_NAME_MAX)
    return false;
  for (size_t i = 0; i < n; i++) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// The sorted union of the components' lists of one kind.
BDCLIST *merge_lists(CMO *cmop, BDCENTER *const *comps, int which) {
  std::vector<long> all;
  bool any = false;
  for (int i = 0; i < N_COMP_CENTERS && comps[i]; i++) {
    const BDCLIST *l = comps[i]->bdcenter_v_bdclistp[which];
    if (!l)
      continue;
    any = true;
    for (int k = 0; k < l->bdclist_n_days && l->bdclist_v_days; k++)
      all.push_back(l->bdclist_v_days[k]);
  }
  if (!any)
    return nullptr;
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  BDCLIST *list = alloc_zeroed<BDCLIST>(cmop);
  list->bdclist_v_days =
      static_cast<long *>(orvelsys_sizemalloc_exact((int64_t)(all.size() + 5) * sizeof(long), sys_of(cmop), nullptr));
  for (size_t k = 0; k < all.size(); k++) {
    const long d = all[k];
    list->bdclist_v_days[k] = d;
    list->bdclist_days_hash[(d / 100 % 100) * 32 + d % 100] |= (unsigned char)(1u << (d / 10000 % 8));
  }
  list->bdclist_v_days[all.size()] = BDCLIST_END_DAY;
  list->bdclist_n_days = (int)all.size();
  return list;
}

BDCENTER *deal_combined_center(CMO *cmop) {
  if (cmop->cmo_deal_bd_centerp)
    return cmop->cmo_deal_bd_centerp;
  if (!cmop->cmo_deal_bd_center)
    cmop->cmo_deal_bd_center = orvelsys_cpymalloc("NYC", sys_of(cmop), nullptr);
  BDCENTER *named = cm_setup_bdcenter_TS(nullptr, cmop, cmop->cmo_deal_bd_center, SETUP_BDCENTER_ALLOW_NEW_LOAD);
  BDCENTER *c = alloc_zeroed<BDCENTER>(cmop);
  cmop->cmo_deal_bd_centerp = c;
  c->bdcenter_v_comp_bdcenter = static_cast<BDCENTER **>(
      orvelsys_sizemalloc_exact(N_COMP_CENTERS * sizeof(BDCENTER *), sys_of(cmop), nullptr));
  c->bdcenter_v_comp_bdcenter[0] = named;
  for (int which = 0; which < 2; which++)
    c->bdcenter_v_bdclistp[which] = merge_lists(cmop, c->bdcenter_v_comp_bdcenter, which);
  return c;
}

}  // namespace

int cm_hol_idl_file_name(CMO *cmop, const char *bd_center_name, char *buff, int buff_size) {
  if (!bd_center_name || !safe_center_name(bd_center_name))
    return 0;
  const char *prefix = cmop && cmop->cmo_prefix_cdiname ? cmop->cmo_prefix_cdiname : "";
  const int n = snprintf(buff, (size_t)buff_size, "%sHOL_%s.IDL", prefix, bd_center_name);
  return n > 0 && n < buff_size;
}

int cm_bdcno_from_bdcname(CMO *cmop, CMOENV *cmoenvp, const char *bd_center_name) {
  CMOENV *env = resolve_env(cmop, cmoenvp);
  CMOENV *shared = cmop->cmo_cmoenvp;
  if (!env)
    return -1;
  if (shared && env != shared) {
    if (!env->cmoenv_v_bd_center_names) {
      env->cmoenv_v_bd_center_names = shared->cmoenv_v_bd_center_names;
      env->cmoenv_v_bd_centers = shared->cmoenv_v_bd_centers;
    }
    env->cmoenv_n_bd_centers = __atomic_load_n(&shared->cmoenv_n_bd_centers, __ATOMIC_ACQUIRE);
  }
  char **names = env->cmoenv_v_bd_center_names;
  if (!names)
    return -1;
  for (int i = 0; i <= env->cmoenv_n_bd_centers && names[i]; i++)
    if (strcmp(names[i], bd_center_name) == 0)
      return i;
  return -1;
}

BDCENTER *cm_setup_bdcenter_TS(CMOENV *cmoenvp, CMO *cmop, const char *bd_center_name, int allow_new_name) {
  if (strcmp(bd_center_name, CMO_DEAL_BDC_NAME) == 0)
    return deal_combined_center(cmop);
  CMOENV *env = resolve_env(cmop, cmoenvp);
  CMOENV *shared = cmop->cmo_cmoenvp;
  const int found = cm_bdcno_from_bdcname(cmop, env, bd_center_name);
  if (found > 0)
    return env->cmoenv_v_bd_centers[found];
  if (shared && env != shared) {
    // Worker threads register on the shared environment, one at a time.
    static pthread_mutex_t center_mutex = PTHREAD_MUTEX_INITIALIZER;
    MutexHold hold(&center_mutex);
    BDCENTER *c = cm_setup_bdcenter_TS(shared, cmop, bd_center_name, allow_new_name);
    cm_bdcno_from_bdcname(cmop, env, bd_center_name);
    return c;
  }
  if (allow_new_name == SETUP_BDCENTER_ALLOW_NEW_LOOKUP)
    return nullptr;
  if (!env->cmoenv_v_bd_center_names) {
    env->cmoenv_v_bd_center_names = static_cast<char **>(
        orvelsys_sizemalloc_exact(CMO_N_BD_CENTER_SLOTS * sizeof(char *), sys_of(cmop), nullptr));
    env->cmoenv_v_bd_centers = static_cast<BDCENTER **>(
        orvelsys_sizemalloc_exact(CMO_N_BD_CENTER_SLOTS * sizeof(BDCENTER *), sys_of(cmop), nullptr));
    env->cmoenv_v_bd_center_names[0] = orvelsys_cpymalloc("", sys_of(cmop), nullptr);
  }
  char msg[300];
  if (found == 0)
    return nullptr;  // the empty name: slot 0 holds no centre
  if (allow_new_name == SETUP_BDCENTER_ALLOW_NEW_NO) {
    snprintf(msg, sizeof msg, "Business center %.40s is not used by deal %.200s ", bd_center_name,
             cmop->cmo_dealname);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return nullptr;
  }
  if (env->cmoenv_n_bd_centers >= CMO_MAX_BD_CENTERS) {
    snprintf(msg, sizeof msg, "Can't add business center name %.40s  - max number(%d) exceeded", bd_center_name,
             CMO_MAX_BD_CENTERS + 1);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return nullptr;
  }
  if (allow_new_name < SETUP_BDCENTER_ALLOW_NEW_LOAD || allow_new_name > SETUP_BDCENTER_ALLOW_NEW_UNCOUNTED) {
    cm_errdie(cmop, 0, nullptr, "unknown SETUP_BDCENTER_ALLOW_NEW_xxx value", "", "");
    return nullptr;
  }
  char fn[512] = "";
  if (allow_new_name == SETUP_BDCENTER_ALLOW_NEW_LOAD && !cm_hol_idl_file_name(cmop, bd_center_name, fn, sizeof fn)) {
    snprintf(msg, sizeof msg, "Business center name %.40s is not valid for a holiday file", bd_center_name);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return nullptr;
  }
  const int bdcno = env->cmoenv_n_bd_centers + 1;
  BDCENTER *c = alloc_zeroed<BDCENTER>(cmop);
  PartGuard<BDCENTER> guard{cmop, &c, [](CMO *cp, BDCENTER **loc) { cm_free_bd_centerp(cp, loc, 1); }};
  c->bdcenter_bdcno = bdcno;
  if (!cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 1)
    c->bdcenter_defined_in_matriarch = 1;
  if (allow_new_name == SETUP_BDCENTER_ALLOW_NEW_LOAD) {
    c->bdcenter_fn = orvelsys_cpymalloc(fn, sys_of(cmop), nullptr);
    char errbuff[CMOERR_ERRBUFF_SIZE] = "";
    if (cm_pars_hol_idl_file(cmop, c, errbuff) != 0) {
      // A centre whose file did not load is never registered.
      std::string text = errbuff;
      cm_free_bd_centerp(cmop, &c, 1);
      cm_errdie(cmop, 0, nullptr, text.c_str(), "", "");
      return nullptr;
    }
  }
  env->cmoenv_v_bd_center_names[bdcno] = orvelsys_cpymalloc(bd_center_name, sys_of(cmop), nullptr);
  env->cmoenv_v_bd_centers[bdcno] = c;
  if (allow_new_name != SETUP_BDCENTER_ALLOW_NEW_UNCOUNTED)
    __atomic_store_n(&env->cmoenv_n_bd_centers, bdcno, __ATOMIC_RELEASE);
  BDCENTER *done = c;
  c = nullptr;
  return done;
}
