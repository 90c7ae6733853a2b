// String table of a formula: quoted words, their slots and codes, the release
// of run-time strings, the optional hash index and the sharing of a table
// between a master formula and its per-thread copies.
#include <cstring>
#include <utility>

#include "formula/expr.h"

static ORVELSYS *ctx(EXPR *exprp) {
  return &exprp->expr_orvelsys;
}
static bool has_hash(EXPR *exprp) {
  return exprp->expr_qword_hash_table != nullptr;
}

/* ---------------- hash index ---------------- */

static void qhash_add(EXPR *exprp, char *text, int index) {
  if (has_hash(exprp))
    orvelsys_add_to_hash_table(exprp->expr_qword_hash_table, text, index, ctx(exprp));
}

static void qhash_delete(EXPR *exprp, const char *text) {
  if (has_hash(exprp) && text)
    orvelsys_delete_from_hash_table(exprp->expr_qword_hash_table, text, ctx(exprp));
}

static void qhash_build(EXPR *exprp) {
  orvelsys_make_hash_table(nullptr, 0, EXPR_QWORD_HASH_BITS, ctx(exprp), &exprp->expr_qword_hash_table);
  for (int i = 0; i < exprp->expr_nqwords; i++)
    if (EXPR_BUFF *slot = exprp->expr_vqwordp[i])
      qhash_add(exprp, slot->exprbuff_buff, i);
}

static void qhash_drop(EXPR *exprp) {
  if (has_hash(exprp))
    Orvelsys_free_hash_table(&exprp->expr_qword_hash_table, ctx(exprp), nullptr);
  exprp->expr_qword_hash_table = nullptr;
}

/* ---------------- slots ---------------- */

static const char *slot_text(EXPR *exprp, int i) {
  EXPR_BUFF *slot = exprp->expr_vqwordp[i];
  return slot ? slot->exprbuff_buff : nullptr;
}

void expr_set_to_qword_empty(EXPR *, char *text) {
  text[0] = EXPR_QWORD_EMPTY_MARK[0];
  text[1] = 0;
}

int expr_is_qword_empty(EXPR *, const char *text) {
  return text && text[0] == EXPR_QWORD_EMPTY_MARK[0] && text[1] == 0;
}

static bool grow_slots(EXPR *exprp, int n_new) {
  void *vect = exprp->expr_vqwordp;
  vect = orvelsys_extend_vect_loc(&vect, exprp->expr_nonnull_nqwords, n_new, (int64_t)sizeof(EXPR_BUFF *), 2,
                                  ctx(exprp), nullptr);
  if (!vect)
    return false;
  exprp->expr_vqwordp = (EXPR_BUFF **)vect;
  exprp->expr_nonnull_nqwords = n_new;
  return true;
}

static int store_in(EXPR *exprp, int i, const char *text) {
  strcpy(exprp->expr_vqwordp[i]->exprbuff_buff, text);
  qhash_add(exprp, exprp->expr_vqwordp[i]->exprbuff_buff, i);
  return i;
}

int qword2int(EXPR *exprp, const char *text, int addto, int ignore_extra_spaces) {
  const size_t len = strlen(text);
  const int n = exprp->expr_nqwords;
  if (ignore_extra_spaces) {
    for (int i = 0; i < n; i++) {
      const char *s = slot_text(exprp, i);
      if (s && (s[0] == text[0] || s[0] == ' ' || text[0] == ' ') && strcmp_mod_spaces(s, text, 0) == 0)
        return i;
    }
  } else if (has_hash(exprp)) {
    const int i = orvelsys_hash_lookup(text, (int)len, exprp->expr_qword_hash_table);
    if (i >= 0 && i < n)
      return i;
  } else {
    for (int i = 0; i < n; i++) {
      const char *s = slot_text(exprp, i);
      if (s && s[0] == text[0] && strcmp(s, text) == 0)
        return i;
    }
  }
  if (addto == 0)
    return -1;

  if (addto == 2) {
    for (int i = 0; i < n; i++) {
      EXPR_BUFF *slot = exprp->expr_vqwordp[i];
      if (slot && expr_is_qword_empty(exprp, slot->exprbuff_buff) && slot->exprbuff_len >= len)
        return store_in(exprp, i, text);
    }
  }

  for (int i = n; i < exprp->expr_nonnull_nqwords; i++) {
    EXPR_BUFF *slot = exprp->expr_vqwordp[i];
    if (slot && slot->exprbuff_len >= len) {
      if (i != n)
        std::swap(exprp->expr_vqwordp[i], exprp->expr_vqwordp[n]);
      exprp->expr_nqwords = n + 1;
      return store_in(exprp, n, text);
    }
  }

  const int limit = has_hash(exprp) ? EXPR_MAX_QWORDS_HASHED : EXPR_MAX_QWORDS;
  if (n + 1 > limit)
    expr_err_fmt(exprp, "Limit on # of strings exceeded - %d", exprp->expr_nonnull_nqwords);

  if (exprp->expr_nonnull_nqwords > n) {
    // The spare at index n makes room: it moves to the end, or goes when the vector is full.
    if (exprp->expr_nonnull_nqwords < EXPR_MAX_QWORD_SLOTS) {
      const int last = exprp->expr_nonnull_nqwords;
      if (!grow_slots(exprp, last + 1))
        return -1;
      exprp->expr_vqwordp[last] = exprp->expr_vqwordp[n];
    } else {
      exprbuff_free(exprp, &exprp->expr_vqwordp[n]);
    }
    exprp->expr_vqwordp[n] = nullptr;
  } else if (!grow_slots(exprp, n + 1)) {
    return -1;
  }
  // A slot holds at least the empty mark, which takes one character.
  EXPR_BUFF *slot = exprbuff_alloc(exprp, len ? len : 1);
  if (!slot)
    return -1;
  exprp->expr_vqwordp[n] = slot;
  exprp->expr_nqwords = n + 1;
  return store_in(exprp, n, text);
}

