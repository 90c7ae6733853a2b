// Completeness check of a local deal database against the provider's QA file.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "datapipe/datapipe.h"
#include "dealdb/cmodbinf.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "sys/portable.h"

namespace {

enum DataudErrtype {
  ERR_DATETIME = 0,
  ERR_SIZE,
  ERR_SIGNATURE,
  ERR_NO_SIGNATURE,
  ERR_MISSING,
  ERR_REMOVE,
  ERR_UNKNOWN
};

const char *const errtype_list[] = {"DATETIME", "SIZE", "SIGNATURE", "SIGNATURE", "MISSING", "REMOVE", "UNKNOWN", ""};

const char rpt_top[] =
    "! DATAUDIT.RPT           \n"
    "=N_DATA_FIELDS     20     \n"
    "=MAX_RECORD_LENGTH 2000   \n"
    "=END_WITH_NEWLINE         \n"
    "=SOFT_FLDPOS              \n"
    "=FORMAT                   \n"
    " SNAME_______ SPOSMARK EPOSMARK REPTYPE_    \n"
    " FNAME        \"\"       \"|\"      CHAR        \n"
    " ERRTYPE      \"|\"      \"|\"      CHAR        \n"
    " ERRMESSAGE   \"|\"      \"|\"      CHAR        ";

ORVELSYS dataud_sys = {nullptr, nullptr, nullptr};

void dataud_sys_errdie(void *, const char *msg) {
  cmodbinf_errdie(msg);
}

ORVELSYS *check_sysp() {
  dataud_sys.orvelsys_errdie_fcn = dataud_sys_errdie;
  return &dataud_sys;
}

// Trailing white space and one trailing '/' removed.
std::string trim_dir(const char *dir) {
  std::string s = dir ? dir : "";
  while (!s.empty() && isspace((unsigned char)s.back()))
    s.pop_back();
  if (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

void lower_in_place(std::string &s) {
  for (char &c : s)
    c = (char)tolower((unsigned char)c);
}

// The text of a character field of the current record, or NULL when unset.
const char *field_text(DATAPIPE *dpp, int fldno) {
  DATAVALUE *dvp = &dpp->datapipe_v_dataval[fldno];
  if (dvp->dataval_datatype == 1) {
    if (!dvp->dataval_value.chrval)
      return nullptr;
    char *text = nullptr;
    dp_convert_chrval_to_strval(dpp, dvp, &text);
    return text;
  }
  if (dvp->dataval_datatype == 5)
    return dvp->dataval_value.strval;
  return nullptr;
}

bool all_digits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!isdigit((unsigned char)c))
      return false;
  return true;
}

// " MM/DD/YY HH:MM " of a UTC time in local time; false when it cannot be converted.
bool format_local(long utc, char *buf, size_t size) {
  time_t t = (time_t)utc;
  struct tm tmv;
  if (!orvel_localtime(&t, &tmv))
    return false;
  snprintf(buf, size, " %02d/%02d/%02d %02d:%02d ", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_year % 100, tmv.tm_hour,
           tmv.tm_min);
  return true;
}

bool time_matches(int mode, long d) {
  if (mode == 0)
    return d >= -7260;
  if (mode == 1) {
    const long a = labs(d);
    return a <= 60 || labs(a - 3600) <= 60 || labs(a - 7200) <= 60;
  }
  return true;
}

// The first '=' of a SIZE/UTC/SIGNATURE value; NULL for an empty value or one
// without '=', which the caller reports as a bad field.
const char *value_after_eq(const char *text) {
  if (!text || !*text)
    return nullptr;
  return strchr(text, '=');
}

struct CheckState {
  OCMODATAUD *dbsp;
  FILE *fwp = nullptr;
  DATAPIPE *dpp = nullptr;
  int n_errs = 0;
  std::string qa_fn;
};

int bad_field(CheckState &st, const char *value) {
  if (st.dbsp->dbs_can_print) {
    if (value && *value)
      printf("\nBad field format:: %s :: in %s  \n", value, st.qa_fn.c_str());
    else
      printf("\nBad field format:: (empty):: in %s  \n", st.qa_fn.c_str());
  }
  return -4;
}

// A path below "cmo_cdi"/"cmo_cdu" that climbs out of the directory, or names an
// absolute part, must never be looked at.
bool path_escapes(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\'))
      i++;
    size_t j = i;
    while (j < rest.size() && rest[j] != '/' && rest[j] != '\\')
      j++;
    std::string_view comp = rest.substr(i, j - i);
    if (comp == "..")
      return true;
    if (comp.size() >= 2 && comp[1] == ':')
      return true;
    i = j;
  }
  // The text right after the directory word must be a separator or the end:
  // "cmo_cdu../x" or "cmo_cdufoo" would name a sibling directory.
  return !rest.empty() && rest[0] != '/' && rest[0] != '\\';
}

