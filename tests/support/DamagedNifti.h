// Damaged copies of a NIfTI-1 single file (.nii or .nii.gz) for the tests of
// the readers and of the tools: data cut short, the header alone, a data
// offset past the end, sizes no file could hold, an impossible dimension,
// text that is no NIfTI at all, and header fields at odds with each other or
// with the file. The copy keeps the original's compression.
#pragma once

#include <string>
#include <vector>

namespace kelvane::test {

enum class NiftiDamage {
  CutData,        // half of the data bytes are gone
  HeaderOnly,     // the 352 bytes before the data, nothing after
  OffsetPastEnd,  // vox_offset points beyond the last byte
  HugeSizes,      // 32767 x 32767 x 32767 voxels (times any components)
  FewGigabytes,   // 2000 x 2000 x 500 voxels: a claim that would fit in memory
  ZeroSize,       // the first dimension is 0
  NotNifti,       // a short text file of the same name
  // Header edits that leave every size and byte in place:
  BitpixOfAnotherType,  // datatype UINT8, bitpix unchanged (32 for float data)
  OffsetInHeader,       // vox_offset 348: the data would begin inside the header
  NegativeOffset,       // vox_offset -400
  OffsetBeyondInt,      // vox_offset 3e9
  UnknownDatatype,      // datatype 9999
  NaNSlope,             // scl_slope not a number
  ExtensionPastOffset,  // an extension of esize 64 at byte 352, the data at 392
  NoMagic,              // four zero bytes where "n+1" belongs
  NegativeDim,          // dim[2] -3
  ZeroPixdim,           // pixdim[1] 0
  NaNPixdim,            // pixdim[2] not a number
  HugePixdim,           // pixdim[3] 1e30
  NaNSrow,              // sform_code 2 with srow_x[0] not a number
  SingularSform,        // sform_code 2 with srow_y equal to srow_x
  NaNQuaternion,        // qform_code 1 with quatern_b not a number
  LongQuaternion,       // qform_code 1 with b = c = d = 0.9
  HugeSlope,            // scl_slope 1e38
  HugeIntercept,        // scl_slope 1, scl_inter 3e38
  TinySlope,            // scl_slope 1e-45
  BadGzipCheck,         // the gzip trailer's check sum changed (.gz files only)
};

// Whether the damage can only be made to a gzip-compressed file.
bool gzipOnly(NiftiDamage damage);

// Copies of a single-file NIfTI that every reader must read to the same
// values and grid as the original.
enum class NiftiEquivalent {
  OtherByteOrder,  // header and data big-endian
  SlopeZero,       // scl_slope 0 in place of 1 with intercept 0
  TrailingBytes,   // 64 bytes after the data (and, gzipped, after the stream)
  Extension,       // a 32-byte extension between header and data
};
const char* equivalentName(NiftiEquivalent e);
const std::vector<NiftiEquivalent>& allNiftiEquivalents();
// Writes the equivalent copy of `from` (unscaled or scaled by 1 and 0,
// float32 data) to `to`; empty string or the reason.
std::string writeEquivalentNifti(const std::string& from, const std::string& to, NiftiEquivalent e);

// The damage's name, for test traces.
const char* damageName(NiftiDamage damage);

// The file's bytes, gunzipped when the name ends in ".gz".
std::vector<unsigned char> readNiftiBytes(const std::string& path);
// Writes bytes, gzipped when the name ends in ".gz"; empty string or the reason.
std::string writeNiftiBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Writes a damaged copy of the single-file NIfTI `from` to `to`; empty string
// or the reason.
std::string writeDamagedNifti(const std::string& from, const std::string& to, NiftiDamage damage);

// Every damage of the sizes and bytes (the first seven), for tables of cases.
const std::vector<NiftiDamage>& allNiftiDamages();

// The header edits a reader must refuse by the field it names: the edits
// above and a data offset past the end of the file (OffsetPastEnd).
const std::vector<NiftiDamage>& niftiHeaderEdits();
// The header field an edit makes inconsistent, as the refusal names it after
// "its " ("bitpix", "vox_offset", "pixdim[1]", "sform", ...; empty for the
// damages of sizes and bytes).
std::string damagedField(NiftiDamage damage);

// For tables of programs that read several volumes: the volumes (indices
// below volumes) that program p meets edit e in, every one when all is set,
// else one, in turn, so that each program meets each edit and the volumes
// take turns.
std::vector<std::size_t> volumesForEdit(std::size_t p, std::size_t e, std::size_t volumes, bool all);

}  // namespace kelvane::test
