// The small NIfTI layer the volume loaders and savers stand on: reading and
// validating an image through nifti1_io, the gzip single-file output naming,
// safe whole-file writes, and the conversions between a file's raw buffer of
// any integer or floating type and scaled floats (or doubles) in the library's
// voxel order.
#pragma once

#include "nifti1_io.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The image a loader works on; the conversion routines below take it.
struct FSLIO {
  nifti_image* niftiptr = nullptr;
};

class DTINiftiIO {
 public:
  // Names longer than this are refused (the loaders hand names through a
  // buffer of 1024 bytes).
  static constexpr std::size_t kMaxNameLength = 1023;

  struct ImageDeleter {
    void operator()(nifti_image* nim) const { nifti_image_free(nim); }
  };
  using ImagePtr = std::unique_ptr<nifti_image, ImageDeleter>;

  // Largest image the readers accept: values (the product of all
  // dimensions) and bytes of data. Far beyond any volume of a head, far
  // below what a damaged header can claim.
  static constexpr std::uint64_t kMaxValues = (1ULL << 31) - 1;
  static constexpr std::uint64_t kMaxDataBytes = 1ULL << 34;

  // Why readImage gave no image.
  enum class ReadFailure {
    None,
    Missing,   // no file of that name (nor one nifticlib finds by its endings)
    Unusable,  // the file is there but is no complete image: unreadable header,
               // impossible sizes, data cut short or an offset past the end
  };

  // Reads header and data. The header's fields are checked first
  // (checkHeader), its sizes before anything is
  // allocated for the data: every dimension at least 1, their product and the
  // byte size within the limits above, and, for an uncompressed data file,
  // the data inside the file. Compressed data are read in pieces, so that
  // memory grows only with data that are really there. Values come out as
  // nifticlib's own reader gives them (host byte order; float values that are
  // not finite replaced by 0).
  //
  // Null when no whole image could be read; error then completes a sentence
  // that begins with the file's name ("is truncated or damaged: ...",
  // "cannot be used: ...", "does not exist"), and failure (when given) says
  // which kind of failure it was.
  static ImagePtr readImage(const char* filename, std::string& error, ReadFailure* failure = nullptr);

  // Where the data of a single-file NIfTI-1 image begin at the earliest: the
  // 348-byte header and the 4-byte extension marker come first.
  static constexpr int kSingleFileDataStart = 352;

  // The header fields a reader relies on, checked against each other (the
  // header in host byte order, as nifti_read_header gives it): a datatype
  // that nifticlib knows and a volume can hold (the ten integer and float
  // types of the conversions below), a bitpix of that type's size, finite
  // scale factors (the intercept only when the slope is used), and a
  // vox_offset that is a whole, non-negative number of bytes within int
  // range and, in a single file, not inside the header. False, with a
  // completion of the sentence "NIfTI file <name> " naming the field.
  // readImage applies it to every file before nifticlib converts the header.
  static bool checkHeader(const nifti_1_header& header, std::string& error);

  // The five sizes of the image (x, y, z, t, u), sizes of 0 counted as 1.
  static void imageSizes(const nifti_image* nim, int sizes[5]);

  // Number of values per voxel: the 5th dimension when the image has more
  // than 4, the 4th when it has exactly 4, else 1.
  static int componentCount(const nifti_image* nim);

  // Slope and intercept of a file: the file's own unless its slope is 0 (a
  // NaN slope counts as set).
  static void scaling(const nifti_image* nim, float& slope, float& intercept);

  // The name nifticlib's gzip single-file output gets: known NIfTI/ANALYZE
  // endings are removed and ".nii.gz" appended.
  static std::string gzipOutputName(const std::string& name);

  // Writes the header of nim (its nifti_type and names are set here) and the
  // given data bytes to filename. The data goes to a temporary file beside the
  // target which replaces it only when every write and the close succeeded.
  static bool writeImage(nifti_image* nim, const std::string& filename, const void* data,
                         std::size_t bytes, std::string& error);

  // A fresh header for a float32 image of the given dimensions (1 to 7).
  static ImagePtr makeFloatHeader(int ndim, const int dims[7]);
};

// Converts the sub-box (offsets xoff..uoff, sizes xs..us) of a raw image
// buffer (sizes nx..nu, NIfTI order: x fastest, component slowest) into scaled
// floats in the library's order (a voxel's ts*us components adjacent, then x,
// y, z). Range found in min/max. 0, or -1 for an unsupported type or a region
// outside the buffer.
int convertBufferToScaledFloatWithOffset(float* out, const void* in, int nx, int ny, int nz, int nt,
                                         int nu, float slope, float intercept, int xoff, int yoff,
                                         int zoff, int toff, int uoff, int xs, int ys, int zs,
                                         int ts, int us, int datatype, float* min, float* max);

// The inverse: library order (sizes nx..nu) back into NIfTI order inside a
// buffer of sizes xs..us at the offsets. Float32 only.
int reverseBufferToScaledFloatWithOffset(const float* in, float* out, int nx, int ny, int nz,
                                         int nt, int nu, float slope, float intercept, int xoff,
                                         int yoff, int zoff, int toff, int uoff, int xs, int ys,
                                         int zs, int ts, int us, int datatype, float* min,
                                         float* max);

// Scaled doubles of len raw values. 0, or -1 for an unsupported type.
int convertBufferToScaledDouble(double* out, const void* in, long len, float slope, float intercept,
                                int datatype);

// The whole scaled image as [nu][nt][nz][ny][nx] doubles (free with
// free_d5matrix), or null, with the reason in error when given, for a missing
// image, more than 5 dimensions, an unsupported type or a failed allocation.
double***** FslGetBufferAsScaledDouble_5D(FSLIO* fslio, std::string* error = nullptr);
// Null when the sizes are negative or the memory cannot be had.
double***** d5matrix(int uh, int th, int zh, int yh, int xh);
void free_d5matrix(double***** m);

// The scaled image truncated to 16-bit integers, [nt][nz][ny][nx] (free with
// free_s4matrix), or null as above (more than 4 dimensions).
std::int16_t**** FslGetBufferAsScaledShort(FSLIO* fslio, std::string* error = nullptr);
std::int16_t**** s4matrix(int th, int zh, int yh, int xh);
void free_s4matrix(std::int16_t**** m);
