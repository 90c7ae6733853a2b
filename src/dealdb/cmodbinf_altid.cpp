// Alternate-identifier tables of a database directory: opening, the handle's
// ordered table list, exact and prefix searches, and the fallbacks between
// CUSIPs and ISINs.
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "dealdb/cmodbinf_int.h"
#include "sys/commutil.h"

static const char *const csptb_file_names[11] = {"CMOCUSIP.INF", "MBSCUSIP.INF", "MGPCUSIP.INF", "DUSCUSIP.INF",
                                                 "BDCCUSIP.INF", "CMOISIN.INF",  "CMOBBGID.INF", "CMOBBGID.INF",
                                                 "CMOBBGID.INF", "CMOCSI.INF",   "UMBSPOOL.INF"};
// Identifier kind that a slot of each table kind searches for "any kind".
static const int csptb_natural_altid_type[12] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 0};

// "BDCCUSIP.INF" may be a bare sorted list of 8-character CUSIPs.
static const char *const bdc_fmt_buffv[8] = {"=N_DATA_FIELDS 1           ", "=MAX_RECORD_LENGTH 8       ",
                                             "=FORMAT                    ", "SNAME____ LENGTH REPTYPE   ",
                                             "CUSIP     8      CHAR      ", "=SORT_FIELD CUSIP          ",
                                             "=END                       ", nullptr};

static CSPTB **named_slot(CMODB *cmodbp, int table_type) {
  switch (table_type) {
    case CSPTB_CMOCUSIP:
      return &cmodbp->cmodb_cmocusip_csptb;
    case CSPTB_MBSCUSIP:
      return &cmodbp->cmodb_mbscusip_csptb;
    case CSPTB_MGPCUSIP:
      return &cmodbp->cmodb_mgpcusip_csptb;
    case CSPTB_DUSCUSIP:
      return &cmodbp->cmodb_duscusip_csptb;
    case CSPTB_BDCCUSIP:
      return &cmodbp->cmodb_bdccusip_csptb;
    case CSPTB_CMOISIN:
      return &cmodbp->cmodb_cmoisin_csptb;
    case CSPTB_CMOBBGID:
    case CSPTB_BBGTK:
    case CSPTB_BBGDEAL:
      return &cmodbp->cmodb_cmobbgid_csptb;
    case CSPTB_CMOCSI:
      return &cmodbp->cmodb_cmocsi_csptb;
    case CSPTB_UMBSPOOL:
      return &cmodbp->cmodb_umbspool_csptb;
    default:
      return nullptr;
  }
}

/* ------------------------------------------------------------------ */
/* Long tranche names                                                   */
/* ------------------------------------------------------------------ */

// Stands in for the deal-file reader's long-name embedding until it is
// there: '@', the CRC of the long name in hex, NUL, '@' and the address of a
// kept copy, the form that cm_longname reads.
static int embed_longname(char *sname, const char *longname) {
  char *copy = cmodb_strdup(longname);
  if (!copy)
    return 1;
  char head[10];
  snprintf(head, sizeof head, "@%08lX", gen_crc32(longname, (long)strlen(longname)) & 0xffffffffUL);
  memcpy(sname, head, 10);
  sname[10] = '@';
  memcpy(sname + 11, &copy, sizeof copy);
  return 0;
}

// The deal library reads and releases the form made above.
static bool is_embedded(char *sname) {
  return cm_longname(sname) != sname;
}

static void free_embedded(char *saved) {
  cmo_free_embed_longname(nullptr, saved);
}

// Drops the entry of a caller's buffer and the long name behind it.
static void drop_trname_lname(CMODB *cmodbp, char *trname) {
  for (CMODBLN **pp = &cmodbp->cmodb_trname_lname_list; *pp;) {
    CMODBLN *ln = *pp;
    if (ln->cmodbln_trnamep == trname) {
      *pp = ln->cmodbln_next;
      free_embedded(ln->cmodbln_sname);
      orvelsys_free(ln, sizeof(CMODBLN), nullptr, cmodbinf_errdie);
    } else {
      pp = &ln->cmodbln_next;
    }
  }
}

void cmodb_free_trname_lnames(CMODB *cmodbp) {
  while (CMODBLN *ln = cmodbp->cmodb_trname_lname_list) {
    cmodbp->cmodb_trname_lname_list = ln->cmodbln_next;
    free_embedded(ln->cmodbln_sname);
    orvelsys_free(ln, sizeof(CMODBLN), nullptr, cmodbinf_errdie);
  }
}