int walk_records(CheckState &st, int fno_fname, int fno_size, int fno_utc, int fno_sig, const std::string &cdi,
                 const std::string &cdu, long update_start, long data_start, bool &saw_end) {
  OCMODATAUD *dbsp = st.dbsp;
  long n_read = 0;
  for (;;) {
    const int rc = dp_read_datapipe(st.dpp);
    if (rc != 0)
      break;
    if (dbsp->dbs_can_print && n_read % 100 == 0) {
      putchar('.');
      fflush(stdout);
    }
    n_read++;

    const char *fname = field_text(st.dpp, fno_fname);
    if (!fname || !*fname)
      return bad_field(st, nullptr);
    const std::string_view fv(fname);
    bool is_remove = false;
    std::string_view after;
    if (fv.substr(0, 8) == "file=END") {
      saw_end = true;
      continue;
    } else if (fv.substr(0, 5) == "file=") {
      after = fv.substr(5);
    } else if (fv.substr(0, 7) == "remove=") {
      is_remove = true;
      after = fv.substr(7);
      if (!dbsp->dbs_check_remove)
        continue;
    } else {
      continue;
    }
    const bool is_cdi = after.substr(0, 7) == "cmo_cdi";
    const bool is_cdu = after.substr(0, 7) == "cmo_cdu";
    if ((!is_cdi && !is_cdu) || path_escapes(after.substr(7))) {
      if (dbsp->dbs_can_print)
        printf("\nBad field format:: %s :: in %s  \n", fname, st.qa_fn.c_str());
      return -4;
    }
    const std::string_view below = after.size() > 8 ? after.substr(8) : std::string_view();
    bool is_data = false;
    if (is_cdu) {
      if (!dbsp->dbs_check_flash && below.substr(0, 5) == "flash")
        continue;
      is_data = below.substr(0, 4) == "data";
    }

    std::string path = is_cdi ? cdi : cdu;
    path.append(after.substr(7));
    for (char &c : path)
      if (c == '\\')
        c = '/';
    int pool_seps = 0;
    const bool in_mbspools = below.substr(0, 8) == "mbspools";
    if (in_mbspools)
      for (char c : below.substr(8))
        if (c == '/' || c == '\\')
          pool_seps++;

    const std::string_view rel_name = fv.substr(fv.find('=') + 1);
    if (is_cdu && is_data) {
      if (rel_name.size() >= 17) {
        const std::string_view mo = rel_name.substr(13, 4);
        if (all_digits(mo) && mo != "0000" && conv_yymm_to_yyyymmdd(atoi(std::string(mo).c_str())) < data_start)
          continue;
      }
    } else if (is_cdu) {
      const size_t last = path.rfind('/');
      if (last != std::string::npos && last >= 5 && path[last - 5] == '/' && last - 5 != 0) {
        const std::string_view dir = std::string_view(path).substr(last - 4, 4);
        if (all_digits(dir)) {
          const int n = atoi(std::string(dir).c_str());
          const long first_day = (in_mbspools && pool_seps <= 2) ? (long)n * 10000 + 1201 : conv_yymm_to_yyyymmdd(n);
          if (first_day < update_start)
            continue;
        }
      }
    }
    if (!dbsp->dbs_keep_case)
      lower_in_place(path);

    const char *size_text = field_text(st.dpp, fno_size);
    const char *size_eq = value_after_eq(size_text);
    if (!size_eq)
      return bad_field(st, size_text);
    const char *utc_text = field_text(st.dpp, fno_utc);
    const char *utc_eq = value_after_eq(utc_text);
    if (!utc_eq)
      return bad_field(st, utc_text);
    const long check_size = strtol(size_eq + 1, nullptr, 10);
    const long check_utc = strtol(utc_eq + 1, nullptr, 10);
    unsigned long check_sig = 0;
    if (fno_sig >= 0) {
      const char *sig_text = field_text(st.dpp, fno_sig);
      if (sig_text && *sig_text) {
        const char *sig_eq = strchr(sig_text, '=');
        if (!sig_eq)
          return bad_field(st, sig_text);
        if (sig_eq[1])
          check_sig = strtoul(sig_eq + 1, nullptr, 10);
      }
    }

    struct stat sb;
    int errtype = ERR_UNKNOWN;
    long stat_utc = 0, stat_size = 0;
    if (locase_stat(path.c_str(), &sb) != 0) {
      if (is_remove)
        continue;
      errtype = ERR_MISSING;
    } else {
      stat_utc = (long)sb.st_mtime;
      stat_size = (long)sb.st_size;
      if (is_remove) {
        errtype = ERR_REMOVE;
        dbsp->dbs_remove_count++;
      } else if (dbsp->dbs_check_size && check_size != stat_size) {
        errtype = ERR_SIZE;
      } else {
        if (dbsp->dbs_check_signature == 1 && check_sig) {
          const int v = orvel_validate_file_signature(path.c_str(), check_sig);
          errtype = v == 1 ? ERR_SIGNATURE : v == 2 ? ERR_NO_SIGNATURE : ERR_UNKNOWN;
        } else if (dbsp->dbs_check_signature == 2) {
          const int v = orvel_validate_file_signature(path.c_str(), 0);
          errtype = v == 1 ? ERR_SIGNATURE : (v == 2 && check_sig) ? ERR_NO_SIGNATURE : ERR_UNKNOWN;
        }
        if (errtype == ERR_UNKNOWN && !time_matches(dbsp->dbs_check_time, stat_utc - check_utc))
          errtype = ERR_DATETIME;
      }
    }
    if (errtype == ERR_UNKNOWN)
      continue;
    dataud_print(st.fwp, st.n_errs, std::string(rel_name).c_str(), check_utc, stat_utc, check_size, stat_size, errtype);
    st.n_errs++;
  }
  return 0;
}

}  // namespace

