// Formulas of the form a x X + b where X is one deal symbol or function.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "formula/expr.h"

// Position of a name in a NULL-ended name list, or -1.
static int name_position(char **names, const char *name) {
  for (int i = 0; names && names[i]; i++)
    if (strcmp(names[i], name) == 0)
      return i;
  return -1;
}

int cm_is_linear_axb_expr(CMO *cmop, char *toptkn, int x_sym_type, int x_func_type, int *loc_groupno, double *loc_a_val,
                          double *loc_b_val) {
  int groupno = -1, x_sym = -1, x_is_func = 0, x_func = -1, b_sym = -1, b_is_func = 0, b_func = -1;
  double a = 0, b = 0;
  if (!toptkn ||
      !is_linear_axb_expr(toptkn, &groupno, &a, &x_sym, &x_is_func, &x_func, &b_sym, &b_is_func, &b_func, &b))
    return 0;
  // A deal function is held in the formula as the complement of its number;
  // the engine's own functions have numbers of 0 and up.
  const auto is_x = [&](int sym, int is_func, int func) {
    return is_func ? (x_func_type >= 0 && func < 0 && ~func == x_func_type) : (x_sym_type >= 0 && sym == x_sym_type);
  };
  int result = 0;
  if (is_x(x_sym, x_is_func, x_func)) {
    if (b_is_func) {
      result = 0;
    } else if (b_sym < 0) {
      result = 1;
    } else if (b_sym == name_position(cmop->cmo_symnames, "PASS_THRU_RATE")) {
      // The deal's pass-through rate is a constant of the deal.
      const CMO__GROUP *g0 = cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
      if (!g0 || !g0->group_have_pass_thru_rate) {
        cm_errdie(cmop, 0, nullptr, "AXB: symbol PASS_THRU_RATE not yet defined", "", "");
        return 0;
      }
      b *= g0->group_pass_thru_rate;
      result = 1;
    }
  } else if (x_sym < 0 && !x_is_func && is_x(b_sym, b_is_func, b_func)) {
    a = b;
    b = 0;
    result = 1;
  }
  if (result) {
    *loc_groupno = groupno;
    *loc_a_val = a;
    *loc_b_val = b;
  }
  return result;
}

int cm_is_linear_coll_netrate_expr(CMO *cmop, char *toptkn, int *loc_groupno, double *loc_a_val, double *loc_b_val) {
  for (const char *name : {"COLL_NETRATE", "COLL_NETRATE_MTGDUE"}) {
    const int sym = name_position(cmop->cmo_symnames, name);
    const int fcn = name_position(cmop->cmo_userfuncs, name);
    if ((sym >= 0 || fcn >= 0) && cm_is_linear_axb_expr(cmop, toptkn, sym, fcn, loc_groupno, loc_a_val, loc_b_val))
      return 1;
  }
  return 0;
}
