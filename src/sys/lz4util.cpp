// LZ4 reading of file objects: detection of a frame (at the start or behind
// one plain first line) and delivery of the uncompressed content.
#define LZ4F_STATIC_LINKING_ONLY  // for the error code enum only
#include <lz4frame.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sys/portable.h"

static_assert(ORVEL_LZ4_BLOCK_SIZE == 65536);

static constexpr uint32_t LZ4_FRAME_MAGIC = 0x184D2204;
static constexpr int FIRST_LINE_BUFF_SIZE = 16384;

static void raise_lz4_error(size_t code, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  std::string msg = "Error decompressing LZ4 file - ";
  msg += LZ4F_getErrorName(code);
  orvelsys_errdie(msg.c_str(), sysp, old_errdie_fcn);
}

int lz4_test_header(ORVELFILE *orvelfilep, unsigned char *buff4) {
  const int64_t pos = orvelfile__ftell(orvelfilep);
  const size_t n = orvelfile__fread(buff4, 1, 4, orvelfilep);
  orvelfile__fseek(orvelfilep, pos, SEEK_SET);
  if (n != 4)
    return 0;
  const uint32_t magic =
      (uint32_t)buff4[0] | (uint32_t)buff4[1] << 8 | (uint32_t)buff4[2] << 16 | (uint32_t)buff4[3] << 24;
  return magic == LZ4_FRAME_MAGIC;
}

int lz4_is_compressed_file(ORVELFILE *orvelfilep, int64_t *loc_start_fpos) {
  const int64_t saved = orvelfile__ftell(orvelfilep);
  orvelfile__fseek(orvelfilep, 0, SEEK_SET);
  if (loc_start_fpos)
    *loc_start_fpos = 0;
  unsigned char head[4] = {0, 0, 0, 0};
  int compressed = lz4_test_header(orvelfilep, head);
  if (!compressed && head[0] == '$' && loc_start_fpos) {
    orvelfile__fseek(orvelfilep, 0, SEEK_SET);
    char line[FIRST_LINE_BUFF_SIZE];
    if (orvelfile__fgets(line, sizeof line, orvelfilep)) {
      const int64_t start = orvelfile__ftell(orvelfilep);
      unsigned char magic[4];
      if (lz4_test_header(orvelfilep, magic)) {
        compressed = 1;
        *loc_start_fpos = start;
      }
    }
  }
  orvelfile__fseek(orvelfilep, saved, SEEK_SET);
  return compressed;
}

int orvelsys_lz4_init(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE **loc_statep, ORVELSYS *sysp,
                      ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  (void)old_errdie_fcn;
  *loc_statep = nullptr;
  int64_t start = 0;
  if (!lz4_is_compressed_file(orvelfilep, &start))
    return 0;
  auto *statep =
      static_cast<COMPRESSION_READ_STATE *>(orvelsys_sizemalloc_exact(sizeof(COMPRESSION_READ_STATE), sysp, nullptr));
  if (!statep)
    return 1;
  statep->cslz4_compress_start_fpos = start;
  LZ4F_dctx *dctx = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, 100))) {
    orvelsys_free(statep, sizeof(COMPRESSION_READ_STATE), sysp, nullptr);
    return 1;
  }
  statep->cslz4_decompressed_context = dctx;
  *loc_statep = statep;
  return 1;
}

void orvelsys_lz4_free(COMPRESSION_READ_STATE **loc_statep, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_statep || !*loc_statep)
    return;
  COMPRESSION_READ_STATE *statep = *loc_statep;
  if (statep->cslz4_decompressed_context)
    LZ4F_freeDecompressionContext(statep->cslz4_decompressed_context);
  orvelsys_free(statep, sizeof(COMPRESSION_READ_STATE), sysp, old_errdie_fcn);
  *loc_statep = nullptr;
}