extern "C" OCMODATAUD *ocmo_dataud_init(char *cdi_path, char *cdu_path, int) {
  auto *dbsp = (OCMODATAUD *)orvelsys_sizemalloc_exact(sizeof(OCMODATAUD), check_sysp(), nullptr);
  dbsp->dbs_cdi_path = cdi_path;
  dbsp->dbs_cdu_path = cdu_path;
  dbsp->dbs_qa_path = cdu_path;
  dbsp->dbs_qa_fn = (char *)"cmostat.qa";
  dbsp->dbs_sub_ver_fn = (char *)"ocmolib.inf";
  dbsp->dbs_report_path = (char *)".";
  dbsp->dbs_report_fn = (char *)"dataudit.rpt";
  dbsp->dbs_check_size = 1;
  dbsp->dbs_check_time = 1;
  dbsp->dbs_check_signature = 1;
  dbsp->dbs_check_n_months_back = 1;
  dbsp->dbs_check_data_n_months_back = 1;
  dbsp->dbs_check_ver = 1;
  dbsp->dbs_keep_case = 0;
  dbsp->dbs_check_flash = 1;
  dbsp->dbs_can_print = 1;
  dbsp->dbs_check_remove = 1;
  return dbsp;
}

extern "C" void ocmo_dataud_free(OCMODATAUD **loc_dbsp) {
  if (loc_dbsp && *loc_dbsp) {
    orvelsys_free(*loc_dbsp, sizeof(OCMODATAUD), check_sysp(), nullptr);
    *loc_dbsp = nullptr;
  }
}

