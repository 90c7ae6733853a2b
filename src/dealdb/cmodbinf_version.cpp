// Library version check, the text version file of an update directory, the
// file-name case switch and the check's error hook.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deal/cmoerr.h"
#include "dealdb/cmodbinf.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "sys/portable.h"

extern "C" char *cmoy_version(void) {
  return (char *)OCMO_LIBRARY_VERSION;
}

extern "C" char *ocmo_version_chk(const char *ocmo_version_str) {
  if (!ocmo_version_str || strcmp(ocmo_version_str, OCMO_LIBRARY_VERSION) != 0) {
    char msg[256];
    snprintf(msg, sizeof msg,
             "Your version of ocmo.h (%.40s) doesn't match the version of the Orvel Tessaline library (%s)",
             ocmo_version_str ? ocmo_version_str : "", OCMO_LIBRARY_VERSION);
    cm_errdie(nullptr, 0, nullptr, msg, nullptr, nullptr);
  }
  return cmoy_version();
}

extern "C" void ocmo_use_case_sensitive_dir(void) {
  ocmo_use_case_sensitive_path = 1;
}

extern "C" void wcmo_open_debug_files(char *, char *) {}
extern "C" void wcmo_close_debug_files(void) {}

void cmodbinf_errdie(const char *message) {
  ocmo_errdie((char *)message);
}

// Default host hook; a program that defines its own replaces it.
extern "C" __attribute__((weak)) void ocmo_errdie(char *message) {
  printf("ERROR: ocmo_errdie error: msg=%s\n", message ? message : "");
  fflush(stdout);
  exit(1);
}

namespace {

// One line without its line end; false at the end of the file.
bool read_line(FILE *fp, std::string &line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    line.push_back((char)c);
  }
  while (!line.empty() && (line.back() == '\r'))
    line.pop_back();
  return any;
}

std::string first_word(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && isspace((unsigned char)line[i]))
    i++;
  size_t j = i;
  while (j < line.size() && !isspace((unsigned char)line[j]))
    j++;
  return line.substr(i, j - i);
}

std::string upper(std::string s) {
  for (char &c : s)
    c = (char)toupper((unsigned char)c);
  return s;
}

// The second line reads as: word, blanks, '-', word, date.
bool parse_release_line(const std::string &line, long *loc_date) {
  char w1[256], w2[256];
  long date;
  if (line.size() >= 200)
    return false;
  if (sscanf(line.c_str(), "%255s - %255s %ld", w1, w2, &date) != 3)
    return false;
  *loc_date = date;
  return true;
}

void bounded_append(char *buf, size_t size, const std::string &text) {
  const size_t len = strlen(buf);
  if (len + 1 >= size)
    return;
  snprintf(buf + len, size - len, "%s", text.c_str());
}

}  // namespace

void cm_pars_version_info_file(const char *filename, int from_where, int can_print, int *loc_mode, char *version_str,
                               FILE *fwp) {
  FILE *fp = locase_fopen(filename, "r");
  const char *lib = OCMO_LIBRARY_VERSION;
  std::string l1, l2, l3;
  if (from_where == 0) {
    if (!fp)
      return;
    if (!read_line(fp, l1)) {
      fclose(fp);
      return;
    }
    const bool has2 = read_line(fp, l2);
    const bool has3 = has2 && read_line(fp, l3);
    fclose(fp);
    const std::string latest_as_written = has2 ? first_word(l2) : first_word(l1);
    const std::string latest = upper(latest_as_written);
    const std::string oldest = upper(has3 ? first_word(l3) : latest_as_written);
    int finding = 0;  // 1 not latest, 2 unsupported
    if (orvelsys_version_cmp(lib, latest.c_str()) < 0)
      finding = 1;
    if (orvelsys_version_cmp(lib, oldest.c_str()) < 0)
      finding = 2;
    if (finding == 1) {
      if (can_print)
        printf("\n\n WARNING:  Latest version of ORVEL TESSALINE is not used: ");
      if (fwp)
        fprintf(fwp, "\n!\n! WARNING:  Latest version of ORVEL TESSALINE is not used: ");
    } else if (finding == 2) {
      if (can_print)
        printf("\n\n ERROR: You are using UNSUPPORTED (earlier than %s) version of ORVEL TESSALINE: ", oldest.c_str());
      if (fwp)
        fprintf(fwp, "\n!\n! ERROR: You are using UNSUPPORTED (earlier than %s) version of ORVEL TESSALINE: ",
                oldest.c_str());
    }
    if (finding) {
      printf("\n\n You Should Use: Version == %s ==  You Are Using: Version == %s ==\n", latest_as_written.c_str(),
             lib);
      if (fwp)
        fprintf(fwp, "\n! You Should Use: Version == %s ==  You Are Using: Version == %s ==", latest_as_written.c_str(),
                lib);
    }
    return;
  }

  // The status reading: a mode and a summary of at most OCMO_VERSION_SUMMARY_LEN bytes.
  if (!fp) {
    if (loc_mode)
      *loc_mode = 3;
    if (version_str)
      snprintf(version_str, OCMO_VERSION_SUMMARY_LEN, "%s\n",
               "WARNING: The ocmolib.inf file in provided CDU directory not found!!!");
    return;
  }
  if (!read_line(fp, l1) || !read_line(fp, l2)) {
    fclose(fp);
    return;
  }
  const bool has3 = read_line(fp, l3);
  fclose(fp);
  long date = 0;
  const char *stale = "WARNING: The ocmolib.inf file in provided CDU directory is stale!";
  int mode;
  std::string summary;
  if (!parse_release_line(l2, &date) || modiff_yyyymmdd(today_yyyymmdd(0), date) > 9) {
    mode = 3;
    summary = std::string(stale) + "\n";
  } else if (orvelsys_version_cmp(lib, upper(first_word(l2)).c_str()) >= 0) {
    mode = 0;
  } else if (has3 && !first_word(l3).empty() && orvelsys_version_cmp(lib, upper(first_word(l3)).c_str()) >= 0) {
    mode = 1;
  } else {
    mode = 2;
  }
  if (loc_mode)
    *loc_mode = mode;
  if (version_str) {
    snprintf(version_str, OCMO_VERSION_SUMMARY_LEN, "%s", summary.c_str());
    bounded_append(version_str, OCMO_VERSION_SUMMARY_LEN, l2 + "|" + l3);
  }
}
