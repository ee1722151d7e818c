// The small NIfTI layer the volume loaders and savers stand on: reading and
// validating an image through nifti1_io, the gzip single-file output naming,
// safe whole-file writes, and the conversions between a file's raw buffer of
// any integer or floating type and scaled floats (or doubles) in the library's
// voxel order.
#pragma once

#include "InputFile.h"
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

  // What a read found: the state of the name as given (kelvane::InputFile:
  // whether it could be opened, else the system's reason; a name nifticlib
  // completes with an ending counts as missing here), and the first value
  // that is not a finite number (its index in the file's order, -1 for
  // none). Such values come out as 0; whether that is acceptable is the
  // reader's role to decide (see nonFiniteText).
  struct ValueNotes {
    long long firstNonFinite = -1;
    kelvane::InputFile::State file = kelvane::InputFile::State::Readable;
    std::string fileReason;
  };

  // Reads header and data. The raw header's fields are checked first
  // (checkHeader; a single .nii file must carry the "n+1" magic, and its
  // extensions must end at or before its data), its sizes before anything is
  // allocated for the data: every dimension at least 1, their product and the
  // byte size within the limits above, and, for an uncompressed data file,
  // the data inside the file. Compressed data are read in pieces, so that
  // memory grows only with data that are really there, and to the end of the
  // stream, so that its check sum and length are verified. Values come out
  // as nifticlib's own reader gives them (host byte order; float values that
  // are not finite replaced by 0, the first one noted in notes); every value
  // must stay a finite float once scaled.
  //
  // Null when no whole image could be read; error then completes a sentence
  // that begins with the file's name ("is truncated or damaged: ...",
  // "cannot be used: ...", "does not exist"), and failure (when given) says
  // which kind of failure it was.
  static ImagePtr readImage(const char* filename, std::string& error, ReadFailure* failure = nullptr,
                            ValueNotes* notes = nullptr);

  // The completion of "NIfTI file <name> " refusing an image whose value of
  // the given index (file order) is not a finite number: it names the voxel.
  static std::string nonFiniteText(const nifti_image* nim, long long index);

  // Bounds of a spatial voxel size (pixdim[1..3]), in the file's units.
  static constexpr double kMinVoxelSize = 1e-6;
  static constexpr double kMaxVoxelSize = 1e6;
  // Bounds of a used scale factor: |scl_slope| within [1e-30, 1e30],
  // |scl_inter| at most 1e30.
  static constexpr double kMinSlope = 1e-30;
  static constexpr double kMaxScale = 1e30;

  // Where the data of a single-file NIfTI-1 image begin at the earliest: the
  // 348-byte header and the 4-byte extension marker come first.
  static constexpr int kSingleFileDataStart = 352;

  // The header fields a reader relies on, checked against each other (the
  // header in host byte order, as nifti_read_header gives it): a datatype
  // that nifticlib knows and a volume can hold (the ten integer and float
  // types of the conversions below), a bitpix of that type's size, finite
  // scale factors (the intercept only when the slope is used) within the
  // bounds above that keep every value of an integer type a finite float, a
  // vox_offset that is a whole, non-negative number of bytes within int
  // range and, in a single file, not inside the header; 1 to 7 dimensions,
  // each used one at least 1; finite spatial voxel sizes within the bounds
  // above (0, negative, NaN and infinity refused alike); in a NIfTI header
  // (not ANALYZE 7.5) with qform_code > 0 finite quaternion and offsets with
  // b*b + c*c + d*d at most 1, with sform_code > 0 finite rows whose 3x3 part
  // is not singular. False, with a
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
