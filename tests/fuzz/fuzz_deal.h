// The deal that the deal-text fuzz targets read into: set up once, named
// DEAL1, whose only file is g_file, served from g_content by the host's
// alternate-file callback. An input reaches the code under test when the
// host hands its text to the deal.
#ifndef OCMO_TESTS_FUZZ_FUZZ_DEAL_H
#define OCMO_TESTS_FUZZ_FUZZ_DEAL_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"
#include "payment/cmosymbl.h"

namespace fuzzdeal {

inline std::string g_content;
inline const char *g_file = "FUZZ.CDI";

inline char *host_fcn(void *, const char *fn, const char *, void *altfilep) {
  // Only the one file exists; INCLUDE names find nothing.
  if (strcmp(fn, g_file) != 0)
    return nullptr;
  auto *alt = static_cast<OCMO_ALTFILE *>(altfilep);
  if (alt) {
    alt->altfile_file_size = g_content.size();
    alt->altfile_membuff = nullptr;
    alt->altfile_buff_size = 0;
    if (alt->altfile_read_pos < g_content.size()) {
      alt->altfile_membuff = g_content.data() + alt->altfile_read_pos;
      alt->altfile_buff_size = g_content.size() - alt->altfile_read_pos;
      fuzzreach::reached();
    }
  }
  return const_cast<char *>(fn);
}

struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  explicit Deal(int load_mode = 0, long settle = 20240115) {
    ocmo_setup_ocmomiscp(&misc, 1);
    misc.ocmomisc_alteruse.altu_altfile_fcn = host_fcn;
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dirs[] = "cdi_dir cdu_dir", name[] = "DEAL1";
    if (CMO_SETUP_LONGJMP(cmop, [&] {
          cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs, name, load_mode, settle);
          cm_init_cmosymbl(cmop);
          // Group 0, which ISSUER and DEALER records name.
          cm_setup_group(cmop, 0);
        }))
      abort();
  }
  ~Deal() { cmo_ifini(&cmop); }
  Deal(const Deal &) = delete;
  Deal &operator=(const Deal &) = delete;
};

// Puts the deal back after a read of the deal text from file f, for the next
// input: the file and the reader's state released, error marks cleared.
inline void put_back(CMO *c, ORVELFILE *f) {
  if (c->cmo_pars_orvelfilep == f)
    f = nullptr;
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cmo_orvelfile_free(c, &f);
  cm_pars_file_close(c, nullptr);
  cm_parser_close_slot(c, -1);
  for (char **p : {&c->cmo_pars_merge_anchor, &c->cmo_pars_save_body_rdrec, &c->cmo_skipto_label,
                   &c->cmo_modeler_initial})
    cm_drop(c, *p);
  c->cmo_rdrec_from = 0;
  c->cmo_errdie_inprog = 0;
}

}  // namespace fuzzdeal

#endif
