// The interface-structure factory: records made with the library's
// allocator and initial values, and their release.
#include <cctype>
#include <cstdio>
#include <string>

#include "api/ocmolib_int.h"
#include "dealdb/cmodbinf.h"

static constexpr int OCMOMS_MAX_KIND = 36;
static const char *const INCORRECT_PARAMETER = "OCMO_MAKE_STRUCT: Incorrect parameter ";

// Kinds made without an interface record.
static bool needs_no_ocmo(int kind) {
  switch (kind) {
    case 0:
    case 6:
    case 7:
    case 11:
    case 14:
    case 34:
    case 35:
      return true;
    default:
      return false;
  }
}

static void *zeroed(CMO *cmop, size_t size) {
  void *rec = orvelsys_sizemalloc_exact((int64_t)size, nullptr, nullptr);
  if (!rec)
    cm_errdie(cmop, 0, nullptr, "out of memory", "", "");
  return rec;
}

static const char *const misc_setup_names[] = {"", "MINIMAL", "TYPICAL", nullptr};

static void *make_ocmomisc(CMO *cmop, const char *input_string, const char **loc_err) {
  std::string name = input_string ? input_string : "MINIMAL";
  for (char &c : name)
    c = (char)toupper((unsigned char)c);
  const int mode = cmpclist(name.c_str(), (char **)misc_setup_names);
  if (mode < 0) {
    *loc_err = INCORRECT_PARAMETER;
    return nullptr;
  }
  auto *m = (OCMOMISC *)zeroed(cmop, sizeof(OCMOMISC));
  CMO_OCMOMISC_INTERNAL_INFO info{};
  info.misc_orig_ocmomiscp = m;
  ocmoy_set_misc_internal(m, info);
  return ocmo_setup_ocmomiscp(m, mode);
}

// The record of one kind; null with *loc_err set for a refused parameter.
static void *make_record(CMO *cmop, int kind, const char *input_string, const char **loc_err) {
  switch (kind) {
    case 0:
      return make_ocmomisc(cmop, input_string, loc_err);
    case 11:
      return zeroed(cmop, sizeof(OCMOMISC_CROSS_DEALS_CACHE));
    case 14:
      return zeroed(cmop, sizeof(OCMODBMISC));
    case 34:
      return zeroed(cmop, sizeof(OCMO_VERSION_INFO));
    case 22:
      *loc_err = INCORRECT_PARAMETER;
      return nullptr;
    default:
      break;
  }
  if (kind < 0 || kind > OCMOMS_MAX_KIND) {
    *loc_err = INCORRECT_PARAMETER;
    return nullptr;
  }
  char msg[80];
  snprintf(msg, sizeof msg, "not yet supported: interface structure kind %d", kind);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  return nullptr;
}

extern "C" void *ocmo_make_struct(OCMO *ocmop, int make_struct_type, const char *input_string, char **loc_err_buff) {
  const char *err = nullptr;
  auto give = [&](void *rec) {
    if (loc_err_buff)
      *loc_err_buff = const_cast<char *>(err);
    return rec;
  };
  CMO *temp = nullptr;
  CMO *cmop = ocmop ? ocmop->ocmo_cmop : nullptr;
  if (!cmop) {
    if (make_struct_type > 35 || !needs_no_ocmo(make_struct_type)) {
      err = "OCMO_MAKE_STRUCT: Pointer to valid OCMO structure required.";
      return give(nullptr);
    }
    // A deal of its own gives the record its allocation and error context.
    cmop = temp = cmo_allocate_cmop();
    if (!cmop) {
      err = "out of memory";
      return give(nullptr);
    }
  } else {
    cmop->cmo_running_ocmo_make_struct = make_struct_type;
  }
  if (loc_err_buff)
    *loc_err_buff = nullptr;
  void *rec = nullptr;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { rec = make_record(cmop, make_struct_type, input_string, &err); });
  if (code) {
    rec = nullptr;
    err = temp ? "error" : cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
  }
  if (temp)
    cmo_ifini(&temp);
  else
    cmop->cmo_running_ocmo_make_struct = 0;
  return give(rec);
}

// Kinds that carry their own address: a copy or a caller's record is not
// released.
static bool made_by_factory(int kind, void *rec) {
  switch (kind) {
    case 0:
      return ocmoy_misc_internal((OCMOMISC *)rec).misc_orig_ocmomiscp == rec;
    default:
      return false;
  }
}

extern "C" int ocmo_free_struct(OCMO *ocmop, int make_struct_type, void **loc_struct) {
  if (!loc_struct || !*loc_struct)
    return 0;
  if (make_struct_type > OCMOMS_MAX_KIND || make_struct_type < 0)
    return 1;
  CMO *cmop = ocmop ? ocmop->ocmo_cmop : nullptr;
  switch (make_struct_type) {
    case 0: {
      auto *m = (OCMOMISC *)*loc_struct;
      if (!made_by_factory(0, m))
        return 2;
      if (m->ocmomisc_alteruse.altu_call_start_fcn)
        ocmo_invoke_call_start(m, nullptr, OCMO_FCNID_FREE_STRUCT_OCMOMISC);
      ocmoy_free_misc_error_outputs(m);
      if (m->ocmomisc_pars_err_ocmop)
        ocmo_free(&m->ocmomisc_pars_err_ocmop);
      orvelsys_free(m, sizeof *m, nullptr, nullptr);
      break;
    }
    case 11: {
      auto *cache = (OCMOMISC_CROSS_DEALS_CACHE *)*loc_struct;
      cmo_free_xenvp(cmop, &cache->cross_deals_cache_datap);
      orvelsys_free(cache, sizeof *cache, nullptr, nullptr);
      break;
    }
    case 14: {
      auto *db = (OCMODBMISC *)*loc_struct;
      orvelsys_errmsg_free(&db->ocmodbmisc_errmsg, nullptr, nullptr);
      orvelsys_free(db, sizeof *db, nullptr, nullptr);
      break;
    }
    case 34: {
      auto *info = (OCMO_VERSION_INFO *)*loc_struct;
      cm_free_version_info(&info);
      break;
    }
    default:
      // Not a record this factory makes yet: left to its owner.
      return 2;
  }
  *loc_struct = nullptr;
  return 0;
}
