// File objects: one reader over an open stream or over a memory window that
// the host refills on demand, plus small stream helpers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sys/portable.h"

static uint64_t byte_count(size_t size, size_t count) {
  size_t total;
  // A product that wraps would ask for fewer bytes than the caller meant.
  if (__builtin_mul_overflow(size, count, &total))
    return UINT64_MAX;
  return total;
}

static bool in_window(const ORVELFILE *f) {
  return f->orvelfile_membuff_curpos >= f->orvelfile_membuff_startpos &&
         f->orvelfile_membuff_curpos - f->orvelfile_membuff_startpos < f->orvelfile_membuff_size;
}

static uint64_t bytes_left(const ORVELFILE *f) {
  return f->orvelfile_membuff_curpos < f->orvelfile_membuff_lastpos
             ? f->orvelfile_membuff_lastpos - f->orvelfile_membuff_curpos
             : 0;
}

size_t orvelfile__fread(void *buff, size_t size, size_t count, ORVELFILE *orvelfilep) {
  if (!orvelfilep->orvelfile_membuff)
    return fread(buff, size, count, orvelfilep->orvelfile_fp);
  const uint64_t total = byte_count(size, count);
  if (total == 0)
    return 0;
  uint64_t wanted = std::min(total, bytes_left(orvelfilep));
  uint64_t copied = 0;
  bool asked = false;
  for (;;) {
    if (wanted > 0 && in_window(orvelfilep)) {
      const uint64_t offset = orvelfilep->orvelfile_membuff_curpos - orvelfilep->orvelfile_membuff_startpos;
      const uint64_t n = std::min(wanted, orvelfilep->orvelfile_membuff_size - offset);
      memcpy(static_cast<char *>(buff) + copied, orvelfilep->orvelfile_membuff + offset, n);
      copied += n;
      orvelfilep->orvelfile_membuff_curpos += n;
      wanted -= n;
    }
    // The host gets one chance per read to move the window; a window that
    // still falls short gives a short count.
    if (wanted > 0 && orvelfilep->orvelfile_altread_fcn && !asked) {
      asked = true;
      orvelfilep->orvelfile_altread_fcn(orvelfilep, orvelfilep->orvelfile_membuff_curpos, wanted);
      continue;
    }
    break;
  }
  return (size_t)(copied / size);
}

char *orvelfile__fgets(char *buff, int size, ORVELFILE *orvelfilep) {
  if (!orvelfilep->orvelfile_membuff)
    return fgets_unlocked(buff, size, orvelfilep->orvelfile_fp);  // one reader per object: no stream lock needed
  if (size < 1)
    return nullptr;
  if (size < 2) {
    buff[0] = 0;
    return nullptr;
  }
  const uint64_t limit = std::min<uint64_t>((uint64_t)size - 1, bytes_left(orvelfilep));
  if (limit == 0) {
    buff[0] = 0;
    return nullptr;
  }
  // A line that ends inside the window, or a window that holds every byte
  // the read could take, is cut straight out of the window: the line and
  // the position are those of the full read, without copying bytes that
  // would be handed back or refilling a window that already has the line.
  if (in_window(orvelfilep)) {
    const uint64_t offset = orvelfilep->orvelfile_membuff_curpos - orvelfilep->orvelfile_membuff_startpos;
    const uint64_t avail = std::min(limit, orvelfilep->orvelfile_membuff_size - offset);
    const char *src = orvelfilep->orvelfile_membuff + offset;
    const void *nl = memchr(src, '\n', avail);
    if (nl || avail == limit) {
      const uint64_t n = nl ? (uint64_t)(static_cast<const char *>(nl) - src) + 1 : limit;
      memcpy(buff, src, n);
      buff[n] = 0;
      orvelfilep->orvelfile_membuff_curpos += n;
      return buff;
    }
  }
  const size_t nread = orvelfile__fread(buff, 1, (size_t)size - 1, orvelfilep);
  buff[nread] = 0;
  if (nread == 0)
    return nullptr;
  if (nread > 1) {
    if (const void *nl = memchr(buff, '\n', nread - 1)) {
      const size_t keep = (size_t)(static_cast<const char *>(nl) - buff) + 1;
      buff[keep] = 0;
      orvelfilep->orvelfile_membuff_curpos -= nread - keep;
    }
  }
  return buff;
}