/* ------------------------------------------------------------------ */
/* Tables                                                               */
/* ------------------------------------------------------------------ */

CSPTB *csptb_init(CMODB *cmodbp, const char *fn, char **builtin_fmt) {
  auto *tb = orvelsys_alloc_n<CSPTB>(1, nullptr, cmodbinf_errdie);
  int *fldnos[] = {&tb->csptb_cusip_fldno,   &tb->csptb_dealname_fldno, &tb->csptb_trname_fldno,
                   &tb->csptb_bbgid_fldno,   &tb->csptb_bbgtk_fldno,    &tb->csptb_bbgdeal_fldno,
                   &tb->csptb_primary_fldno, &tb->csptb_id_type_fldno};
  for (int *p : fldnos)
    *p = -1;
  ORVELFILE *ofp = cmodb_orvelfile_fopen(cmodbp, fn);
  if (!ofp)
    return tb;
  if (builtin_fmt) {
    char first = 0;
    if (orvelfile__fread(&first, 1, 1, ofp) == 1 && first == '=')
      builtin_fmt = nullptr;
    orvelfile__fseek(ofp, 0, SEEK_SET);
  }
  DATAPIPE *dpp = builtin_fmt ? dp_open_datapipe(ofp, 5, builtin_fmt, 2, nullptr, cmodbp)
                              : dp_open_datapipe(ofp, 5, nullptr, 1, nullptr, cmodbp);
  if (!dpp) {
    orvelfile__free(&ofp, nullptr, cmodbinf_errdie);
    return tb;
  }
  dpp->datapipe_free_orvelfilep = 1;
  tb->csptb_datapipe = dpp;
  tb->csptb_cusip_fldno = dp_fldname_to_fldno(dpp, "CUSIP");
  if (tb->csptb_cusip_fldno < 0)
    tb->csptb_cusip_fldno = dp_fldname_to_fldno(dpp, "ALTID");
  tb->csptb_dealname_fldno = dp_fldname_to_fldno(dpp, "DEALNAME");
  tb->csptb_trname_fldno = dp_fldname_to_fldno(dpp, "TRNAME");
  tb->csptb_bbgid_fldno = dp_fldname_to_fldno(dpp, "BBGID");
  tb->csptb_bbgtk_fldno = dp_fldname_to_fldno(dpp, "BBGTICKER");
  tb->csptb_bbgdeal_fldno = dp_fldname_to_fldno(dpp, "BBGDEAL");
  tb->csptb_primary_fldno = dp_fldname_to_fldno(dpp, "PRIMARY");
  tb->csptb_id_type_fldno = dp_fldname_to_fldno(dpp, "IDTYPE");
  return tb;
}

void csptb_free(CSPTB **loc_csptbp) {
  if (!loc_csptbp || !*loc_csptbp)
    return;
  CSPTB *tb = *loc_csptbp;
  dp_close_datapipe(&tb->csptb_datapipe);
  Orvelsys_free_vector_of_strings(&tb->csptb_country_code_prefixes, tb->csptb_n_country_code_prefixes, nullptr,
                                  cmodbinf_errdie);
  orvelsys_free(tb, sizeof(CSPTB), nullptr, cmodbinf_errdie);
  *loc_csptbp = nullptr;
}

CSPTB *cmodb_load_inf_file(CMODB *cmodbp, int slot, int table_type) {
  CSPTB **named = named_slot(cmodbp, table_type);
  if (!named)
    return nullptr;
  if (!*named) {
    const std::string fn =
        std::string(cmodbp->cmodb_inf_path ? cmodbp->cmodb_inf_path : "") + csptb_file_names[table_type];
    *named = csptb_init(cmodbp, fn.c_str(), table_type == CSPTB_BDCCUSIP ? (char **)bdc_fmt_buffv : nullptr);
  }
  if (slot >= 0 && slot < cmodbp->cmodb_n_csptbls)
    cmodbp->cmodb_csptbls[slot] = *named;
  return *named;
}

int cmodb_csptbl_enabled(CMODB *cmodbp, int table_type) {
  for (int i = 0; i < cmodbp->cmodb_n_csptbls; i++)
    if (cmodbp->cmodb_csptbl_types[i] == table_type)
      return i;
  return -1;
}

