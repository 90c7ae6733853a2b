// Small helpers of the run set-up: a group's account-holdback status, the
// starting values of a rolling DEFINE array, the run report file and the
// first period with a positive default forecast.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "deal/cmoerr.h"
#include "formula/expr.h"
#include "payment/cmopayrun.h"
#include "payment/cmosymbl.h"

namespace {

constexpr double kUnsetStart = -1e20;

// Longest deal-name part of a report file's name.
constexpr size_t kReportNameCap = 64;

bool threads_active(const CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

CFASSUM *assumptions_in_force(CMO *cmop) {
  return cm_run_cfassump(cmop);
}

SYMVAR *bucket(CMO *cmop, int b) {
  return b >= 0 && b < cmop->cmo_n_symvars && cmop->cmo_symvar_list ? cmop->cmo_symvar_list[b] : nullptr;
}

// The deal name may come from deal text: only letters, digits, '_' and '-'
// reach the file name, so it can name no other directory.
std::string report_name_part(const char *dealname) {
  std::string s;
  for (const char *p = dealname ? dealname : ""; *p && s.size() < kReportNameCap; p++) {
    const unsigned char c = (unsigned char)*p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      s += (char)c;
  }
  return s;
}

bool plain_type(const char *t) {
  if (!t || !*t || strlen(t) > 8)
    return false;
  for (const char *p = t; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
      return false;
  return true;
}

[[noreturn]] void cannot_open(CMO *cmop) {
  cm_errdie(cmop, 0, nullptr, "Unable to open report file", "", ""), abort();
}

// Opened only inside the configured directory, never through a link.
FILE *open_report(CMO *cmop, const std::string &name) {
  const char *dir = cmop->cmo_report_directory;
  if (!dir || !*dir)
    return nullptr;
  const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0)
    return nullptr;
  const int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  close(dfd);
  if (fd < 0)
    return nullptr;
  FILE *fp = fdopen(fd, "w");
  if (!fp)
    close(fd);
  return fp;
}

}  // namespace

void cm_init_holdback_status(CMO *, CMO__GROUP *groupp) {
  for (ACCOUNT_HOLDBACK *ahb : groupp->group_ahbp) {
    if (!ahb)
      continue;
    ahb->ahb_carryover_holdback = 0;
    for (int i = 0; i <= ahb->ahb_n_release_frac; i++) {
      if (ahb->ahb_v_release_amt)
        ahb->ahb_v_release_amt[i] = 0;
      if (ahb->ahb_v_loss_amt)
        ahb->ahb_v_loss_amt[i] = 0;
    }
  }
}

void cm_init_rolling_symvar_array(CMO *cmop, int anchor_bucketno, int cdu_active) {
  const int a = anchor_bucketno;
  SYMVAR *anchor = bucket(cmop, a);
  if (!anchor)
    return;
  const int last = a + anchor->symvar_array_index_max;
  if (last >= cmop->cmo_n_symvars)
    cm_fatalf(cmop, "Rolling array of #variable bucket %d lies outside the #variables", a);
  auto start_of = [&](int b) {
    const SYMVAR *sv = bucket(cmop, b);
    return !sv ? 0.0 : cdu_active ? sv->symvar_lastcdu_startval : sv->symvar_startval;
  };
  const int p = cm_deal_paydate_to_curper(cmop, cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_issue_cdu_date));
  const int k = cmop->cmo_startper + a - p - 1;
  double issue_val = 0;
  if (k >= a && k <= last) {
    issue_val = start_of(k);
    if (issue_val == kUnsetStart)
      issue_val = 0;
  }
  double v = 0;
  for (int b = last; b >= a; b--) {
    if (cmop->cmo_startper + a - b - 1 < p) {
      v = issue_val;
    } else if (start_of(b) != kUnsetStart) {
      v = start_of(b);
    }
    if (SYMVAR *dst = bucket(cmop, cm_translate_rolling_array(cmop, b, cmop->cmo_startper - 1)))
      dst->symvar_val = v;
  }
}

FILE *cm_create_report_file(CMO *cmop, const char *filetype_str) {
  const std::string part = report_name_part(cmop->cmo_dealname);
  if (part.empty() || !plain_type(filetype_str))
    cannot_open(cmop);
  FILE *fp = open_report(cmop, part + "." + filetype_str);
  if (!fp)
    cannot_open(cmop);
  const MB *mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  if (mbp && mbp->mb_vpreprates)
    fprintf(fp, "%-8.8s --- PSA = %.0f %%", cmop->cmo_dealname ? cmop->cmo_dealname : "", mbp->mb_vpreprates[1]);
  if (mbp && mbp->mb_vlossrates) {
    fprintf(fp, " ;   Default= %.1f %%", mbp->mb_vlossrates[1]);
    if (mbp->mb_losstype == 'Z')
      fprintf(fp, "  Start=%.0f  End=%.0f", mbp->mb_vlossrates[2], mbp->mb_vlossrates[3]);
    fprintf(fp, " ;   Severity= %.0f %%", mbp->mb_vseverity_rates ? mbp->mb_vseverity_rates[1] : 0.0);
  }
  fputc('\n', fp);
  int total = 0;
  for (ALLOC_BLOCK *abp = cmop->cmo_payrules ? cmop->cmo_payrules->cpa_ab_list : nullptr; abp; abp = abp->ab_next)
    for (PAY_RULE *prp = abp->ab_calc; prp; prp = prp->pr_next) {
      if (prp->pr_shiftint_pcttype != '>')
        continue;
      const int w = prp->pr_shiftint_calcprc - 1;
      const char *text = prp->pr_toptkn ? expr_get_origexpr(prp->pr_toptkn) : nullptr;
      fprintf(fp, " %*.*s", w, w, text ? text : "");
      total += prp->pr_shiftint_calcprc;
    }
  if (total > 0) {
    fputc('\n', fp);
    for (int i = 0; i < total; i++)
      fputc('-', fp);
    fputc('\n', fp);
  }
  return fp;
}

int cm_first_nonzero_loss_forecast_per(CMO *cmop) {
  const CFASSUM *cfa = assumptions_in_force(cmop);
  if (!cfa || !cfa->cfa_loss_vdefaults)
    return 0;
  const int n = cfa->cfa_loss_n_defaults;
  // No default rates: there is no cell to read.
  if (n <= 0)
    return 0;
  const int off = cmop->cmo_assum_vect_offset;
  const int nper = n - off;
  if (nper < 1)
    return cfa->cfa_loss_vdefaults[n] > 0 ? 1 : 0;
  for (int per = 1; per <= nper; per++) {
    const int i = per + off < 1 ? 1 : per + off;
    if (cfa->cfa_loss_vdefaults[i] > 0)
      return per;
  }
  return 0;
}