int orvelfile__fseek(ORVELFILE *orvelfilep, int64_t offset, int origin) {
  if (!orvelfilep->orvelfile_membuff)
    return fseeko(orvelfilep->orvelfile_fp, (off_t)offset, origin);
  uint64_t pos = orvelfilep->orvelfile_membuff_curpos;
  switch (origin) {
    case SEEK_SET:
      pos = (uint64_t)offset;
      break;
    case SEEK_CUR:
      pos += (uint64_t)offset;
      break;
    case SEEK_END:
      pos = orvelfilep->orvelfile_membuff_lastpos + (uint64_t)offset;
      break;
    default:
      break;
  }
  if (pos > orvelfilep->orvelfile_membuff_lastpos)
    pos = orvelfilep->orvelfile_membuff_lastpos;
  orvelfilep->orvelfile_membuff_curpos = pos;
  return 0;
}

int64_t orvelfile__ftell(ORVELFILE *orvelfilep) {
  if (!orvelfilep->orvelfile_membuff)
    return (int64_t)ftello(orvelfilep->orvelfile_fp);
  return (int64_t)orvelfilep->orvelfile_membuff_curpos;
}

int orvelfile__feof(ORVELFILE *orvelfilep) {
  if (!orvelfilep->orvelfile_membuff)
    return feof(orvelfilep->orvelfile_fp);
  return orvelfilep->orvelfile_membuff_curpos >= orvelfilep->orvelfile_membuff_lastpos;
}

void orvelfile__free_lz4_internals(ORVELFILE *orvelfilep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!orvelfilep)
    return;
  orvelsys_lz4_free(&orvelfilep->orvelfile_compress_statep, sysp, old_errdie_fcn);
  orvelfilep->orvelfile_compress_flag = 0;
}

void orvelfile__free(ORVELFILE **loc_orvelfilep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_orvelfilep || !*loc_orvelfilep)
    return;
  ORVELFILE *f = *loc_orvelfilep;
  chkfclose(&f->orvelfile_fp);
  orvelsys_free(f->orvelfile_fn, 0, sysp, old_errdie_fcn);
  f->orvelfile_fn = nullptr;
  orvelsys_free(f->orvelfile_membuff, 0, sysp, old_errdie_fcn);
  f->orvelfile_membuff = nullptr;
  orvelsys_free(f->orvelfile_altfilep, 0, sysp, old_errdie_fcn);
  f->orvelfile_altfilep = nullptr;
  // A state without the flag would otherwise be lost.
  if (f->orvelfile_compress_flag == 1 || f->orvelfile_compress_statep)
    orvelfile__free_lz4_internals(f, sysp, old_errdie_fcn);
  orvelsys_free(f, 0, sysp, old_errdie_fcn);
  *loc_orvelfilep = nullptr;
}

FILE *orvelsys_chkfopen(const char *fn, const char *mode, const char *addl_msg, ORVELSYS *sysp,
                        ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  FILE *fp = locase_fopen(fn, mode);
  if (fp)
    return fp;
  static const char format[] = "Unable to open file %s for %s";
  const char *name = fn ? fn : "";
  const char *what = addl_msg ? addl_msg : "";
  std::vector<char> msg(sizeof format + strlen(name) + strlen(what));
  snprintf(msg.data(), msg.size(), format, name, what);
  orvelsys_errdie(msg.data(), sysp, old_errdie_fcn);
  return nullptr;
}

void chkfclose(FILE **loc_fp) {
  if (loc_fp && *loc_fp) {
    fclose(*loc_fp);
    *loc_fp = nullptr;
  }
}

int64_t file_length(FILE *fp) {
  if (fseeko(fp, 0, SEEK_END) != 0)
    return -1;
  const int64_t len = (int64_t)ftello(fp);
  fseeko(fp, 0, SEEK_SET);
  return len;
}

int64_t orvelsys_decode_membuff_size(char *membuff, char **loc_content) {
  if (!membuff) {
    if (loc_content)
      *loc_content = nullptr;
    return 0;
  }
  int64_t size = 0;
  const char *p = membuff;
  while (isdigit((unsigned char)*p))
    size = size * 10 + (*p++ - '0');
  p += strlen(p);
  if (loc_content)
    *loc_content = membuff + (p - membuff) + 1;
  return size;
}