void dataud_print(FILE *fwp, int n_errs, const char *check_rel_fn, long check_utc, long stat_utc, long check_filesize,
                  long stat_filesize, int errtype) {
  if (n_errs == 0) {
    fprintf(fwp, "\n!\n!\n!  %-33s|Err.Type | Should Be                On Your Orvel Database ", "Files");
    fputs("\n!", fwp);
    for (int i = 0; i < 89; i++)
      fputc('-', fwp);
    fputs("\n=END ", fwp);
  }
  fprintf(fwp, "\n%-36s|", check_rel_fn);
  fprintf(fwp, "%-9s|", errtype_list[errtype]);
  char tbuf[64];
  if (errtype == ERR_REMOVE) {
    fputs(" Removed                  ", fwp);
  } else if (format_local(check_utc, tbuf, sizeof tbuf)) {
    fputs(tbuf, fwp);
    if (check_filesize == stat_filesize || errtype == ERR_MISSING)
      fputs("          ", fwp);
    else
      fprintf(fwp, " %-8ld ", check_filesize);
  } else {
    fputs(" Bad checking UTC         ", fwp);
  }
  if (errtype == ERR_MISSING) {
    fputs(" Missing   ", fwp);
    return;
  }
  if (!format_local(stat_utc, tbuf, sizeof tbuf)) {
    fputs(" Bad file UTC         ", fwp);
    return;
  }
  fputs(tbuf, fwp);
  if (check_filesize != stat_filesize && errtype != ERR_REMOVE)
    fprintf(fwp, " %-8ld ", stat_filesize);
  if (errtype == ERR_NO_SIGNATURE)
    fputs(" Missing Signature ", fwp);
  else if (errtype == ERR_SIGNATURE)
    fputs(" Bad Signature ", fwp);
}