// One decompression step; *progress tells whether it read or consumed any
// input, so that a source which stops giving bytes short of its end cannot
// keep the caller looping.
static uint64_t try_decompress(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep, bool *progress, ORVELSYS *sysp,
                               ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  *progress = false;
  if (statep->cslz4_compressed_pos >= statep->cslz4_compressed_size) {
    const size_t n = orvelfile__fread(statep->cslz4_compressed_buff, 1, ORVEL_LZ4_BLOCK_SIZE, orvelfilep);
    if (n == 0)
      return 0;
    statep->cslz4_compressed_pos = 0;
    statep->cslz4_compressed_size = n;
  }
  *progress = true;
  size_t dst_size = ORVEL_LZ4_BLOCK_SIZE;
  size_t src_size = (size_t)(statep->cslz4_compressed_size - statep->cslz4_compressed_pos);
  const size_t rc = LZ4F_decompress(statep->cslz4_decompressed_context, statep->cslz4_decompressed_buff, &dst_size,
                                    statep->cslz4_compressed_buff + statep->cslz4_compressed_pos, &src_size, nullptr);
  if (LZ4F_isError(rc)) {
    // Nothing after a damaged spot can be trusted: the rest of the file is
    // given up before the error is raised, so a caller whose error routine
    // returns sees the content end here instead of the same error forever.
    statep->cslz4_compressed_pos = statep->cslz4_compressed_size;
    statep->cslz4_decompressed_pos = 0;
    statep->cslz4_decompressed_size = 0;
    statep->cslz4_frame_incomplete = 0;
    orvelfile__fseek(orvelfilep, 0, SEEK_END);
    raise_lz4_error(rc, sysp, old_errdie_fcn);
    return 0;
  }
  statep->cslz4_compressed_pos += src_size;
  statep->cslz4_decompressed_pos = 0;
  statep->cslz4_decompressed_size = dst_size;
  statep->cslz4_frame_incomplete = rc != 0;
  return dst_size;
}

uint64_t lz4_try_to_decompress_buffer(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep, ORVELSYS *sysp,
                                      ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  bool progress;
  return try_decompress(orvelfilep, statep, &progress, sysp, old_errdie_fcn);
}

uint64_t lz4_decompress_buffer(ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep, ORVELSYS *sysp,
                               ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  uint64_t n;
  bool progress;
  // The file may already report its end while input read before it is still
  // waiting in the compressed buffer (a second frame behind a first one).
  do {
    n = try_decompress(orvelfilep, statep, &progress, sysp, old_errdie_fcn);
  } while (n == 0 && progress &&
           (!orvelfile__feof(orvelfilep) || statep->cslz4_compressed_pos < statep->cslz4_compressed_size));
  if (n == 0 && statep->cslz4_compressed_pos >= statep->cslz4_compressed_size && statep->cslz4_frame_incomplete) {
    // The input ended inside a frame: a cut file must not pass for a whole one.
    statep->cslz4_frame_incomplete = 0;
    raise_lz4_error((size_t) - (ptrdiff_t)LZ4F_ERROR_frameSize_wrong, sysp, old_errdie_fcn);
  }
  return n;
}

int orvelsys_lz4_fread(void *buff, size_t size, size_t count, ORVELFILE *orvelfilep, COMPRESSION_READ_STATE *statep,
                       ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!statep)
    return 0;
  char *out = static_cast<char *>(buff);
  uint64_t wanted = (uint64_t)size * count;
  uint64_t delivered = 0;

  if (statep->cslz4_compress_start_fpos > 0 && !statep->cslz4_compress_start_fpos_passed) {
    int64_t pos = orvelfile__ftell(orvelfilep);
    if (pos < statep->cslz4_compress_start_fpos) {
      if (pos == 0) {
        char dollar;  // the marker of the plain first line is never delivered
        orvelfile__fread(&dollar, 1, 1, orvelfilep);
        pos = 1;
      }
      const uint64_t n = std::min<uint64_t>(wanted, (uint64_t)(statep->cslz4_compress_start_fpos - pos));
      const size_t got = orvelfile__fread(out, 1, (size_t)n, orvelfilep);
      delivered += got;
      wanted -= got;
    }
    if (wanted > 0)
      statep->cslz4_compress_start_fpos_passed = 1;
  }

  if (wanted > 0 && statep->cslz4_decompressed_pos < statep->cslz4_decompressed_size) {
    const uint64_t n = std::min(wanted, statep->cslz4_decompressed_size - statep->cslz4_decompressed_pos);
    memcpy(out + delivered, statep->cslz4_decompressed_buff + statep->cslz4_decompressed_pos, n);
    statep->cslz4_decompressed_pos += n;
    delivered += n;
    wanted -= n;
  }

  while (wanted > 0) {
    const uint64_t block = lz4_decompress_buffer(orvelfilep, statep, sysp, old_errdie_fcn);
    if (block == 0)
      break;
    const uint64_t n = std::min(wanted, block);
    memcpy(out + delivered, statep->cslz4_decompressed_buff, n);
    statep->cslz4_decompressed_pos += n;
    delivered += n;
    wanted -= n;
  }
  return (int)delivered;
}
