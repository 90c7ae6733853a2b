// dataudit: checks a local deal database against the provider's QA file.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dealdb/cmodbinf.h"

namespace {

char szVersion[256];

const char *const PROGRAM_VERSION = "1.27";
// The download script that reads the status file.
const char *const STATUS_SCRIPT = "dbupdate.sh";

struct INFO_RC {
  char cdi_path[1024];
  char cdu_path[1024];
  char qa_path[1024];
  char qa_fn[32];
  int check_n_months_back;
  int check_data_n_months_back;
  char rpt_path[1024];
  char rpt_fn[32];
  int check_ver;
  int check_exact_time;
  int check_size;
  int check_flash;
  int check_signature;
  int keep_case;
  char stat_file[1024];
};

const char *const HINT = "Run dataudit with no arguments to see usage";

int stricmp(const char *s1, const char *s2) {
  return strcasecmp(s1, s2);
}

void Usage() {
  printf("\nUsage (%s):  args:\n", szVersion);
  const char *const ex6 = "  A report named dataudit.rpt will be written to the current directory";
  const char *const ex9 = "  -cdi_path c:\\orvel\\cmo_cdi";
  const char *const ex10 = "  -cdu_path c:\\orvel\\cmo_cdu";
  const char *const lines[] = {
      "--- Example: check cmo data:",
      "  -cdi_path /home/orvel/cmo_cdi",
      "  -cdu_path /home/orvel/cmo_cdu",
      "",
      ex6,
      "",
      "--- Example: check pool data:",
      ex9,
      ex10,
      "  -qa_path c:\\orvel\\cmo_cdu\\mbspools",
      "  -qa_fn mbsstat.qa",
      "  -check_n_months_back 1",
      "  -check_data_n_months_back 1",
      "",
      ex6,
      "",
      "--- Example: check bond data:",
      ex9,
      ex10,
      "  -qa_path c:\\orvel\\cmo_cdu\\bonds",
      "  -qa_fn bdcstat.qa",
      "",
      ex6,
      "",
      "--- Complete list of all possible arguments",
      "  -cdi_path <path>... required",
      "  -cdu_path <path>... required",
      "  -qa_path <path>... default is same as -cdu_path",
      "  -qa_fn <fn>... default is cmostat.qa",
      "  -check_n_months_back <months>... default is 2",
      "  -check_data_n_months_back <months>... default is 2",
      "  -rpt_path <path>... default is current subdir",
      "  -rpt_fn <fn>... default is dataudit.rpt",
      "  -check_ver <0 or 1>... check subs software version ... default is 0",
      "",
      "  -check_exact_time <0/1/2>... default is 2",
      "      0:   date/time cannot be more than 2 hours in the future",
      "      1:   check for exact time match (but allow for daylight saving time)",
      "      2:   no checking",
      "",
      "  -check_size <0 or 1>... default is 1",
      "  -check_flash <0 or 1>... default is 0 ... if 0, skip any files in qa file with \"flash\" in path",
      "",
      "  -check_signature <0/1/2>... default is 1",
      "     0: no checking",
      "     1: only if signature value is given in cmostat.qa file",
      "     2: every file (CPU intensive)",
      "",
      "  -keep_case <0 or 1> ... default is 0",
      "",
  };
  for (const char *line : lines)
    printf("%s\n", line);
  printf("  -stat_file ... used by %s\n", STATUS_SCRIPT);
  printf("\n");
  printf("--- Return codes\n");
  printf("1  the Orvel subroutines returned an error (ocmo_errdie()); an error msg was printed to STDOUT\n");
  printf("2  bad command line argument\n");
  printf("3  could not open stat_file (only used by %s)\n", STATUS_SCRIPT);
  printf("99 no fundamental errors; see screen output for other possible errors\n");
  printf("   see report e.g. dataudit.rpt for possible Orvel database errors\n");
  printf("\nExample: dataudit.exe -cdi_path /home/orvel/cmo_cdi -cdu_path /home/orvel/cmo_cdu\n");
}

[[noreturn]] void bad_args() {
  printf("%s\n", HINT);
  fflush(stdout);
  exit(2);
}

struct OptionDesc {
  const char *name;
  const char *echo;
  size_t text_offset;  // offset of a text member, or of an int member
  size_t text_size;    // 0 for number options
  enum { ANY, MONTHS, FILE_NAME } value;  // what the value must be beyond its type
};

#define TEXT_OPT(n, e, m) \
  { n, e, offsetof(INFO_RC, m), sizeof(INFO_RC::m), OptionDesc::ANY }
#define INT_OPT(n, e, m) \
  { n, e, offsetof(INFO_RC, m), 0, OptionDesc::ANY }
#define MONTHS_OPT(n, e, m) \
  { n, e, offsetof(INFO_RC, m), 0, OptionDesc::MONTHS }
#define FILE_NAME_OPT(n, e, m) \
  { n, e, offsetof(INFO_RC, m), sizeof(INFO_RC::m), OptionDesc::FILE_NAME }

const OptionDesc options[] = {
    TEXT_OPT("cdi_path", "arg: cdi path=%s\n", cdi_path),
    TEXT_OPT("cdu_path", "arg: cdu path=%s\n", cdu_path),
    TEXT_OPT("qa_path", "arg: qa_path=%s\n", qa_path),
    TEXT_OPT("qa_fn", "arg: qa_fn=%s\n", qa_fn),
    MONTHS_OPT("check_n_months_back", "arg: check_n_months_back=%d\n", check_n_months_back),
    MONTHS_OPT("check_data_n_months_back", "arg: check_data_n_months_back=%d\n", check_data_n_months_back),
    TEXT_OPT("rpt_path", "arg: rpt_path=%s\n", rpt_path),
    FILE_NAME_OPT("rpt_fn", "arg: rpt_fn=%s\n", rpt_fn),
    INT_OPT("check_ver", "arg: check_ver=%d\n", check_ver),
    INT_OPT("check_exact_time", "arg: check_exact_time=%d\n", check_exact_time),
    INT_OPT("check_size", "arg: check_size=%d\n", check_size),
    INT_OPT("keep_case", "arg: keep_case=%d\n", keep_case),
    INT_OPT("check_flash", "arg: check_flash=%d\n", check_flash),
    INT_OPT("check_signature", "arg: check_signature=%d\n", check_signature),
    TEXT_OPT("stat_file", "arg: stat file=%s\n", stat_file),
};

void parse_args(INFO_RC *rc, int argc, char **argv) {
  if (argc <= 1) {
    Usage();
    fflush(stdout);
    exit(2);
  }
  snprintf(rc->qa_fn, sizeof rc->qa_fn, "%s", "cmostat.qa");
  rc->check_n_months_back = 2;
  rc->check_data_n_months_back = 2;
  snprintf(rc->rpt_path, sizeof rc->rpt_path, "%s", ".");
  snprintf(rc->rpt_fn, sizeof rc->rpt_fn, "%s", "dataudit.rpt");
  rc->check_ver = 0;
  rc->check_exact_time = 2;
  rc->check_size = 1;
  rc->check_flash = 0;
  rc->check_signature = 1;
  rc->keep_case = 0;

  for (int i = 1; i < argc; i += 2) {
    const char *arg = argv[i];
    if (arg[0] != '-') {
      fprintf(stderr, "ERROR in command line argument; expected a leading dash; value=%s\n", arg);
      bad_args();
    }
    const OptionDesc *opt = nullptr;
    for (const OptionDesc &o : options)
      if (stricmp(arg + 1, o.name) == 0) {
        opt = &o;
        break;
      }
    if (!opt) {
      printf("ERROR: unable to recognize command line argument, value=%s\n", arg);
      bad_args();
    }
    if (i + 1 >= argc) {
      printf("ERROR: missing arg after %s\n", opt->name);
      bad_args();
    }
    const char *value = argv[i + 1];
    char *member = reinterpret_cast<char *>(rc) + opt->text_offset;
    if (opt->text_size) {
      // Nothing may be written past a member: a value too long for it is refused.
      if (strlen(value) >= opt->text_size) {
        printf("ERROR: value of %s longer than %d characters\n", opt->name, (int)opt->text_size - 1);
        bad_args();
      }
      // The report goes into -rpt_path and nowhere else.
      if (opt->value == OptionDesc::FILE_NAME && strchr(value, '/')) {
        printf("ERROR: %s takes a file name without a directory, value=%s\n", opt->name, value);
        bad_args();
      }
      memcpy(member, value, strlen(value) + 1);
      printf(opt->echo, member);
    } else {
      int *num = reinterpret_cast<int *>(member);
      const long v = strtol(value, nullptr, 10);  // saturates: no value wraps into range
      // A negative month count would check no month at all, and a count past
      // an int cannot be stored.
      if (opt->value == OptionDesc::MONTHS && (v < 0 || v > INT_MAX)) {
        printf("ERROR: %s takes a month count from 0 to %d, value=%s\n", opt->name, INT_MAX, value);
        bad_args();
      }
      *num = (int)v;
      printf(opt->echo, *num);
    }
  }
  if (!rc->qa_path[0])
    memcpy(rc->qa_path, rc->cdu_path, sizeof rc->qa_path);
  if (!rc->cdi_path[0]) {
    printf("ERROR: the argument -cdi_path is required\n");
    bad_args();
  }
  if (!rc->cdu_path[0]) {
    printf("ERROR: the argument -cdu_path is required\n");
    bad_args();
  }
}

[[noreturn]] void main_func(int argc, char **argv) {
  static INFO_RC rc;
  ocmo_use_case_sensitive_dir();
  const char *libver = ocmo_version_chk("3.5f");
  printf("dataudit.exe; %s; Tessal version=%s\n", szVersion, libver);
  printf(">>> Verbose_for_debug flag has been enabled\n");
  printf(">>> About to parse args\n");
  parse_args(&rc, argc, argv);

  FILE *statfp = nullptr;
  if (rc.stat_file[0]) {
    printf(">>> About to open stat file: %s\n", rc.stat_file);
    statfp = fopen(rc.stat_file, "w");
    if (!statfp) {
      printf("ERROR: unable to open stat file %s for output\n", rc.stat_file);
      fflush(stdout);
      exit(3);
    }
    printf(">>> Write first line to status file e.g. dataudit.txt\n");
    fprintf(statfp, "%s\n", szVersion);
    fflush(statfp);
  }

  OCMODATAUD *dbsp = ocmo_dataud_init(rc.cdi_path, rc.cdu_path, 0);
  dbsp->dbs_qa_path = rc.qa_path;
  dbsp->dbs_qa_fn = rc.qa_fn;
  dbsp->dbs_report_path = rc.rpt_path;
  dbsp->dbs_report_fn = rc.rpt_fn;
  dbsp->dbs_check_ver = rc.check_ver;
  dbsp->dbs_check_time = rc.check_exact_time;
  dbsp->dbs_check_size = rc.check_size;
  dbsp->dbs_check_flash = rc.check_flash;
  dbsp->dbs_check_n_months_back = rc.check_n_months_back;
  dbsp->dbs_check_data_n_months_back = rc.check_data_n_months_back;
  dbsp->dbs_check_signature = rc.check_signature;
  dbsp->dbs_keep_case = rc.keep_case;

  printf("-------- start ocmo_dataud_check\n");
  const int code = ocmo_dataud_check(dbsp);
  printf("-------- end ocmo_dataud_check\n");
  printf(">>> Return code from running ocmo_dataud_check(): %d\n", code);

  switch (code) {
    case -1:
      printf("ERROR: cannot find file=%s in path=%s\n", rc.qa_fn, dbsp->dbs_qa_path);
      if (statfp)
        fprintf(statfp, "error_msg=cannot find file=%s in path=%s\n", rc.qa_fn, dbsp->dbs_qa_path);
      break;
    case -2:
      printf(
          "ERROR: the Orvel subroutines returned an error: OCMODATAUD_NO_INPDIR (error accessing an input subdir)\n");
      if (statfp)
        fprintf(statfp, "error_msg=cannot access cdu subdirectory (%s)\n", rc.cdu_path);
      break;
    case -3:
      printf("ERROR: cannot access report subdirectory %s\n", rc.rpt_path);
      if (statfp)
        fprintf(statfp, "error_msg=cannot access report subdirectory %s\n", rc.rpt_path);
      break;
    case -4:
      printf("ERROR: bad qa file (%s)\n", rc.qa_fn);
      if (statfp)
        fprintf(statfp, "error_msg=bad qa file (%s)\n", rc.qa_fn);
      break;
    default:
      if (code < 0) {
        printf("ERROR: unknown return code from subs (code=%d)\n", code);
        if (statfp)
          fprintf(statfp, "error_msg=unknown return code from subs (%d)\n", code);
        break;
      }
      printf("Wrote report file named %s in subdir=%s\n", rc.rpt_fn, rc.rpt_path);
      if (dbsp->dbs_err_count - dbsp->dbs_remove_count > 0)
        printf("ERROR: you have %d missing or damaged file(s)\n", dbsp->dbs_err_count - dbsp->dbs_remove_count);
      if (dbsp->dbs_remove_count != 0)
        printf("ERROR: you have %d file(s) that you should remove from the Orvel database\n", dbsp->dbs_remove_count);
      if (statfp) {
        printf(">>> Adding three more lines to the stat file\n");
        fprintf(statfp, "remove_file_cnt=%d\n", dbsp->dbs_remove_count);
        fprintf(statfp, "err_file_cnt=%d (includes remove errors)\n", dbsp->dbs_err_count);
        fprintf(statfp, "return_code=%d (includes remove errors)\n", 99);
        fclose(statfp);
        statfp = nullptr;
        printf("Wrote status file %s\n", rc.stat_file);
      }
      printf(">>> Program ended w/o any problems (may have dataudit mismatches, or may not)\n");
      break;
  }
  if (statfp)
    fclose(statfp);
  fflush(stdout);
  exit(99);
}

}  // namespace

// The library's fatal hook for this program.
extern "C" void ocmo_errdie(char *message) {
  printf("ERROR: ocmo_errdie error: msg=%s\n", message ? message : "");
  fflush(stdout);
  exit(1);
}

int main(int argc, char **argv) {
  snprintf(szVersion, sizeof szVersion, "version=%s, build date = %s %s", PROGRAM_VERSION, __DATE__, __TIME__);
  main_func(argc, argv);
}
