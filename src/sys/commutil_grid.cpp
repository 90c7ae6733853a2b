// Cluster grids: refining a clustering of record pointers by one more key,
// cutting each sorted cluster at given values, by a width, or into a target
// number of sub-clusters.
#include <cstdlib>
#include <cstring>

#include "sys/commutil.h"

typedef struct CLUSTER_QWIKSORT_INFO {
  int cq_key_offset;
  int cq_key_type;
  const void *cq_par_para;
  double cq_par_val;
} CLUSTER_QWIKSORT_INFO;

static double cluster_key_val(const char *keyp, int key_type) {
  // Records give no alignment promise for the key, so it is copied out.
  switch (key_type) {
    case 3: {
      float f;
      memcpy(&f, keyp, sizeof f);
      return f;
    }
    case 4: {
      double d;
      memcpy(&d, keyp, sizeof d);
      return d;
    }
    case 5:
      return atof(keyp);
    default: {
      int32_t i;
      memcpy(&i, keyp, sizeof i);
      return i;
    }
  }
}

static double record_key(const void *record, int key_offset, int key_type) {
  return cluster_key_val((const char *)record + key_offset, key_type);
}

// The quicksort hands the pivot as the second element of every comparison of
// a partition, so its key is kept rather than converted again each time.
static int cluster_qwiksort_cmpfcn(void *controlp, const void *elt1, const void *elt2) {
  auto *info = (CLUSTER_QWIKSORT_INFO *)controlp;
  if (elt2 != info->cq_par_para) {
    info->cq_par_para = elt2;
    info->cq_par_val = record_key(elt2, info->cq_key_offset, info->cq_key_type);
  }
  const double v1 = record_key(elt1, info->cq_key_offset, info->cq_key_type);
  const double v2 = info->cq_par_val;
  return v1 > v2 ? 1 : v1 < v2 ? -1 : 0;
}

static void orvelsys_cluster_qwiksort(long n_para, void **parap, void **temp_parap, int key_offset, int key_type,
                                      char preserve_order, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  CLUSTER_QWIKSORT_INFO info = {key_offset, key_type, nullptr, 0};
  if (preserve_order)
    orvelsys_mergesort(parap, temp_parap, &info, cluster_qwiksort_cmpfcn, 0, n_para - 1, sysp, old_errdie_fcn);
  else
    orvelsys_qwiksort2(n_para, parap, temp_parap, &info, cluster_qwiksort_cmpfcn, sysp, old_errdie_fcn);
}

// Sub-cluster starts (relative to the cluster) of sorted keys cut by width d.
static long cluster_d_to_n(const double *keys, long n, double d, long *starts) {
  long n_sub = 0;
  double bound = 0;
  for (long i = 0; i < n; ++i) {
    if (i == 0 || keys[i] > bound) {
      if (starts)
        starts[n_sub] = i;
      ++n_sub;
      bound = keys[i] + d;
    }
  }
  return n_sub;
}

// The smallest width (within the margin) that cuts the sorted keys into at
// most n_target sub-clusters.
static double cluster_n_to_d(const double *keys, long n, long n_target, double margin) {
  if (margin == 0)
    margin = 0.01;
  double low = 0, high = keys[n - 1] - keys[0];
  while (high - low > margin) {
    const double mid = (low + high) / 2;
    // A margin finer than the spacing of doubles at this size, or an
    // infinite range, would never let the interval shrink below it.
    if (!(mid > low && mid < high))
      break;
    if (cluster_d_to_n(keys, n, mid, nullptr) > n_target)
      low = mid;
    else
      high = mid;
  }
  return high;
}

static long cluster_dvect_to_n(const double *keys, long n, const double *dvect, int n_cuts, long *starts) {
  long n_sub = 0, pos = 0;
  for (int c = 0; c < n_cuts && pos < n; ++c) {
    const double cut = dvect[c];
    if (cut == -999) {
      starts[n_sub++] = pos;
      pos = n;
      break;
    }
    if (cut < keys[pos])
      continue;
    starts[n_sub++] = pos;
    while (pos < n && keys[pos] <= cut)
      ++pos;
  }
  if (pos < n)
    starts[n_sub++] = pos;
  return n_sub;
}

// Scratch of one refinement; given back also when an error jumps out of a sort.
namespace {
struct GridScratch {
  ORVELSYS *sysp;
  int64_t n_slots;
  long *sub_starts = nullptr;
  long *new_g = nullptr;
  void **temp_parap = nullptr;
  double *keys = nullptr;

  template <class T>
  T *take(ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
    return (T *)orvelsys_sizemalloc_raw(n_slots * (int64_t)sizeof(T), sysp, old_errdie_fcn);
  }
  template <class T>
  void give(T *block) {
    if (block)
      orvelsys_free(block, n_slots * (int64_t)sizeof(T), sysp, nullptr);
  }
  ~GridScratch() {
    give(keys);
    give(temp_parap);
    give(new_g);
    give(sub_starts);
  }
};
}  // namespace

int orvelsys_cluster_new_dim(void **parap, long n_pools, long *g, long n_clusters, int new_key_offset, int new_key_type,
                             int *loc_n_new, double *loc_d_new, const double *dvect, double err_margin,
                             char preserve_order, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  int n_new = 0;
  double d_new = 0;
  long n_out = 0;
  if (n_pools > 0 && n_clusters > 0) {
    GridScratch s{sysp, (int64_t)n_pools + 1};
    s.sub_starts = s.take<long>(old_errdie_fcn);
    s.new_g = s.take<long>(old_errdie_fcn);
    s.temp_parap = s.take<void *>(old_errdie_fcn);
    // Each key is converted once per cluster, not once per pass of the width search.
    s.keys = s.take<double>(old_errdie_fcn);
    if (!s.sub_starts || !s.new_g || !s.temp_parap || !s.keys)
      return (int)n_clusters;  // reported through the context; the clustering stays as it was
    for (long ci = 0; ci < n_clusters; ++ci) {
      const long start = g[ci];
      const long n = (ci + 1 < n_clusters ? g[ci + 1] : n_pools) - start;
      if (n <= 1) {
        if (n == 1)
          s.new_g[n_out++] = start;
        continue;
      }
      n_new = loc_n_new ? *loc_n_new : 0;
      d_new = loc_d_new ? *loc_d_new : 0;
      void **slice = parap + start;
      orvelsys_cluster_qwiksort(n, slice, s.temp_parap, new_key_offset, new_key_type, preserve_order, sysp,
                                old_errdie_fcn);
      for (long i = 0; i < n; ++i)
        s.keys[i] = record_key(slice[i], new_key_offset, new_key_type);
      long n_sub;
      if (dvect) {
        n_sub = cluster_dvect_to_n(s.keys, n, dvect, n_new, s.sub_starts);
      } else {
        if (n_new > 0)
          d_new = cluster_n_to_d(s.keys, n, n_new, err_margin);
        n_sub = cluster_d_to_n(s.keys, n, d_new, s.sub_starts);
      }
      n_new = (int)n_sub;
      for (long k = 0; k < n_sub; ++k)
        s.new_g[n_out++] = start + s.sub_starts[k];
    }
    memcpy(g, s.new_g, (size_t)n_out * sizeof(long));
  }
  if (loc_n_new)
    *loc_n_new = n_new;
  if (loc_d_new)
    *loc_d_new = d_new;
  return (int)n_out;
}