extern "C" int ocmo_dataud_check(OCMODATAUD *dbsp) {
  CheckState st;
  st.dbsp = dbsp;
  const int can_print = dbsp->dbs_can_print;
  int code = 0;

  const long today = today_yyyymmdd(0);
  const long update_start = addmo_yyyymmdd(today, -dbsp->dbs_check_n_months_back) / 100 * 100 + 1;
  const long data_start = addmo_yyyymmdd(today, -dbsp->dbs_check_data_n_months_back) / 100 * 100 + 1;

  std::string qa_dir = dbsp->dbs_qa_path ? dbsp->dbs_qa_path : "";
  while (!qa_dir.empty() && isspace((unsigned char)qa_dir.back()))
    qa_dir.pop_back();
  if (!qa_dir.empty() && qa_dir.back() != '/' && qa_dir.back() != ':')
    qa_dir.push_back('/');
  st.qa_fn = qa_dir + (dbsp->dbs_qa_fn ? dbsp->dbs_qa_fn : "");

  std::string cdi, cdu, report_fn;
  bool saw_end = false;

  // Each failing step leaves with its code; the closing below runs for all.
  [&] {
    st.dpp = dp_open_datapipe(st.qa_fn.c_str(), 0, nullptr, 1, nullptr, nullptr);
    if (!st.dpp) {
      if (can_print)
        printf("\nCannot open %s  \n", st.qa_fn.c_str());
      code = -1;
      return;
    }
    const int fno_fname = dp_fldname_to_fldno(st.dpp, "FNAME");
    const int fno_size = dp_fldname_to_fldno(st.dpp, "SIZE");
    const int fno_utc = dp_fldname_to_fldno(st.dpp, "UTC");
    if (fno_fname < 0 || fno_size < 0 || fno_utc < 0) {
      if (can_print)
        printf("\nCan't find field FNAME or SIZE or UTC in %s  \n", st.qa_fn.c_str());
      code = -4;
      return;
    }
    if (dbsp->dbs_check_signature && orvel_validate_file_signature(st.qa_fn.c_str(), 0) != 0) {
      if (can_print)
        printf("\n\nBad or missing Signature in file %s  \n", st.qa_fn.c_str());
      code = -4;
      return;
    }
    const int fno_sig = dp_fldname_to_fldno(st.dpp, "SIGNATURE");

    cdi = trim_dir(dbsp->dbs_cdi_path);
    cdu = trim_dir(dbsp->dbs_cdu_path);
    if (!dbsp->dbs_keep_case) {
      lower_in_place(cdi);
      lower_in_place(cdu);
    }
    for (const std::string *dir : {&cdi, &cdu}) {
      struct stat sb;
      const int rc = locase_stat(dir->c_str(), &sb);
      if (rc != 0) {
        if (can_print)
          printf("\nProblems accessing %s. Return value of %d  \n", dir->c_str(), rc);
        code = -2;
        return;
      }
    }

    report_fn = trim_dir(dbsp->dbs_report_path ? dbsp->dbs_report_path : ".") + "/" +
                (dbsp->dbs_report_fn ? dbsp->dbs_report_fn : "");
    st.fwp = locase_fopen(report_fn.c_str(), "w");
    if (!st.fwp) {
      if (can_print)
        printf("\nCannot open report file %s.\n", report_fn.c_str());
      code = -3;
      return;
    }
    fputs(rpt_top, st.fwp);
    fputs("\n!\n!               STATUS REPORT                    \n!         Comparison of Your Orvel Database in",
          st.fwp);
    fprintf(st.fwp, "\n!       ===> %s <=== & ===> %s <===                    \n!         to ", cdi.c_str(),
            cdu.c_str());
    fprintf(st.fwp, "\n!       ===> %s <=== status file.", st.qa_fn.c_str());
    if (can_print) {
      printf("       Orvel Database Completeness Checking Program\n");
      printf("       --------------------------------------------\n");
      printf("\n   Comparing  ===> %s <=== and ===> %s <=== to", cdi.c_str(), cdu.c_str());
      printf("\n              ===> %s <===  status file.\n", st.qa_fn.c_str());
      printf("\n   Please wait.  Working...");
      fflush(stdout);
    }
    if (dbsp->dbs_check_ver) {
      const std::string ver_fn = cdu + "/" + (dbsp->dbs_sub_ver_fn ? dbsp->dbs_sub_ver_fn : "");
      int mode = 0;
      cm_pars_version_info_file(ver_fn.c_str(), 0, can_print, &mode, nullptr, st.fwp);
    }

    dp_seek_datapipe(st.dpp, 0, 0);
    dbsp->dbs_remove_count = 0;
    code = walk_records(st, fno_fname, fno_size, fno_utc, fno_sig, cdi, cdu, update_start, data_start, saw_end);
    if (code != 0)
      return;
    if (!saw_end) {
      if (can_print)
        printf("\n\nQA File :: %s :: is incomplete - no last line in the file. \n", st.qa_fn.c_str());
      code = -4;
      st.n_errs++;
    }
    if (can_print) {
      if (st.n_errs == 0) {
        printf("\nYou have all the files we have sent.\n");
      } else {
        printf("\n\nSee results in ===> %s <=== file.\n", report_fn.c_str());
        printf("\nNumber of missing or outdated files %s: %d\n",
               dbsp->dbs_remove_count > 0 ? "or files to be removed" : " ", st.n_errs);
      }
    }
  }();

  dp_close_datapipe(&st.dpp);
  if (st.fwp)
    fclose(st.fwp);
  dbsp->dbs_err_count = st.n_errs;
  return code;
}

extern "C" int ocmo_dataudit(char *dir_prefix, char *output_path, int check_size, int can_print) {
  char *cdi = nullptr, *cdu = nullptr;
  orvelsys_split_directories(dir_prefix, &cdi, &cdu, check_sysp(), nullptr);
  OCMODATAUD *dbsp = ocmo_dataud_init(cdi, cdu, 0);
  dbsp->dbs_report_path = output_path;
  dbsp->dbs_check_size = (check_size & 1) ? 1 : 0;
  dbsp->dbs_check_time = 0;
  dbsp->dbs_check_signature = 0;
  if ((check_size & 2) && !(check_size & 1))
    dbsp->dbs_check_ver = 0;
  dbsp->dbs_keep_case = (check_size & 4) ? 1 : 0;
  dbsp->dbs_check_flash = 0;
  dbsp->dbs_check_remove = 0;
  dbsp->dbs_can_print = can_print;
  int code = ocmo_dataud_check(dbsp);
  if (code == 0)
    code = dbsp->dbs_err_count;
  ocmo_dataud_free(&dbsp);
  orvelsys_free(cdi, 0, check_sysp(), nullptr);
  orvelsys_free(cdu, 0, check_sysp(), nullptr);
  return code;
}
