// File-name case policy, directory texts, data-file names and alternate
// directories.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/portable.h"

namespace {

// Every test leaves the process-wide policy as it found it.
struct Policy {
  int saved;
  explicit Policy(int value) : saved(ocmo_use_case_sensitive_path) { ocmo_use_case_sensitive_path = value; }
  ~Policy() { ocmo_use_case_sensitive_path = saved; }
};

// Lower case throughout, so that policy 0 finds it again.
struct TempDir {
  std::string path;
  TempDir() {
    static int serial = 0;
    for (;;) {
      char name[64];
      snprintf(name, sizeof name, "/tmp/ocmo_paths_%ld_%d", (long)getpid(), ++serial);
      if (mkdir(name, 0700) == 0) {
        path = name;
        return;
      }
      if (errno != EEXIST)
        abort();
    }
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
};

void make_file(const std::string &fn, const std::string &content) {
  std::string dir = fn.substr(0, fn.rfind('/'));
  std::string cmd = "mkdir -p '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  FILE *fp = fopen(fn.c_str(), "wb");
  ASSERT_NE(fp, nullptr) << fn;
  fputs(content.c_str(), fp);
  fclose(fp);
}

std::string read_stream(FILE *fp) {
  std::string s;
  int c;
  while ((c = fgetc(fp)) != EOF)
    s += (char)c;
  fclose(fp);
  return s;
}

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char *dup(const char *s) {
  return orvelsys_cpymalloc(s, nullptr, nullptr);
}

// ---- case policy ----------------------------------------------------------

// Each variant of the same name holds its own name as content, so reading
// tells which one the policy chose.
const char *variants[] = {
    "DATA/DEALS/ABC.CDI",
    "data/deals/abc.cdi",
    "DATA/DEALS/abc.cdi",
    "CDU/PARTIAL/X.CDU",
    "CDU/partial/x.cdu",
    "cdu/partial/x.cdu",
    "CDU/PARTIAL/x.cdu",
    "AB",
    "ab",
};

struct PolicyCase {
  int policy;
  const char *asked;
  const char *opened;  // nullptr: no such file
};

const PolicyCase policy_cases[] = {
    {0, "DATA/DEALS/ABC.CDI", "data/deals/abc.cdi"}, {1, "DATA/DEALS/ABC.CDI", "DATA/DEALS/abc.cdi"},
    {2, "DATA/DEALS/ABC.CDI", "DATA/DEALS/ABC.CDI"}, {0, "Data/Deals/Abc.Cdi", "data/deals/abc.cdi"},
    {1, "CDU/PARTIAL/X.CDU", "CDU/partial/x.cdu"},   {0, "CDU/PARTIAL/X.CDU", "cdu/partial/x.cdu"},
    {1, "CDU/partial/X.CDU", "CDU/partial/x.cdu"},   {1, "DATA/DEALS/MISSING.CDI", nullptr},
};

TEST(CasePolicy, OpenAccessStatAndRemoveUseTheSameName) {
  TempDir dir;
  for (const char *v : variants)
    make_file(dir.path + "/" + v, v);
  for (const PolicyCase &c : policy_cases) {
    Policy p(c.policy);
    const std::string asked = dir.path + "/" + c.asked;
    const std::string before = asked;
    FILE *fp = locase_fopen(asked.c_str(), "rb");
    SCOPED_TRACE(std::string(c.asked) + " under policy " + std::to_string(c.policy));
    if (!c.opened) {
      EXPECT_EQ(fp, nullptr);
      EXPECT_NE(locase_access(asked.c_str(), F_OK), 0);
      continue;
    }
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), c.opened);
    EXPECT_EQ(asked, before) << "the caller's path is never changed";
    EXPECT_EQ(locase_access(asked.c_str(), R_OK), 0);
    fp = orvel_fopen(asked.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), c.opened);
    struct stat st;
    ASSERT_EQ(locase_stat(asked.c_str(), &st), 0);
    EXPECT_EQ((size_t)st.st_size, strlen(c.opened));
  }
  // Removing takes exactly the chosen variant away.
  for (const PolicyCase &c : policy_cases) {
    if (!c.opened)
      continue;
    Policy p(c.policy);
    const std::string asked = dir.path + "/" + c.asked;
    const std::string chosen = dir.path + "/" + c.opened;
    if (access(chosen.c_str(), F_OK) != 0)
      continue;  // an earlier case removed it already
    EXPECT_EQ(locase_remove(asked.c_str()), 0) << c.asked;
    EXPECT_NE(access(chosen.c_str(), F_OK), 0) << c.opened;
    EXPECT_EQ(locase_remove(asked.c_str()), -1);
  }
  EXPECT_EQ(access((dir.path + "/AB").c_str(), F_OK), 0) << "files of other cases stay";
}

