// Private helpers of the deal-formula units: the few cursor reads that name
// resolution and the compiler make on the record text.
#ifndef OCMO_PAYMENT_CMOSYMBL_INT_H
#define OCMO_PAYMENT_CMOSYMBL_INT_H

#include <cctype>
#include <cstring>

#include <pthread.h>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

/* The buffer that holds a formula compiled from a text outside the record,
   so that rewrites know its room. */
void cm_set_expr_outside_buff(char *buff, size_t size);

/* Raises "CMOSYMBL: Expr has bad function# %d" at level 0. */
void cm_bad_function_number(CMO *cmop, int fcnno);

namespace cmosymbl {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline char *skip_blanks(char *p) {
  while (is_blank(*p))
    p++;
  return p;
}

inline bool is_word_char(char c) {
  return isalnum((unsigned char)c) || c == '#' || c == '$' || c == '%' || c == '@' || c == '_';
}

/* Length of the word at p: its first character whatever it is, then letters,
   digits and # $ % @ _. */
inline int word_len(const char *p) {
  if (!*p)
    return 0;
  int n = 1;
  while (is_word_char(p[n]))
    n++;
  return n;
}

/* The character after the blanks that follow p. */
inline char next_nonblank(char *p) { return *skip_blanks(p); }

/* Position of the word [p, p+len) in a NULL-ended list, whole-word, or -1. */
inline int find_word(const char *p, int len, char *const *list, int count) {
  if (!list)
    return -1;
  for (int i = 0; count > 0 ? i < count : list[i] != nullptr; i++)
    if (list[i] && (int)strnlen(list[i], (size_t)len + 1) == len && memcmp(list[i], p, (size_t)len) == 0)
      return i;
  return -1;
}

/* Bisection over a list sorted in ascending byte order. */
inline int find_word_sorted(const char *p, int len, char *const *list, int count) {
  if (!list)
    return -1;
  if (count <= 0)
    for (count = 0; list[count]; count++) {
    }
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    int c = strncmp(list[mid], p, (size_t)len);
    if (c == 0 && list[mid][len] != 0)
      c = 1;
    if (c == 0)
      return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

/* Raises msg at level, inside the checking bracket, when the deal's
   checking level asks for it. */
inline void check_at_level(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

/* Raises a fatal error; should a callback accept it, the jump still goes to
   the deal's trap, as the work cannot go on. */
[[noreturn]] inline void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

/* Runs eval on the deal that holds the deal-level data: the parent of a
   pool-partition deal at work, under the parent's run lock and with the
   worker's pool, collateral period, period and pay date lent to it for the
   call; any other deal evaluates on itself. */
template <class F>
double on_partition_parent(CMO *cmop, F &&eval) {
  CMO *parent = cmop->cmo_poolscf_parent_cmop;
  if (cmop->cmo_running_poolscf_status != 2 || !parent)
    return eval(cmop);
  struct Lend {
    CMO *parent;
    ORVEL_THLOCK *lock = nullptr;
    POOL_INFO *pip = nullptr;
    MB *mbp = nullptr;
    int collatper = 0, curper = 0;
    long cur_paydate = 0;
    void give_back() {
      parent->cmo_poolsym_pip = pip;
      parent->cmo_poolsym_mbp = mbp;
      parent->cmo_collatper = collatper;
      parent->cmo_curper = curper;
      parent->cmo_cur_paydate = cur_paydate;
    }
    ~Lend() {
      if (!lock)
        return;
      give_back();
      // Only reached when an error jump passes: this thread holds the lock,
      // so the release check cannot fire.
      ORVEL_RELEASE_THLOCK_QA(parent, lock);
    }
  } lend{parent};
  cm_thread_get_thlock(&parent->cmo_thlock_runcf, 1, pthread_self());
  lend.lock = &parent->cmo_thlock_runcf;
  lend.pip = parent->cmo_poolsym_pip;
  lend.mbp = parent->cmo_poolsym_mbp;
  lend.collatper = parent->cmo_collatper;
  lend.curper = parent->cmo_curper;
  lend.cur_paydate = parent->cmo_cur_paydate;
  parent->cmo_poolsym_pip = cmop->cmo_poolsym_pip;
  parent->cmo_poolsym_mbp = cmop->cmo_poolsym_mbp;
  parent->cmo_collatper = cmop->cmo_collatper;
  parent->cmo_curper = cmop->cmo_curper;
  parent->cmo_cur_paydate = cmop->cmo_cur_paydate;
  const double value = eval(parent);
  lend.give_back();
  ORVEL_THLOCK *lock = lend.lock;
  lend.lock = nullptr;
  ORVEL_RELEASE_THLOCK_QA(parent, lock);
  return value;
}

}  // namespace cmosymbl

#endif /* OCMO_PAYMENT_CMOSYMBL_INT_H */
