// The index files of a deal database come from outside: the IDX
// index-history file (control lines, header columns, SUBNAME and SUBTYPE
// rows, monthly values) and the INDEXES list file (a record file). The input
// is handed to a freshly set-up deal by the host's alternate-file callback
// under whatever name the deal asks for. Errors are expected; besides
// crashes, the target checks that every history the IDX reader fills has a
// cell for each data row it stored and that the deal's parse position is
// restored, and that the INDEXES list is either whole or absent.
//
// Input: byte 0 switches (0x01 INDEXES list instead of the IDX file; 0x02
// checking level 12, else 1; 0x04 extended indices accepted; 0x08 SUBNAME
// histories A1 and B1 besides NONAME; 0x10 the IDX file is read a second
// time, from the environment's cache; 0x20 whole-file read), then the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "fuzz_reach.h"
#include "parser/cmodefine.h"

namespace {

struct Host {
  std::string content;
};
Host g_host;

char *host_fcn(void *userp, const char *fn, const char *, void *altfilep) {
  auto *h = static_cast<Host *>(userp);
  auto *alt = static_cast<OCMO_ALTFILE *>(altfilep);
  if (alt) {
    alt->altfile_file_size = h->content.size();
    alt->altfile_membuff = nullptr;
    alt->altfile_buff_size = 0;
    if (alt->altfile_read_pos < h->content.size()) {
      alt->altfile_membuff = h->content.data() + alt->altfile_read_pos;
      alt->altfile_buff_size = h->content.size() - alt->altfile_read_pos;
      fuzzreach::reached();  // the deal reads the input's text
    }
  }
  return const_cast<char *>(fn);
}

struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  Deal() {
    ocmo_setup_ocmomiscp(&misc, 1);
    misc.ocmomisc_alteruse.altu_altfile_fcn = host_fcn;
    misc.ocmomisc_alteruse.altu_altfile_userp = &g_host;
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dirs[] = "cdi_dir cdu_dir", name[] = "DEAL1";
    if (CMO_SETUP_LONGJMP(cmop, [&] { cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs, name, 1, 20240115); }))
      abort();
  }
  ~Deal() { cmo_ifini(&cmop); }
};

CMIHIST *use_subname(CMO *c, int no, const char *subname) {
  CMINDEX *cmi = c->cmo_vindex_info[no];
  cmi->cmi_referenced = 1;
  cmi->cmi_need_idx = 1;
  cmi->cmi_referenced_by_flag |= 2;
  auto *h = (CMIHIST *)orvelsys_sizemalloc_exact(sizeof(CMIHIST), &c->cmo_orvelsys, nullptr);
  snprintf(h->cmih_subname, sizeof h->cmih_subname, "%s", subname);
  h->cmih_referenced_by_flag = 2;
  h->cmih_next = cmi->cmi_cmihistp;
  cmi->cmi_cmihistp = h;
  return h;
}

void prepare(CMO *c, uint8_t sw) {
  c->cmo_cmoerrp->cmoerr_error_checking_level = (sw & 0x02) ? 12 : 1;
  c->cmo_cmoerrp->cmoerr_pars_hide_errmsgs = 1;
  c->cmo_accept_extended_index_list = (sw & 0x04) ? 1 : 0;
  c->cmo_latest_cdu_date = c->cmo_base_cdu_date = 20000301;
  c->cmo_trap_errdie_fcn = [](CMO *, void *, int level, const char *) { return level > 0 ? 1 : 0; };
  for (int no : {0, 1, 5, 8, 25}) {
    use_subname(c, no, "NONAME");
    if (sw & 0x08) {
      use_subname(c, no, "A1");
      use_subname(c, no, "B1");
    }
  }
}

void check_histories(CMO *c) {
  if (c->cmo_parsing_what != 0 || c->cmo_pars_orvelfilep)
    abort();
  for (int i = 0; i <= c->cmo_max_n_index_info; i++) {
    const CMINDEX *cmi = c->cmo_vindex_info[i];
    for (const CMIHIST *h = cmi ? cmi->cmi_cmihistp : nullptr; h; h = h->cmih_next) {
      if ((h->cmih_vindexhist == nullptr) != (h->cmih_max_nindexhist == 0))
        abort();
      if (h->cmih_idx_ith_start < 0 || (h->cmih_vindexhist && h->cmih_idx_ith_start >= h->cmih_max_nindexhist))
        abort();
    }
  }
}

void read_idx(CMO *c, int mode) {
  CMO_SETUP_LONGJMP(c, [&] { cm_pars_idx_file(c, mode); });
  c->cmo_errdie_inprog = 0;
  check_histories(c);
}

void read_indexes(CMO *c) {
  CMOENV *e = c->cmo_cmoenvp;
  CMO_SETUP_LONGJMP(c, [&] {
    cm_pars_indexes_idl_file_TS(nullptr, c);
    cm_add_indexes_idl_to_index_name_list(c, 1);
  });
  c->cmo_errdie_inprog = 0;
  if ((e->cmoenv_idl_indexes_names_list == nullptr) != (e->cmoenv_v_idl_indexes == nullptr))
    abort();
  for (int i = 0; i < e->cmoenv_n_idl_indexes; i++)
    if (!e->cmoenv_idl_indexes_names_list[i] || !e->cmoenv_v_idl_indexes[i] ||
        strcmp(e->cmoenv_idl_indexes_names_list[i], e->cmoenv_v_idl_indexes[i]->indexidl_name) != 0)
      abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return fuzzreach::unfit();
  if (size == 1)
    fuzzreach::unfit();  // the deal's file look-up finds no empty file
  const uint8_t sw = data[0];
  g_host.content.assign((const char *)data + 1, size - 1);
  Deal deal;
  CMO *c = deal.cmop;
  prepare(c, sw);
  if (sw & 0x01) {
    read_indexes(c);
  } else {
    read_idx(c, (sw & 0x20) ? 2 : 0);
    if (sw & 0x10) {
      // Read again from the lines the environment kept.
      orvelsys_free(c->cmo_pars_idx_fn, 0, &c->cmo_orvelsys, nullptr);
      c->cmo_pars_idx_fn = nullptr;
      read_idx(c, 0);
    }
  }
  c->cmo_trap_errdie_fcn = nullptr;
  return 0;
}