void cmodb_free_csptbls(CMODB *cmodbp) {
  for (int i = 0; i < cmodbp->cmodb_n_csptbls; i++)
    if (cmodbp->cmodb_csptbl_types[i] == CSPTB_USER)
      csptb_free(&cmodbp->cmodb_csptbls[i]);
  orvelsys_free(cmodbp->cmodb_csptbl_types, 0, nullptr, cmodbinf_errdie);
  orvelsys_free(cmodbp->cmodb_csptbls, 0, nullptr, cmodbinf_errdie);
  cmodbp->cmodb_csptbl_types = nullptr;
  cmodbp->cmodb_csptbls = nullptr;
  cmodbp->cmodb_n_csptbls = 0;
}

void cmodb_free_named_csptbs(CMODB *cmodbp) {
  CSPTB **all[] = {&cmodbp->cmodb_cmocusip_csptb, &cmodbp->cmodb_cmoisin_csptb,  &cmodbp->cmodb_cmobbgid_csptb,
                   &cmodbp->cmodb_mbscusip_csptb, &cmodbp->cmodb_mgpcusip_csptb, &cmodbp->cmodb_duscusip_csptb,
                   &cmodbp->cmodb_bdccusip_csptb, &cmodbp->cmodb_cmocsi_csptb,   &cmodbp->cmodb_umbspool_csptb};
  for (CSPTB **p : all)
    csptb_free(p);
}

/* ------------------------------------------------------------------ */
/* Searches                                                             */
/* ------------------------------------------------------------------ */

// Puts a text key into a text column of the current record; other columns
// keep no key.
static bool set_text_key(DATAPIPE *dpp, int fldno, const char *key) {
  DATAVALUE *dv = &dpp->datapipe_v_dataval[fldno];
  if (dv->dataval_datatype != DP_DATATYPE_STR)
    return false;
  dp_clear_dataval_fld(dpp, dv);
  dv->dataval_value.strval = orvelsys_cpymalloc(key, &dpp->datapipe_orvelsys, nullptr);
  dv->dataval_malloced_strval = 1;
  dv->dataval_value_set = 1;
  return true;
}

int csptb_search(CMODB *cmodbp, CSPTB *tb, const char *identifier, int table_type, int exact, char *dealname,
                 char *trname) {
  if (!tb || !tb->csptb_datapipe)
    return 0;
  DATAPIPE *dpp = tb->csptb_datapipe;
  int col = tb->csptb_cusip_fldno;
  if (table_type == CSPTB_CMOBBGID && tb->csptb_bbgid_fldno >= 0)
    col = tb->csptb_bbgid_fldno;
  else if (table_type == CSPTB_BBGTK)
    col = tb->csptb_bbgtk_fldno;
  else if (table_type == CSPTB_BBGDEAL)
    col = tb->csptb_bbgdeal_fldno;
  if (col < 0)
    return 0;
  std::string id = identifier;
  if ((table_type == CSPTB_BDCCUSIP || table_type == CSPTB_USER) &&
      dpp->datapipe_v_datafmt[col].datafldfmt_length == 8 && id.size() == 9)
    id.resize(8);
  if (dp_seek_datapipe(dpp, 0, 0) != DP_NO_ERROR)
    return 0;
  for (;;) {
    if (!set_text_key(dpp, col, id.c_str()))
      return 0;
    if (dp_seek_datapipe(dpp, exact ? 4 : 7, col) != DP_NO_ERROR)
      return 0;
    if (dp_read_datapipe(dpp) != DP_NO_ERROR)
      return 0;
    if (exact)
      break;
    const char *val = cmodb_fld_text(dpp, col);
    if (!val)
      return 0;
    const size_t len = strlen(val);
    if (len == id.size() || len == id.size() + 1)
      break;
  }
  if (tb->csptb_dealname_fldno >= 0) {
    const char *v = cmodb_fld_text(dpp, tb->csptb_dealname_fldno);
    if (!v)
      return 0;
    snprintf(dealname, 21, "%s", v);
  }
  if (tb->csptb_trname_fldno >= 0) {
    const char *v = cmodb_fld_text(dpp, tb->csptb_trname_fldno);
    if (!v)
      return 0;
    drop_trname_lname(cmodbp, trname);
    if (strlen(v) <= 19) {
      snprintf(trname, 21, "%s", v);
    } else if (embed_longname(trname, v) != 0) {
      snprintf(trname, 21, "%s", v);
    }
    if (is_embedded(trname)) {
      auto *ln = orvelsys_alloc_n<CMODBLN>(1, nullptr, cmodbinf_errdie);
      ln->cmodbln_trnamep = trname;
      memcpy(ln->cmodbln_sname, trname, 11 + sizeof(char *));
      ln->cmodbln_next = cmodbp->cmodb_trname_lname_list;
      cmodbp->cmodb_trname_lname_list = ln;
    }
  }
  return 1;
}

