// Deals a deal is related to: DEAL_RELATED_TO records and the deals named
// by a SET_DEAL_REPLACED amendment.
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_post.h"

namespace {

const char *const relation_list[] = {"RELATED_TO", "REISSUE_OF", "AMENDS",     "REPLACES",
                                     "REISSUED_AS", "AMENDED_AS", "REPLACED_BY", nullptr};
enum { REL_RELATED_TO = 0, REL_REPLACED_BY = 6 };

bool at_end(CMO *cmop) {
  const char *p = cmop->cmo_pars_tknp;
  while (*p == ' ' || *p == '\t')
    p++;
  cmop->cmo_pars_tknp = const_cast<char *>(p);
  return *p == 0 || *p == '\n' || *p == '\r';
}

int relation_at_cursor(CMO *cmop) {
  for (int i = 0; relation_list[i]; i++)
    if (pars_maybe_len(cmop, relation_list[i]))
      return i;
  return -1;
}

}  // namespace

void cm_pars_deal_related(CMO *cmop, int parsing_deal_amended, OCMO_RELATED_DEAL_INFO ***loc_v_related_deals,
                          int *loc_n_related_deals) {
  OCMO_RELATED_DEAL_INFO **v = *loc_v_related_deals;
  int n = *loc_n_related_deals;
  struct WriteBack {
    OCMO_RELATED_DEAL_INFO ***loc_v;
    int *loc_n;
    OCMO_RELATED_DEAL_INFO ***v;
    int *n;
    ~WriteBack() {
      *loc_v = *v;
      *loc_n = *n;
    }
  } write_back{loc_v_related_deals, loc_n_related_deals, &v, &n};
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  while (!at_end(cmop)) {
    v = (OCMO_RELATED_DEAL_INFO **)orvelsys_extend_vect_loc((void **)&v, n, n + 1, sizeof *v, 4, sysp, nullptr);
    if (!v[n])
      v[n] = (OCMO_RELATED_DEAL_INFO *)orvelsys_sizemalloc_exact(sizeof(OCMO_RELATED_DEAL_INFO), sysp, nullptr);
    OCMO_RELATED_DEAL_INFO *rd = v[n++];
    int rel = relation_at_cursor(cmop);
    const bool refused = parsing_deal_amended ? rel >= 1 && rel <= 3 : rel >= 4 && rel <= 6;
    if (refused && cm_checking(cmop, 12)) {
      // The list goes only when the report ends the load; a report that
      // returns leaves it whole.
      const int code = CMO_SETUP_LONGJMP(cmop, [&] {
        cm_checkf(cmop, 12, parsing_deal_amended ? "For deal %.200s SET_DEAL_REPLACED does not allow %s "
                                                 : "For deal %.200s DEAL_RELATED_TO does not allow %s ",
                  cmop->cmo_dealname, relation_list[rel]);
      });
      if (code) {
        cm_free_cmo_v_related_deals(cmop, v, n);
        v = nullptr;
        n = 0;
        CMO_LONGJMP(cmop, code);
      }
    }
    if (rel < 0)
      rel = parsing_deal_amended ? REL_REPLACED_BY : REL_RELATED_TO;
    rd->ocmord_relation_type = rel;
    at_end(cmop);
    orvelsys_free(rd->ocmord_dealname, 0, sysp, nullptr);
    rd->ocmord_dealname = cm_pars_word_malloc(cmop);
    if (!at_end(cmop))
      pars_exact(cmop, "|");
  }
}
