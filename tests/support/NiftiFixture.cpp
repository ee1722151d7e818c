/*
 * Turns a NiftiFixture into a file by filling a nifti_image in memory and letting nifticlib write
 * it. writeNifti checks the dimensions and value count, converts the values to the file's data
 * type, sets scaling and both transforms, then picks the layout from the path and writes. The
 * values follow the order that index() defines.
 */
#include "NiftiFixture.h"

#include "nifti1_io.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::test {

// Sizes below 1 count as 1, so the product never becomes 0.
std::size_t NiftiFixture::count() const {
  std::size_t n = 1;
  for (int d : dims) n *= static_cast<std::size_t>(d < 1 ? 1 : d);
  return n;
}

// With dims 4, 3, 2 the value (1, 2, 1) is at 1 + 4 * (2 + 3 * 1) = 21.
std::size_t NiftiFixture::index(int x, int y, int z, int t, int u) const {
  const std::size_t nx = dim(0), ny = dim(1), nz = dim(2), nt = dim(3);
  return x + nx * (y + ny * (z + nz * (t + nt * static_cast<std::size_t>(u))));
}

namespace {

// Converts by plain cast: 2.7 becomes 2 in an integer type, and each value must fit T. A non-empty
// values needs at least n entries, which writeNifti has checked.
template <class T>
void store(void* data, std::size_t n, const std::vector<double>& values) {
  T* out = static_cast<T*>(data);
  for (std::size_t i = 0; i < n; ++i) out[i] = values.empty() ? T(0) : static_cast<T>(values[i]);
}

bool endsWith(const std::string& s, const char* e) {
  const std::size_t n = std::strlen(e);
  return s.size() >= n && s.compare(s.size() - n, n, e) == 0;
}

struct Freer {
  void operator()(nifti_image* nim) const { nifti_image_free(nim); }
};

}  // namespace

std::string writeNifti(const std::string& path, const NiftiFixture& f) {
  if (f.dims.empty() || f.dims.size() > 5) return "1 to 5 dimensions";
  if (!f.values.empty() && f.values.size() != f.count()) return "value count does not match dims";
  // The first entry is the number of dimensions and unused sizes stay 1: dims 4, 3, 2 give {3, 4,
  // 3, 2, 1, 1, 1, 1}.
  int dims[8] = {static_cast<int>(f.dims.size()), 1, 1, 1, 1, 1, 1, 1};
  for (std::size_t i = 0; i < f.dims.size(); ++i) dims[i + 1] = f.dims[i];
  std::unique_ptr<nifti_image, Freer> nim(nifti_make_new_nim(dims, f.datatype, 1));
  if (!nim || !nim->data) return "nifti_make_new_nim failed";
  const std::size_t n = f.count();
  switch (f.datatype) {
    case NIFTI_TYPE_UINT8: store<std::uint8_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_INT16: store<std::int16_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_INT32: store<std::int32_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_FLOAT32: store<float>(nim->data, n, f.values); break;
    case NIFTI_TYPE_FLOAT64: store<double>(nim->data, n, f.values); break;
    case NIFTI_TYPE_INT8: store<std::int8_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_UINT16: store<std::uint16_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_UINT32: store<std::uint32_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_INT64: store<std::int64_t>(nim->data, n, f.values); break;
    case NIFTI_TYPE_UINT64: store<std::uint64_t>(nim->data, n, f.values); break;
    default: break;  // other types are written as zero bytes (for refusal tests)
  }
  // Scaling goes into the header only and the stored values stay as given: a value of 10 with
  // slope 2 and intercept 1 reads as 21 once scaled.
  nim->scl_slope = f.slope;
  nim->scl_inter = f.intercept;
  // nifti_image holds the spacing twice, so both places are set to agree.
  nim->dx = nim->pixdim[1] = f.voxel[0];
  nim->dy = nim->pixdim[2] = f.voxel[1];
  nim->dz = nim->pixdim[3] = f.voxel[2];
  nim->xyz_units = NIFTI_UNITS_MM;
  nim->qform_code = f.qformCode;
  nim->sform_code = f.sformCode;
  nim->quatern_b = f.quatern[0];
  nim->quatern_c = f.quatern[1];
  nim->quatern_d = f.quatern[2];
  nim->qoffset_x = f.qoffset[0];
  nim->qoffset_y = f.qoffset[1];
  nim->qoffset_z = f.qoffset[2];
  nim->qfac = f.qfac;
  nim->qto_xyz = nifti_quatern_to_mat44(f.quatern[0], f.quatern[1], f.quatern[2], f.qoffset[0],
                                        f.qoffset[1], f.qoffset[2], f.voxel[0], f.voxel[1],
                                        f.voxel[2], f.qfac);
  nim->qto_ijk = nifti_mat44_inverse(nim->qto_xyz);
  // The fourth row is fixed at 0, 0, 0, 1, which keeps the matrix affine.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) nim->sto_xyz.m[r][c] = r < 3 ? f.srow[r][c] : (c == 3 ? 1.0f : 0.0f);
  nim->sto_ijk = nifti_mat44_inverse(nim->sto_xyz);

  const bool pair = endsWith(path, ".hdr") || endsWith(path, ".hdr.gz") || endsWith(path, ".img") ||
                    endsWith(path, ".img.gz");
  // Must be set before nifti_set_filenames, which derives the header and image names from the
  // type.
  nim->nifti_type = pair ? NIFTI_FTYPE_NIFTI1_2 : NIFTI_FTYPE_NIFTI1_1;
  if (nifti_set_filenames(nim.get(), path.c_str(), 0, 1) != 0) return "bad file name " + path;
  ::unlink(nim->fname);
  // The writer returns no status, so success is judged by the file named in fname. Any older copy
  // was removed just above; otherwise it would pass for a new one.
  nifti_image_write(nim.get());
  struct stat st;
  if (::stat(nim->fname, &st) != 0 || st.st_size <= 0) return "nifticlib did not write " + path;
  return {};
}

}  // namespace kelvane::test