// -1: not searched; 0: prefix search; 1: exact search.
static int length_rule(int altid_type, size_t len) {
  switch (altid_type) {
    case 0:
      return len == 8 || len == 11 ? 0 : 1;
    case 1:
      return len == 8 ? 0 : len == 9 ? 1 : -1;
    case 2:
    case 3:
      return len == 11 ? 0 : len == 12 ? 1 : -1;
    case 4:
    case 5:
      return 1;
    case 6:
      return -1;
    case 7:
      return len == 6 ? 1 : -1;
    default:
      return -1;
  }
}

static int csi_rule(const char *id) {
  const size_t len = strlen(id);
  if (len == 6 || len == 7 || len == 9)
    return 1;
  for (const char *p = id; *p; p++)
    if ((unsigned char)*p >= 128)
      return 1;
  return -1;
}

static void fill_country_prefixes(CSPTB *isin_tb) {
  if (isin_tb->csptb_country_code_prefixes)
    return;
  const char *text = nullptr;
  bool known = false;
  if (DATAENV *env = dp_envp_from_envname(isin_tb->csptb_datapipe, "COUNTRY_CODE_PREFIXES")) {
    const DATAVALUE &v = env->dataenv_value;
    static thread_local char one[2];
    if (v.dataval_datatype == DP_DATATYPE_STR) {
      text = v.dataval_value.strval ? v.dataval_value.strval : "";
      known = true;
    } else if (v.dataval_datatype == DP_DATATYPE_CHR) {
      one[0] = v.dataval_value.chrval;
      one[1] = 0;
      text = one;
      known = true;
    }
  }
  int n = 0;
  char **v = nullptr;
  if (known) {
    v = orvelsys_split_string2(",", text, 100, &n, nullptr, cmodbinf_errdie);
    // Blank entries name no prefix.
    int kept = 0;
    for (int i = 0; i < n; i++) {
      if (v[i] && v[i][0])
        v[kept++] = v[i];
      else
        cmodb_strfree(&v[i]);
    }
    for (int i = kept; i < n; i++)
      v[i] = nullptr;
    n = kept;
    if (!v)
      v = orvelsys_alloc_n<char *>(1, nullptr, cmodbinf_errdie);
  } else {
    n = 2;
    v = orvelsys_alloc_n<char *>(3, nullptr, cmodbinf_errdie);
    v[0] = cmodb_strdup("US");
    v[1] = cmodb_strdup("CA");
  }
  isin_tb->csptb_country_code_prefixes = v;
  isin_tb->csptb_n_country_code_prefixes = n;
}

void cm_conv_cusip_to_isin(const char *cusip, const char *prefix, char *isin) {
  isin[0] = 0;
  const size_t len = strlen(cusip);
  char c9[10];
  if (len == 8) {
    const int d = cusip_chk_digit_calc(cusip);
    if (d < 0)
      return;
    memcpy(c9, cusip, 8);
    c9[8] = (char)('0' + d % 10);
    c9[9] = 0;
  } else if (len == 9) {
    memcpy(c9, cusip, 10);
  } else {
    return;
  }
  if (!prefix || strlen(prefix) != 2)
    return;
  char body[12];
  memcpy(body, prefix, 2);
  memcpy(body + 2, c9, 10);
  const int d = isin_calc_check_digit(body);
  if (d < 0)
    return;
  memcpy(isin, body, 11);
  isin[11] = (char)('0' + d % 10);
  isin[12] = 0;
}

int cmo_conv_isin_to_cusip(const char *isin, char *cusip) {
  cusip[0] = 0;
  if (strlen(isin) < 11)
    return 0;
  snprintf(cusip, 10, "%.9s", isin + 2);
  if (strncmp(isin, "US", 2) == 0)
    return 1;
  if (strncmp(isin, "CA", 2) != 0)
    cusip[0] = 0;
  return 0;
}