TEST(CasePolicy, ANameWithoutDirectoryIsLowerCasedWhole) {
  TempDir dir;
  char cwd_buf[4096];
  ASSERT_NE(getcwd(cwd_buf, sizeof cwd_buf), nullptr);
  const std::string cwd = cwd_buf;
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  make_file(dir.path + "/ab", "ab");
  make_file(dir.path + "/AB", "AB");
  for (int policy : {0, 1}) {
    Policy p(policy);
    FILE *fp = locase_fopen("AB", "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_stream(fp), "ab") << policy;
  }
  Policy p(5);
  FILE *fp = locase_fopen("AB", "rb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_stream(fp), "AB");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(CasePolicy, OverlongPathsAreCutNotOverrun) {
  Policy p(0);
  std::string path = "/tmp/" + std::string(5000, 'Q');
  const std::string before = path;
  errno = 0;
  EXPECT_EQ(locase_fopen(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(locase_access(path.c_str(), F_OK), -1);
  struct stat st;
  EXPECT_EQ(locase_stat(path.c_str(), &st), -1);
  EXPECT_EQ(locase_remove(path.c_str()), -1);
  EXPECT_EQ(path, before);
}

TEST(CasePolicyDeathTest, OpenWithoutModeIsAnAssertion) {
  EXPECT_DEATH(locase_fopen("/tmp/x", nullptr), "mode != \\(\\(void \\*\\)0\\)");
}

TEST(CasePolicy, MissingDirectoriesAreCreatedButNotTheFile) {
  const struct {
    int policy;
    const char *name;
    std::vector<const char *> dirs;
    const char *not_made;
  } cases[] = {
      {0, "/NEW/SUB/FILE.CDU", {"/new", "/new/sub"}, "/new/sub/file.cdu"},
      {1, "/NEW/SUB/FILE.CDU", {"/NEW", "/NEW/SUB"}, "/NEW/SUB/FILE.CDU"},
      {1, "/A//B/", {"/A", "/A/", "/A//B"}, nullptr},
  };
  for (const auto &c : cases) {
    TempDir dir;
    Policy p(c.policy);
    orvelsys_try_mkdirs((dir.path + c.name).c_str(), nullptr, nullptr);
    for (const char *d : c.dirs)
      EXPECT_TRUE(is_dir(dir.path + d)) << d;
    if (c.not_made) {
      EXPECT_NE(access((dir.path + c.not_made).c_str(), F_OK), 0);
    }
    orvelsys_try_mkdirs((dir.path + c.name).c_str(), nullptr, nullptr);  // again: nothing to do, no harm
  }
  orvelsys_try_mkdirs("x", nullptr, nullptr);
  orvelsys_try_mkdirs("/x", nullptr, nullptr);  // nothing of two characters before a "/"
  EXPECT_NE(access("x", F_OK), 0);
}

// ---- directory texts ------------------------------------------------------

TEST(DirectoryTexts, FileNameCutToItsDirectory) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"/cdi/abc.cdi", "/cdi/"}, {"abc.cdi", ""}, {"c:abc.cdi", "c:"}, {"c:/x/y", "c:/x/"}, {"/", "/"}, {"", ""},
      {"a:b:c", "a:b:"},
  };
  for (const auto &c : cases) {
    std::string s = c.in;
    truncstr_fn2path(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
}

TEST(DirectoryTexts, PrefixSplitsAtItsFirstBlank) {
  const struct {
    const char *in;
    const char *first, *second;
    const char *after;  // the prefix after trailing white space went
  } cases[] = {
      {"/cdi /cdu", "/cdi", "/cdu", "/cdi /cdu"},
      {"/deals", "/deals", "/deals", "/deals"},
      {"/cdi    /cdu  \n", "/cdi", "/cdu", "/cdi    /cdu"},
      {"/deals \t ", "/deals", "/deals", "/deals"},
      {"/a /b /c", "/a", "/b /c", "/a /b /c"},
      {"", "", "", ""},
  };
  for (const auto &c : cases) {
    char *prefix = dup(c.in);
    char *first = (char *)1, *second = (char *)1;
    orvelsys_split_directories(prefix, &first, &second, nullptr, nullptr);
    EXPECT_STREQ(first, c.first) << c.in;
    EXPECT_STREQ(second, c.second) << c.in;
    EXPECT_STREQ(prefix, c.after) << c.in;
    EXPECT_NE(first, prefix);
    EXPECT_NE(second, first) << "each directory is its own copy";
    orvelsys_free(first, 0, nullptr, nullptr);
    orvelsys_free(second, 0, nullptr, nullptr);
    orvelsys_free(prefix, 0, nullptr, nullptr);
  }
  char *first = (char *)1, *second = (char *)1;
  orvelsys_split_directories(nullptr, &first, &second, nullptr, nullptr);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
}

TEST(DirectoryTexts, FixAddsOrRemovesTheTrailingSlash) {
  const struct {
    const char *in;
    int add;
    const char *out;
    bool new_copy;
  } cases[] = {
      {"/cdu", 1, "/cdu/", true}, {"/cdu/", 1, "/cdu/", false}, {"/cdu/", 0, "/cdu", false}, {"/cdu", 0, "/cdu", false},
      {"c:", 1, "c:", false},     {"", 1, "", false},           {"/", 0, "", false},         {"x", 1, "x/", true},
  };
  for (const auto &c : cases) {
    char *dir = dup(c.in);
    char *old = dir;
    orvelsys_fix_directory(&dir, c.add, nullptr, nullptr);
    EXPECT_STREQ(dir, c.out) << c.in << " " << c.add;
    EXPECT_EQ(dir != old, c.new_copy) << c.in;
    orvelsys_free(dir, 0, nullptr, nullptr);
  }
  char *none = nullptr;
  orvelsys_fix_directory(&none, 1, nullptr, nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(DirectoryTexts, SeparatorIsTheSlashOnly) {
  const struct {
    int c;
    int is;
  } seps[] = {{'/', 1}, {'\\', 0}, {':', 0}, {0, 0}};
  for (const auto &s : seps)
    EXPECT_EQ(orvelsys_is_directory_separator(s.c), s.is) << s.c;
  const char *text = "a/b/c";
  EXPECT_EQ(orvelsys_locate_directory_separator(text, 1), text + 1);
  EXPECT_EQ(orvelsys_locate_directory_separator(text, 0), text + 3);
  EXPECT_EQ(orvelsys_locate_directory_separator("abc", 1), nullptr);
  EXPECT_EQ(orvelsys_locate_directory_separator("abc", 0), nullptr);
  EXPECT_EQ(orvelsys_locate_directory_separator(nullptr, 0), nullptr);
}

// ---- data-file names ------------------------------------------------------

TEST(DataFileNames, BuiltFromPrefixSubdirectoryDealSuffixAndMonth) {
  const struct {
    int policy;
    const char *prefix;  // nullptr: none
    const char *subdir;
    int time_flag;
    int yymm;
    const char *name;
    const char *prefix_after;
  } cases[] = {
      {1, "/cdu/", nullptr, 0, 412, "/cdu/ABC.CDU", "/cdu/"},
      {1, "/cdu/", nullptr, 1, 412, "/cdu/0412/ABC.CDU", "/cdu/"},
      {1, "/cdu*", nullptr, 1, 412, "/cdu/ABC.CDU.0412", "/cdu/"},
      {1, "/cdu", nullptr, 0, 412, "/cdu/ABC.CDU", "/cdu/"},
      {1, "/cdu*", nullptr, 0, 412, "/cdu/ABC.CDU", "/cdu/"},
      {1, "/cdu/", nullptr, 1, 2312, "/cdu/2312/ABC.CDU", "/cdu/"},
      {1, "/cdu/", "HIST", 0, 412, "/cdu/hist/ABC.CDU", "/cdu/"},
      {0, "/cdu/", "HIST", 0, 412, "/cdu/HIST/ABC.CDU", "/cdu/"},
      {1, "/cdu/", "Hist", 1, 105, "/cdu/hist/0105/ABC.CDU", "/cdu/"},
      {1, "/cdu*", "HIST", 1, 105, "/cdu/hist/ABC.CDU.0105", "/cdu/"},
      {1, nullptr, nullptr, 0, 412, "ABC.CDU", nullptr},
      {1, "", nullptr, 0, 412, "ABC.CDU", ""},
      {1, nullptr, nullptr, 1, 412, "./0412/ABC.CDU", nullptr},
      {1, nullptr, "SUB", 0, 412, "sub/ABC.CDU", nullptr},
      {1, nullptr, "SUB", 1, 412, "sub/0412/ABC.CDU", nullptr},
      {1, "c:", nullptr, 0, 412, "c:ABC.CDU", "c:"},
      {1, "/", nullptr, 1, 412, "/0412/ABC.CDU", "/"},
  };
  for (const auto &c : cases) {
    Policy p(c.policy);
    char *prefix = c.prefix ? dup(c.prefix) : nullptr;
    char *name = orvelsys_make_filename(&prefix, "ABC", "CDU", c.subdir, c.time_flag, c.yymm, nullptr, nullptr);
    SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(none)") + " " + (c.subdir ? c.subdir : "-") + " " +
                 std::to_string(c.time_flag) + " policy " + std::to_string(c.policy));
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(prefix, c.prefix_after);
    orvelsys_free(name, 0, nullptr, nullptr);
    orvelsys_free(prefix, 0, nullptr, nullptr);
  }
}

// ---- alternate directories ------------------------------------------------

// A substitute used only for names ending in `ending`.
std::string ending_entry(const std::string &ending, const std::string &path) {
  return std::string(":\0", 2) + ending + std::string("\0", 1) + path + std::string("\0", 1);
}

struct Usable {
  std::vector<std::string> ok;
  std::vector<std::string> asked;
};

int usable_cb(void *userp, const char *fn, const char *mode, void *altfilep) {
  auto *u = static_cast<Usable *>(userp);
  u->asked.emplace_back(fn);
  EXPECT_STREQ(mode, "rb");
  EXPECT_EQ(altfilep, (void *)&u->ok);
  for (const std::string &s : u->ok)
    if (s == fn)
      return 0;
  return -1;
}

TEST(AltPaths, RegistrationFillsFiftySlotsAndDropsTheRest) {
  Policy p(0);
  std::vector<std::string> primes;
  for (int i = 0; i < 51; ++i)
    primes.push_back("/prime" + std::to_string(i) + "/");
  char *list[] = {dup("/s/"), nullptr};
  ORVELSYS_ALT_PATH *t = nullptr;
  for (int i = 0; i < 51; ++i) {
    ORVELSYS_ALT_PATH *got = orvelsys_alt_path_init2(t, primes[i].data(), list, 0, nullptr, nullptr);
    ASSERT_NE(got, nullptr);
    if (t) {
      EXPECT_EQ(got, t) << "the same table is filled";
    }
    t = got;
  }
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(t->altpath_prime_path_list[i], primes[i].data());
    EXPECT_EQ(primes[i], "/PRIME" + std::to_string(i) + "/") << "upper-cased in place";
    EXPECT_EQ(t->altpath_subst_path_lists[i], list);
  }
  EXPECT_EQ(t->altpath_prime_path_list[50], nullptr);
  EXPECT_EQ(primes[50], "/prime50/") << "a dropped registration touches nothing";
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  EXPECT_EQ(t, nullptr);
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  orvelsys_free(list[0], 0, nullptr, nullptr);

  Policy keep(1);
  char prime[] = "/Mixed/";
  t = orvelsys_alt_path_init2(nullptr, prime, list, 1, nullptr, nullptr);
  EXPECT_STREQ(prime, "/Mixed/") << "policy 1 keeps the prime path's case";
  EXPECT_EQ(t->altpath_always_use_altpath, 1);
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
}

TEST(AltPaths, OneCandidateReplacesTheFirstOccurrence) {
  Policy p(1);
  std::string restricted = ending_entry(".CDU", "/other/");
  std::vector<char> r(restricted.begin(), restricted.end());
  const std::string long_subst = "/" + std::string(300, 'L') + "/";
  char *list[] = {dup("/alt/"), r.data(), dup(long_subst.c_str()), nullptr};
  char prime[] = "/cdu/";
  const struct {
    int always;
    const char *fn;
    int i;
    const char *expect;  // nullptr: no candidate
  } cases[] = {
      {0, "/cdu/ABC.CDU", 0, "/alt/ABC.CDU"},
      {0, "/x/cdu/cdu/A", 0, "/x/alt/cdu/A"},
      {0, "/cdu/ABC.CDU", 1, "/other/ABC.CDU"},
      {0, "/cdu/ABC.CDI", 1, nullptr},
      {0, "CDU", 1, nullptr},
      {1, "/cdu/ABC.CDI", 1, "/other/ABC.CDI"},
      {0, "/cdu/ABC.CDU", 3, nullptr},
      {0, "/no/prime/here", 0, "/no/prime/here"},
      {0, "/cdu/ABC.CDU", 2, nullptr},  // filled in below
  };
  ORVELSYS_ALT_PATH *t = orvelsys_alt_path_init2(nullptr, prime, list, 0, nullptr, nullptr);
  for (const auto &c : cases) {
    t->altpath_always_use_altpath = c.always;
    char *got = orvelsys_alt_path_one(t, c.fn, prime, list, c.i, nullptr);
    std::string expect = c.expect ? c.expect : "";
    if (c.i == 2)
      expect = long_subst + "ABC.CDU";
    if (!c.expect && c.i != 2) {
      EXPECT_EQ(got, nullptr) << c.fn << " " << c.i;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.fn << " " << c.i;
    EXPECT_EQ(got, t->altpath_new_fn_buff);
    EXPECT_EQ(std::string(got), expect);
    EXPECT_GT(t->altpath_new_fn_buff_length, (int)expect.size());
  }
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  // Building from the table's own buffer, which has to grow under it.
  t = orvelsys_alt_path_init2(nullptr, prime, list, 0, nullptr, nullptr);
  char *got = orvelsys_alt_path_one(t, "/cdu/X", prime, list, 0, nullptr);
  ASSERT_NE(got, nullptr);
  const int small = t->altpath_new_fn_buff_length;
  char alt[] = "/alt/";
  got = orvelsys_alt_path_one(t, got, alt, list, 2, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_GT(t->altpath_new_fn_buff_length, small);
  EXPECT_EQ(std::string(got), long_subst + "X");
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  orvelsys_free(list[0], 0, nullptr, nullptr);
  orvelsys_free(list[2], 0, nullptr, nullptr);
}

TEST(AltPaths, ResolvingTakesTheNameOrTheFirstUsableSubstitute) {
  Policy p(0);
  char prime1[] = "/cdu/";
  char prime2[] = "/deals/";
  std::string restricted = ending_entry(".CDI", "/cdi_only/");
  std::vector<char> r(restricted.begin(), restricted.end());
  char *list1[] = {dup("/A1/"), dup("/A2/"), nullptr};
  char *list2[] = {r.data(), dup("/B1/"), nullptr};
  ORVELSYS_ALT_PATH *t = orvelsys_alt_path_init2(nullptr, prime1, list1, 0, nullptr, nullptr);
  orvelsys_alt_path_init2(t, prime2, list2, 0, nullptr, nullptr);
  const struct {
    const char *fn;
    std::vector<std::string> usable;
    const char *expect;
    std::vector<std::string> asked;
  } cases[] = {
      {"/CDU/ABC.CDU", {"/CDU/ABC.CDU"}, "/CDU/ABC.CDU", {"/CDU/ABC.CDU"}},
      {"/cdu/abc.cdu", {"/A2/ABC.CDU"}, "/A2/ABC.CDU", {"/cdu/abc.cdu", "/A1/ABC.CDU", "/A2/ABC.CDU"}},
      {"/CDU/ABC.CDU", {}, nullptr, {"/CDU/ABC.CDU", "/A1/ABC.CDU", "/A2/ABC.CDU"}},
      {"/DEALS/X.CDI", {"/cdi_only/X.CDI"}, "/cdi_only/X.CDI", {"/DEALS/X.CDI", "/cdi_only/X.CDI"}},
      {"/DEALS/X.CDU", {"/B1/X.CDU"}, "/B1/X.CDU", {"/DEALS/X.CDU", "/B1/X.CDU"}},
      {"/DEALS/CDU/X", {"/DEALS/A1/X"}, "/DEALS/A1/X", {"/DEALS/CDU/X", "/DEALS/A1/X"}},
      {"/OTHER/X", {}, nullptr, {"/OTHER/X"}},
  };
  for (const auto &c : cases) {
    Usable u;
    u.ok = c.usable;
    std::string fn = c.fn;
    char *got = orvelsys_alt_path_fcn_full(t, fn.data(), "rb", &u.ok, usable_cb, &u, nullptr, nullptr);
    if (c.expect) {
      ASSERT_NE(got, nullptr) << c.fn;
      EXPECT_STREQ(got, c.expect) << c.fn;
    } else {
      EXPECT_EQ(got, nullptr) << c.fn;
    }
    EXPECT_EQ(u.asked, c.asked) << c.fn;
  }
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  for (char **l : {list1, list2})
    for (int i = 0; l[i]; ++i)
      if (l[i] != r.data())
        orvelsys_free(l[i], 0, nullptr, nullptr);
}

TEST(AltPaths, WithoutCallbackCandidatesAreLookedForOnDisk) {
  TempDir dir;
  Policy p(0);
  make_file(dir.path + "/alt2/deal.cdu", "second");
  const std::string prime = dir.path + "/cdu/";
  std::vector<char> prime_buf(prime.begin(), prime.end());
  prime_buf.push_back(0);
  const std::string alt1 = dir.path + "/alt1/", alt2 = dir.path + "/alt2/";
  char *list[] = {dup(alt1.c_str()), dup(alt2.c_str()), nullptr};
  ORVELSYS_ALT_PATH *t = orvelsys_alt_path_init2(nullptr, prime_buf.data(), list, 0, nullptr, nullptr);
  // The prime path is upper-cased, and so is the name; the substitute keeps
  // the caller's case and the file part is lower-cased again on access.
  std::string fn = prime + "DEAL.CDU";
  char *got = orvelsys_alt_path_fcn_full(t, fn.data(), "rb", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(got, nullptr);
  FILE *fp = locase_fopen(got, "rb");
  ASSERT_NE(fp, nullptr) << got;
  EXPECT_EQ(read_stream(fp), "second");
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  orvelsys_free(list[0], 0, nullptr, nullptr);
  orvelsys_free(list[1], 0, nullptr, nullptr);
}

TEST(AltPaths, AlwaysUseModeWalksTheListOnRequest) {
  Policy p(0);
  char prime[] = "/cdu/";
  std::string restricted = ending_entry(".CDI", "/R/");
  std::vector<char> r(restricted.begin(), restricted.end());
  char *list[] = {dup("/S1/"), r.data(), dup("/S3/"), nullptr};
  ORVELSYS_ALT_PATH *t = orvelsys_alt_path_init2(nullptr, prime, list, 1, nullptr, nullptr);
  Usable u;
  std::string fn = "/cdu/deal.cdu";
  std::vector<std::string> walked;
  char *got = orvelsys_alt_path_fcn_full(t, fn.data(), "rb", &u.ok, usable_cb, &u, nullptr, nullptr);
  while (got && walked.size() < 10) {
    walked.emplace_back(got);
    got = orvelsys_alt_path_fcn_full(t, got, "rb", &u.ok, usable_cb, &u, nullptr, nullptr);
  }
  const std::vector<std::string> expect = {"/S1/DEAL.CDU", "/R/DEAL.CDU", "/S3/DEAL.CDU"};
  EXPECT_EQ(walked, expect) << "the name itself is never tried, and endings do not restrict";
  EXPECT_EQ(u.asked, expect) << "each candidate is told to the callback";
  EXPECT_EQ(orvelsys_alt_path_fcn_full(t, t->altpath_new_fn_buff, "rb", &u.ok, usable_cb, &u, nullptr, nullptr),
            nullptr)
      << "an exhausted list stays exhausted";
  EXPECT_STREQ(t->altpath_last_fn, "/CDU/DEAL.CDU");
  // A new name starts the walk afresh.
  std::string other = "/cdu/other.cdu";
  got = orvelsys_alt_path_fcn_full(t, other.data(), "rb", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, "/S1/OTHER.CDU");
  EXPECT_STREQ(t->altpath_last_fn, "/CDU/OTHER.CDU");
  // A name without a registered prime path gives nothing in this mode.
  std::string stray = "/elsewhere/x.cdu";
  EXPECT_EQ(orvelsys_alt_path_fcn_full(t, stray.data(), "rb", nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  Orvelsys_alt_path_free(&t, nullptr, nullptr);
  orvelsys_free(list[0], 0, nullptr, nullptr);
  orvelsys_free(list[2], 0, nullptr, nullptr);
}

// ---- console entries ------------------------------------------------------

TEST(Console, KeyReadsComeFromStandardInput) {
  TempDir dir;
  const std::string fn = dir.path + "/keys";
  make_file(fn, "yn");
  FILE *saved = stdin;
  FILE *in = fopen(fn.c_str(), "r");
  ASSERT_NE(in, nullptr);
  stdin = in;
  EXPECT_EQ(generic_getch(), 'y');
  EXPECT_EQ(generic_getch(), 'n');
  EXPECT_EQ(generic_getch(), EOF);
  stdin = saved;
  fclose(in);
  char buf[8] = "keep";
  EXPECT_EQ(generic_gets(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "keep");
  int files = 7;
  char **v = (char **)1;
  EXPECT_EQ(orvelsys_list_files("/tmp", "*", &files, &v, 0, nullptr, nullptr), 0);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(v, nullptr);
}

}  // namespace