void expr_release_runtime_qwords(EXPR *exprp) {
  if (has_hash(exprp))
    for (int i = exprp->expr_pars_nqwords; i < exprp->expr_nqwords; i++)
      qhash_delete(exprp, slot_text(exprp, i));
  if (exprp->expr_nqwords > exprp->expr_pars_nqwords)
    exprp->expr_nqwords = exprp->expr_pars_nqwords;
}

double qword2num(EXPR *exprp, const char *text, int addto) {
  if (addto == 2 || addto == 3)
    expr_release_runtime_qwords(exprp);
  if (addto == 3) {
    const int i = qword2int(exprp, text, 0, 0);
    if (i >= 0) {
      char *s = exprp->expr_vqwordp[i]->exprbuff_buff;
      qhash_delete(exprp, s);
      expr_set_to_qword_empty(exprp, s);
    }
    return 0;
  }
  const int i = qword2int(exprp, text, addto, 0);
  if (i < 0)
    return 0;
  if (addto == 2 && i + 1 > exprp->expr_pars_nqwords)
    exprp->expr_pars_nqwords = i + 1;
  return expr_qword_code(i);
}

char *num2qword(EXPR *exprp, double v) {
  if (!expr_is_qword_code(v))
    return nullptr;
  const int i = expr_qword_index(v);
  if (i < 0 || i >= exprp->expr_nqwords)
    return nullptr;
  EXPR_BUFF *slot = exprp->expr_vqwordp[i];
  return slot ? slot->exprbuff_buff : nullptr;
}

/* ---------------- on handles ---------------- */

double parseval_qword2num(char *handle, const char *text, int addto) {
  EXPR *exprp = expr_from_handle(handle);
  if (!exprp)
    return 0;
  double code = 0;
  if (expr_trap(exprp, [&] {
        if (!text)
          expr_err_fmt(exprp, "PARSEVAL_QWORD2NUM:  NULL string passed as argument in %.100s\n", handle);
        code = qword2num(exprp, text, addto);
      })) {
    expr_err_handler(handle, exprp);
    return 0;
  }
  return code;
}

char *parseval_num2qword(char *handle, double v) {
  if (!expr_is_qword_code(v) || !handle)
    return nullptr;
  return num2qword(expr_from_handle(handle), v);
}

int parseval_qword2int_extended(char *handle, const char *text, int addto, int ignore_extra_spaces) {
  EXPR *exprp = expr_from_handle(handle);
  if (!exprp || !text)
    return -1;
  int index = 0;
  if (expr_trap(exprp, [&] { index = qword2int(exprp, text, addto, ignore_extra_spaces); })) {
    expr_err_handler(handle, exprp);
    return 0;
  }
  return index;
}

int parseval_get_n_qwords(char *handle) {
  return expr_from_handle(handle)->expr_nqwords;
}

void parseval_set_n_qwords(char *handle, int n) {
  EXPR *exprp = expr_from_handle(handle);
  // A count beyond the slots held would name slots that do not exist.
  if (n < 0)
    n = 0;
  if (n > exprp->expr_nonnull_nqwords)
    n = exprp->expr_nonnull_nqwords;
  for (int i = n; i < exprp->expr_nqwords; i++)
    qhash_delete(exprp, slot_text(exprp, i));
  exprp->expr_nqwords = n;
}

void expr_set_qword_options(char *handle, int use_hash) {
  EXPR *exprp = expr_from_handle(handle);
  if (!exprp)
    return;
  if (use_hash && !has_hash(exprp))
    qhash_build(exprp);
  else if (!use_hash)
    qhash_drop(exprp);
}

void parseval_copy_qwords(char *target_handle, char *source_handle) {
  EXPR *target = expr_from_handle(target_handle);
  EXPR *source = expr_from_handle(source_handle);
  const int n = source ? source->expr_nqwords : 0;
  const int have = target->expr_nqwords;
  if (have > n) {
    for (int i = n; i < have; i++)
      target->expr_vqwordp[i] = nullptr;
    target->expr_nqwords = n;
    if (target->expr_pars_nqwords > n)
      target->expr_pars_nqwords = n;
    if (has_hash(target)) {
      qhash_drop(target);
      qhash_build(target);
    }
  } else if (have < n) {
    if (target->expr_nonnull_nqwords < n && !grow_slots(target, n))
      return;
    for (int i = have; i < n; i++) {
      target->expr_vqwordp[i] = source->expr_vqwordp[i];
      qhash_add(target, target->expr_vqwordp[i]->exprbuff_buff, i);
    }
    target->expr_nqwords = n;
  }
}

double EVAL_BO_parseval_qword2num(char *handle, const char *text, int addto) {
  return parseval_qword2num(handle, text, addto);
}
char *EVAL_BO_parseval_num2qword(char *handle, double v) {
  return parseval_num2qword(handle, v);
}
int EVAL_BO_parseval_qword2int_extended(char *handle, const char *text, int addto, int ignore_extra_spaces) {
  return parseval_qword2int_extended(handle, text, addto, ignore_extra_spaces);
}
int EVAL_BO_parseval_get_n_qwords(char *handle) {
  return parseval_get_n_qwords(handle);
}
void EVAL_BO_parseval_set_n_qwords(char *handle, int n) {
  parseval_set_n_qwords(handle, n);
}
void EVAL_BO_expr_set_qword_options(char *handle, int use_hash) {
  expr_set_qword_options(handle, use_hash);
}
void EVAL_BO_parseval_copy_qwords(char *target_handle, char *source_handle) {
  parseval_copy_qwords(target_handle, source_handle);
}