int cmo_altid_search(CMODB *cmodbp, CSPTB *tb, int slot, int table_type, const char *identifier, int altid_type,
                     int cusip_to_isin, char *dealname, char *trname) {
  const int rule = altid_type == 6 ? csi_rule(identifier) : length_rule(altid_type, strlen(identifier));
  if (rule < 0)
    return 0;
  if (!tb) {
    if (slot < 0)
      return 0;
    tb = cmodb_load_inf_file(cmodbp, slot, table_type);
  }
  if (csptb_search(cmodbp, tb, identifier, table_type, rule, dealname, trname))
    return 1;
  if (slot < 0)
    return 0;
  if (table_type == CSPTB_CMOCUSIP && cusip_to_isin) {
    CSPTB *isin_tb = cmodb_load_inf_file(cmodbp, -1, CSPTB_CMOISIN);
    if (!isin_tb || !isin_tb->csptb_datapipe)
      return 0;
    fill_country_prefixes(isin_tb);
    for (int i = 0; i < isin_tb->csptb_n_country_code_prefixes; i++) {
      char isin[13];
      cm_conv_cusip_to_isin(identifier, isin_tb->csptb_country_code_prefixes[i], isin);
      if (isin[0] && cmo_altid_search(cmodbp, isin_tb, -1, CSPTB_CMOISIN, isin, 2, 0, dealname, trname))
        return 1;
    }
    return 0;
  }
  if (table_type == CSPTB_CMOISIN) {
    char cusip[10];
    const int us = cmo_conv_isin_to_cusip(identifier, cusip);
    if (!cusip[0])
      return 0;
    bool searched0 = false, searched1 = false;
    for (int i = 0; i < cmodbp->cmodb_n_csptbls; i++) {
      const int k = cmodbp->cmodb_csptbl_types[i];
      if (k == CSPTB_CMOCUSIP) {
        searched0 = true;
      } else if (k >= CSPTB_MBSCUSIP && k <= CSPTB_DUSCUSIP && us) {
        if (k == CSPTB_MBSCUSIP)
          searched1 = true;
        snprintf(trname, 21, "1");
      } else {
        continue;
      }
      if (cmo_altid_search(cmodbp, cmodbp->cmodb_csptbls[i], i, k, cusip, 1, 0, dealname, trname))
        return 1;
    }
    if (!searched0) {
      CSPTB *ctb = cmodb_load_inf_file(cmodbp, -1, CSPTB_CMOCUSIP);
      if (cmo_altid_search(cmodbp, ctb, -1, CSPTB_CMOCUSIP, cusip, 1, 0, dealname, trname))
        return 1;
    }
    if (!searched1 && us) {
      CSPTB *mtb = cmodb_load_inf_file(cmodbp, -1, CSPTB_MBSCUSIP);
      if (cmo_altid_search(cmodbp, mtb, -1, CSPTB_MBSCUSIP, cusip, 1, 0, dealname, trname)) {
        snprintf(trname, 21, "1");
        return 1;
      }
    }
  }
  return 0;
}

/* ------------------------------------------------------------------ */
/* Public operations                                                    */
/* ------------------------------------------------------------------ */

extern "C" int ocmodb_setup_altid_tbls(OCMODB *ocmodbp, int n_altid_tbls, int *altid_tbl_types, char **altid_tbl_fns) {
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_SETUP_ALTID_TBLS: bad OCMODB pointer");
  CMODB *cmodbp = cmodb_of(ocmodbp);
  cmodb_set_errbuff(ocmodbp, nullptr);
  if (!altid_tbl_types) {
    cmodb_set_errbuff(ocmodbp, "altid_tbl_types missing");
    return 1;
  }
  cmodb_free_csptbls(cmodbp);
  const int n = n_altid_tbls > 0 ? n_altid_tbls : 0;
  cmodbp->cmodb_csptbl_types = orvelsys_alloc_n<int>(n + 1, nullptr, cmodbinf_errdie);
  cmodbp->cmodb_csptbls = orvelsys_alloc_n<CSPTB *>(n + 1, nullptr, cmodbinf_errdie);
  cmodbp->cmodb_n_csptbls = n;
  memcpy(cmodbp->cmodb_csptbl_types, altid_tbl_types, sizeof(int) * (size_t)n);
  const bool cmodbid = cmodbp->cmodb_inf_type == CMODB_INF_IDTABLES;
  char msg[600];
  for (int i = 0; i < n; i++) {
    const int k = altid_tbl_types[i];
    if (k < 0 || k > CSPTB_USER) {
      snprintf(msg, sizeof msg, "unknown altid_tbl type: %d", k);
      cmodb_set_errbuff(ocmodbp, msg);
      return 1;
    }
    if (k == CSPTB_CMOCUSIP) {
      if (!cmodbid)
        cmodbp->cmodb_csptbls[i] = cmodbp->cmodb_cmocusip_csptb;
    } else if ((k == CSPTB_BBGTK || k == CSPTB_BBGDEAL) && !cmodbid) {
      cmodb_set_errbuff(ocmodbp, k == CSPTB_BBGTK ? "ocmodb_setup_altid_tbls: setup OCMODB_ALTID_TBL_BBGTK allowed "
                                                    "only for OCMODB_INIT_CMODBID"
                                                  : "ocmodb_setup_altid_tbls: setup OCMODB_ALTID_TBL_BBGDEAL allowed "
                                                    "only for OCMODB_INIT_CMODBID");
      return 1;
    } else if (k == CSPTB_USER) {
      const char *fn = altid_tbl_fns ? altid_tbl_fns[i] : nullptr;
      if (!fn) {
        cmodb_set_errbuff(ocmodbp, "user altid_tbl fn missing");
        return 1;
      }
      cmodbp->cmodb_csptbls[i] = csptb_init(cmodbp, fn, nullptr);
      if (!cmodbp->cmodb_csptbls[i]->csptb_datapipe) {
        snprintf(msg, sizeof msg, "failed to read user altid_tbl %.500s", fn);
        cmodb_set_errbuff(ocmodbp, msg);
        return 1;
      }
    }
  }
  return 0;
}

extern "C" int ocmodb_setup_cusip_tbls(OCMODB *ocmodbp, int n_cusiptbls, int *cusiptbl_types, char **cusiptbl_fns) {
  return ocmodb_setup_altid_tbls(ocmodbp, n_cusiptbls, cusiptbl_types, cusiptbl_fns);
}

extern "C" int ocmodb_altid_search(OCMODB *ocmodbp, char *inp_identifier, int altid_type, char *dealname,
                                   char *trname) {
  if (!ocmodb_valid(ocmodbp))
    cmodb_fatal("OCMODB_ALTID_SEARCH:  bad OCMODB pointer");
  CMODB *cmodbp = cmodb_of(ocmodbp);
  trname[0] = 0;
  dealname[0] = 0;
  if (!inp_identifier)
    return 0;
  std::string id = inp_identifier;
  upcasestr(id.data());
  truncstr(id.data());
  id.resize(strlen(id.c_str()));
  drop_trname_lname(cmodbp, trname);
  int found_kind = -1;
  for (int i = 0; i < cmodbp->cmodb_n_csptbls && found_kind < 0; i++) {
    const int k = cmodbp->cmodb_csptbl_types[i];
    if (k >= CSPTB_MBSCUSIP && k <= CSPTB_DUSCUSIP)
      snprintf(trname, 21, "1");
    else if (k == CSPTB_BDCCUSIP)
      snprintf(dealname, 13, "BDC#%s", id.c_str());
    int kind = altid_type;
    if (k != CSPTB_USER) {
      if (kind == 0)
        kind = csptb_natural_altid_type[k];
      if (csptb_natural_altid_type[k] != kind)
        continue;
    }
    if (cmo_altid_search(cmodbp, cmodbp->cmodb_csptbls[i], i, k, id.c_str(), kind, 1, dealname, trname))
      found_kind = kind;
  }
  if (found_kind < 0) {
    trname[0] = 0;
    dealname[0] = 0;
    return 0;
  }
  ocmodbp->ocmodb_altid_type = found_kind;
  if (found_kind == 5)
    trname[0] = 0;
  return 1;
}

extern "C" int ocmodb_cusip_to_bond(OCMODB *ocmodbp, char *inp_identifier, char *dealname, char *trname) {
  return ocmodb_altid_search(ocmodbp, inp_identifier, 0, dealname, trname);
}
