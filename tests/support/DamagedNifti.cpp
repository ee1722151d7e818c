/*
 * Writes variants of a NIfTI-1 single file: damaged ones that carry one defect, and equivalent
 * ones that store the same volume in another way. Both kinds load the whole uncompressed file,
 * change bytes at fixed header offsets or in the data, and write the result, compressed or not
 * according to the name of the target. Two cases need a second pass over the finished .gz file,
 * because what they change lies outside the uncompressed bytes. Failures come back as text, with
 * an empty string for success. The lists and names let a caller loop over the variants and label
 * them.
 */
#include "DamagedNifti.h"

#include "ByteOrder.h"
#include "TempDir.h"

#include <zlib.h>

#include "nifti1_io.h"

#include <algorithm>

#include <cstring>
#include <limits>

namespace kelvane::test {

namespace {

// These are offsets into the 348-byte NIfTI-1 header. dim[0] is the number of dimensions, so the
// size along x is dim[1] at byte 42.
constexpr std::size_t kDimAt = 40;        // short dim[8]
constexpr std::size_t kDatatypeAt = 70;    // short datatype
constexpr std::size_t kVoxOffsetAt = 108;  // float vox_offset
constexpr std::size_t kSlopeAt = 112;      // float scl_slope
// The 348 header bytes plus the 4 extender bytes.
constexpr std::size_t kDataAt = 352;       // where a single file's data begin
// pixdim[0] holds the handedness factor of the qform, so the voxel sizes begin 4 bytes further on.
constexpr std::size_t kPixdimAt = 76;      // float pixdim[8]
constexpr std::size_t kInterAt = 116;      // float scl_inter
// The two codes are adjacent shorts, which puts sform_code at +2.
constexpr std::size_t kQformAt = 252;      // short qform_code, sform_code
constexpr std::size_t kQuaternAt = 256;    // float quatern_b, c, d, qoffset_x, y, z
constexpr std::size_t kSrowAt = 280;       // float srow_x[4], srow_y[4], srow_z[4]
constexpr std::size_t kMagicAt = 344;      // char magic[4]
constexpr std::size_t kExtenderAt = 348;   // char extension[4]

// Case matters, and a path that is just ".gz" does not count as compressed.
bool gzipped(const std::string& path) { return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0; }

// Changes only the claimed size, never the data. The field is 16 bits wide, which makes 32767 the
// largest size it can state.
void setDim(std::vector<unsigned char>& b, int index, int value) {
  kelvane::storeLE<std::int16_t>(b.data() + kDimAt + 2 * index, static_cast<std::int16_t>(value));
}

}  // namespace

const char* damageName(NiftiDamage damage) {
  // Without a default label, a compiler can warn when a new enumerator has no name here.
  switch (damage) {
    case NiftiDamage::CutData: return "data cut short";
    case NiftiDamage::HeaderOnly: return "header only";
    case NiftiDamage::OffsetPastEnd: return "data offset past the end";
    case NiftiDamage::HugeSizes: return "32767 cubed voxels";
    case NiftiDamage::FewGigabytes: return "a few gigabytes claimed";
    case NiftiDamage::ZeroSize: return "a dimension of 0";
    case NiftiDamage::NotNifti: return "not a NIfTI file";
    case NiftiDamage::BitpixOfAnotherType: return "datatype UINT8 against its bitpix";
    case NiftiDamage::OffsetInHeader: return "vox_offset 348";
    case NiftiDamage::NegativeOffset: return "vox_offset -400";
    case NiftiDamage::OffsetBeyondInt: return "vox_offset 3e9";
    case NiftiDamage::UnknownDatatype: return "datatype 9999";
    case NiftiDamage::NaNSlope: return "scl_slope NaN";
    case NiftiDamage::ExtensionPastOffset: return "extension past vox_offset";
    case NiftiDamage::NoMagic: return "no magic";
    case NiftiDamage::NegativeDim: return "dim[2] -3";
    case NiftiDamage::ZeroPixdim: return "pixdim[1] 0";
    case NiftiDamage::NaNPixdim: return "pixdim[2] NaN";
    case NiftiDamage::HugePixdim: return "pixdim[3] 1e30";
    case NiftiDamage::NaNSrow: return "srow_x[0] NaN";
    case NiftiDamage::SingularSform: return "singular sform";
    case NiftiDamage::NaNQuaternion: return "quatern_b NaN";
    case NiftiDamage::LongQuaternion: return "quaternion longer than 1";
    case NiftiDamage::HugeSlope: return "scl_slope 1e38";
    case NiftiDamage::HugeIntercept: return "scl_inter 3e38";
    case NiftiDamage::TinySlope: return "scl_slope 1e-45";
    case NiftiDamage::BadGzipCheck: return "gzip check sum changed";
  }
  return "?";
}

// Tells a caller which damage needs a .gz target; writeDamagedNifti returns an error for it with
// any other name.
bool gzipOnly(NiftiDamage damage) { return damage == NiftiDamage::BadGzipCheck; }

std::string damagedField(NiftiDamage damage) {
  switch (damage) {
    // The edit itself overwrites datatype and leaves bitpix alone, yet bitpix is the field
    // reported.
    case NiftiDamage::BitpixOfAnotherType: return "bitpix";
    case NiftiDamage::OffsetPastEnd:
    case NiftiDamage::OffsetInHeader:
    case NiftiDamage::NegativeOffset:
    case NiftiDamage::OffsetBeyondInt: return "vox_offset";
    case NiftiDamage::UnknownDatatype: return "datatype";
    case NiftiDamage::NaNSlope:
    case NiftiDamage::HugeSlope:
    case NiftiDamage::TinySlope: return "scl_slope";
    case NiftiDamage::HugeIntercept: return "scl_inter";
    case NiftiDamage::ExtensionPastOffset: return "extension";
    case NiftiDamage::NoMagic: return "magic";
    case NiftiDamage::NegativeDim: return "dim[2]";
    case NiftiDamage::ZeroPixdim: return "pixdim[1]";
    case NiftiDamage::NaNPixdim: return "pixdim[2]";
    case NiftiDamage::HugePixdim: return "pixdim[3]";
    case NiftiDamage::NaNSrow: return "srow_x[0]";
    case NiftiDamage::SingularSform: return "sform";
    case NiftiDamage::NaNQuaternion: return "quatern_b";
    case NiftiDamage::LongQuaternion: return "quaternion";
    case NiftiDamage::BadGzipCheck: return "compressed data";
    // Damages to the length, the sizes or the whole content have no single field to name and give
    // an empty string.
    default: return "";
  }
}

std::vector<std::size_t> volumesForEdit(std::size_t p, std::size_t e, std::size_t volumes, bool all) {
  // Picks one volume and moves on by one, wrapping around, as either index grows: with 4 volumes,
  // e = 3 and p = 2 give 5 % 4 = 1. There must be at least one volume, or the remainder divides by
  // zero.
  if (!all) return {(e + p) % volumes};
  std::vector<std::size_t> every(volumes);
  for (std::size_t v = 0; v < volumes; ++v) every[v] = v;
  return every;
}

// Includes BadGzipCheck, which is no header edit and needs a .gz target, so a caller looping over
// this list with plain files has to ask gzipOnly first.
const std::vector<NiftiDamage>& niftiHeaderEdits() {
  static const std::vector<NiftiDamage> edits = {
      NiftiDamage::BitpixOfAnotherType, NiftiDamage::OffsetInHeader,  NiftiDamage::NegativeOffset,
      NiftiDamage::OffsetPastEnd,       NiftiDamage::OffsetBeyondInt, NiftiDamage::UnknownDatatype,
      NiftiDamage::NaNSlope,            NiftiDamage::ExtensionPastOffset, NiftiDamage::NoMagic,
      NiftiDamage::NegativeDim,         NiftiDamage::ZeroPixdim,      NiftiDamage::NaNPixdim,
      NiftiDamage::HugePixdim,          NiftiDamage::NaNSrow,         NiftiDamage::SingularSform,
      NiftiDamage::NaNQuaternion,       NiftiDamage::LongQuaternion,  NiftiDamage::HugeSlope,
      NiftiDamage::HugeIntercept,       NiftiDamage::TinySlope,       NiftiDamage::BadGzipCheck};
  return edits;
}

// Holds the seven coarse damages, not the whole enumeration. OffsetPastEnd is the one that
// niftiHeaderEdits lists as well.
const std::vector<NiftiDamage>& allNiftiDamages() {
  static const std::vector<NiftiDamage> all = {
      NiftiDamage::CutData,      NiftiDamage::HeaderOnly, NiftiDamage::OffsetPastEnd, NiftiDamage::HugeSizes,
      NiftiDamage::FewGigabytes, NiftiDamage::ZeroSize,   NiftiDamage::NotNifti};
  return all;
}

std::vector<unsigned char> readNiftiBytes(const std::string& path) {
  if (!gzipped(path)) return readFileBytes(path);
  std::vector<unsigned char> out;
  gzFile f = gzopen(path.c_str(), "rb");
  // An empty result stands for a file that cannot be opened; both writers then report that the
  // source holds no data.
  if (!f) return out;
  unsigned char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

std::string writeNiftiBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  if (!gzipped(path)) {
    writeFileBytes(path, bytes);
    return fileExists(path) ? "" : "cannot write " + path;
  }
  gzFile f = gzopen(path.c_str(), "wb");
  if (!f) return "cannot create " + path;
  // gzwrite returns 0 on error but also for a length of 0, so empty input is handled apart.
  const bool ok = bytes.empty() || gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
  // gzclose comes first in the condition so that the file is closed even after a failed write. It
  // also flushes what is still buffered, so its result belongs to the check.
  return (gzclose(f) == Z_OK && ok) ? "" : "cannot write " + path;
}

std::string writeDamagedNifti(const std::string& from, const std::string& to, NiftiDamage damage) {
  std::vector<unsigned char> b = readNiftiBytes(from);
  // Requires at least one data byte, and thereby guarantees that every fixed header offset used
  // below lies inside the buffer.
  if (b.size() <= kDataAt) return from + " holds no data";
  switch (damage) {
    case NiftiDamage::CutData:
      // The header still claims the full volume: 1000 bytes of data become 500, for a total of
      // 852.
      b.resize(kDataAt + (b.size() - kDataAt) / 2);
      break;
    case NiftiDamage::HeaderOnly:
      b.resize(kDataAt);
      break;
    case NiftiDamage::OffsetPastEnd:
      // The field is a float, which cannot hold every large integer; near 100 MB its steps are 8
      // bytes, so the margin of 4096 keeps the offset past the end after rounding.
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, static_cast<float>(b.size() + 4096));
      break;
    case NiftiDamage::HugeSizes:
      // Claims about 3.5e13 voxels.
      for (int i = 1; i <= 3; ++i) setDim(b, i, 32767);
      break;
    case NiftiDamage::FewGigabytes:
      // 2000 * 2000 * 500 is 2e9 voxels, which still fits a signed 32-bit int, while the size in
      // bytes no longer does from 2 bytes per voxel on.
      setDim(b, 1, 2000);
      setDim(b, 2, 2000);
      setDim(b, 3, 500);
      break;
    case NiftiDamage::ZeroSize:
      setDim(b, 1, 0);
      break;
    case NiftiDamage::NotNifti: {
      const char text[] = "this is a note, not a volume\n";
      b.assign(text, text + std::strlen(text));
      break;
    }
    case NiftiDamage::BitpixOfAnotherType:
      // Code 2 is UINT8. The header contradicts itself only if the source has another type, since
      // bitpix keeps its old value.
      kelvane::storeLE<std::int16_t>(b.data() + kDatatypeAt, 2);
      break;
    case NiftiDamage::OffsetInHeader:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, 348.0f);
      break;
    case NiftiDamage::NegativeOffset:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, -400.0f);
      break;
    case NiftiDamage::OffsetBeyondInt:
      // Larger than 2147483647, the greatest 32-bit int.
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, 3e9f);
      break;
    case NiftiDamage::UnknownDatatype:
      kelvane::storeLE<std::int16_t>(b.data() + kDatatypeAt, 9999);
      break;
    case NiftiDamage::NaNSlope:
      kelvane::storeLE<float>(b.data() + kSlopeAt, std::numeric_limits<float>::quiet_NaN());
      break;
    case NiftiDamage::ExtensionPastOffset: {
      // The block is 40 bytes long but states a size of 64. The data move to 352 + 40 = 392, while
      // the extension claims to run to 416, into the data.
      std::vector<unsigned char> ext(40, 0);
      kelvane::storeLE<std::int32_t>(ext.data(), 64);
      b.insert(b.begin() + kDataAt, ext.begin(), ext.end());
      // A nonzero first extender byte announces that extensions follow.
      b[kExtenderAt] = 1;
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, static_cast<float>(kDataAt + ext.size()));
      break;
    }
    case NiftiDamage::NoMagic:
      std::memset(b.data() + kMagicAt, 0, 4);
      break;
    case NiftiDamage::NegativeDim:
      setDim(b, 2, -3);
      break;
    case NiftiDamage::ZeroPixdim:
      kelvane::storeLE<float>(b.data() + kPixdimAt + 4, 0.0f);
      break;
    case NiftiDamage::NaNPixdim:
      kelvane::storeLE<float>(b.data() + kPixdimAt + 8, std::numeric_limits<float>::quiet_NaN());
      break;
    case NiftiDamage::HugePixdim:
      kelvane::storeLE<float>(b.data() + kPixdimAt + 12, 1e30f);
      break;
    case NiftiDamage::NaNSrow:
      // The sform code must be nonzero for the srow fields to count as a transform.
      kelvane::storeLE<std::int16_t>(b.data() + kQformAt + 2, 2);
      kelvane::storeLE<float>(b.data() + kSrowAt, std::numeric_limits<float>::quiet_NaN());
      break;
    case NiftiDamage::SingularSform:
      kelvane::storeLE<std::int16_t>(b.data() + kQformAt + 2, 2);
      kelvane::storeLE<float>(b.data() + kSrowAt, 2.0f);  // never a row of zeros
      // Copies srow_x over srow_y; two equal rows make the determinant zero.
      std::memcpy(b.data() + kSrowAt + 16, b.data() + kSrowAt, 16);
      break;
    case NiftiDamage::NaNQuaternion:
      // The quaternion has meaning only with a nonzero qform code.
      kelvane::storeLE<std::int16_t>(b.data() + kQformAt, 1);
      kelvane::storeLE<float>(b.data() + kQuaternAt, std::numeric_limits<float>::quiet_NaN());
      break;
    case NiftiDamage::LongQuaternion:
      kelvane::storeLE<std::int16_t>(b.data() + kQformAt, 1);
      // The squares add up to 3 * 0.81 = 2.43, which leaves 1 - 2.43 under the root that yields
      // the fourth component.
      for (int i = 0; i < 3; ++i) kelvane::storeLE<float>(b.data() + kQuaternAt + 4 * i, 0.9f);
      break;
    case NiftiDamage::HugeSlope:
      // Finite itself, but a stored value above about 3.4 exceeds the float range once scaled.
      kelvane::storeLE<float>(b.data() + kSlopeAt, 1e38f);
      break;
    case NiftiDamage::HugeIntercept:
      // A slope of 0 means that no scaling applies, in which case the intercept would be ignored
      // too.
      kelvane::storeLE<float>(b.data() + kSlopeAt, 1.0f);
      kelvane::storeLE<float>(b.data() + kInterAt, 3e38f);
      break;
    case NiftiDamage::TinySlope:
      // Rounds to the smallest positive subnormal float, about 1.4e-45, so the slope is tiny but
      // not 0.
      kelvane::storeLE<float>(b.data() + kSlopeAt, 1e-45f);
      break;
    case NiftiDamage::BadGzipCheck: {
      // The check sum exists only in the compressed file, so the copy is written first and then
      // patched. The deflate data stay intact, and the mismatch shows only to a reader that gets
      // to the trailer. Returning here matters, since the final write would compress again with a
      // correct sum.
      if (!gzipped(to)) return "a gzip check sum needs a .gz file: " + to;
      const std::string error = writeNiftiBytes(to, b);
      if (!error.empty()) return error;
      std::vector<unsigned char> z = readFileBytes(to);
      if (z.size() < 8) return "no gzip trailer in " + to;
      z[z.size() - 8] ^= 0x5a;  // the first byte of the CRC-32
      writeFileBytes(to, z);
      return "";
    }
  }
  return writeNiftiBytes(to, b);
}

const char* equivalentName(NiftiEquivalent e) {
  switch (e) {
    case NiftiEquivalent::OtherByteOrder: return "other byte order";
    case NiftiEquivalent::SlopeZero: return "scl_slope 0";
    case NiftiEquivalent::TrailingBytes: return "trailing bytes";
    case NiftiEquivalent::Extension: return "an extension";
  }
  return "?";
}

const std::vector<NiftiEquivalent>& allNiftiEquivalents() {
  static const std::vector<NiftiEquivalent> all = {NiftiEquivalent::OtherByteOrder, NiftiEquivalent::SlopeZero,
                                                   NiftiEquivalent::TrailingBytes, NiftiEquivalent::Extension};
  return all;
}

std::string writeEquivalentNifti(const std::string& from, const std::string& to, NiftiEquivalent e) {
  std::vector<unsigned char> b = readNiftiBytes(from);
  if (b.size() <= kDataAt) return from + " holds no data";
  const std::size_t offset = static_cast<std::size_t>(kelvane::loadLE<float>(b.data() + kVoxOffsetAt));
  // Code 16 is float32. In a big-endian file the same field reads as 4096, so this test also
  // settles the byte order that the loads and stores here assume.
  if (kelvane::loadLE<std::int16_t>(b.data() + kDatatypeAt) != 16 || offset < kDataAt || offset > b.size())
    return from + " is not a little-endian float32 single file";
  switch (e) {
    case NiftiEquivalent::OtherByteOrder: {
      nifti_1_header h;
      // Copying into a struct and back avoids reading it through a misaligned pointer. The
      // extender after byte 347 consists of single bytes and needs no swap.
      std::memcpy(&h, b.data(), sizeof h);
      swap_nifti_header(&h, 1);
      std::memcpy(b.data(), &h, sizeof h);
      // Uses the offset read before the header was swapped. The division counts whole floats, so
      // up to 3 leftover bytes stay as they are.
      nifti_swap_4bytes((b.size() - offset) / 4, b.data() + offset);
      break;
    }
    case NiftiEquivalent::SlopeZero: {
      const float slope = kelvane::loadLE<float>(b.data() + kSlopeAt);
      const float inter = kelvane::loadLE<float>(b.data() + kInterAt);
      // Slope 0 and slope 1 with intercept 0 both leave the stored values as they are, so either
      // can replace the other. Any other scaling is refused because changing it would change the
      // values.
      if ((slope != 0.0f && slope != 1.0f) || inter != 0.0f) return from + " is scaled";
      kelvane::storeLE<float>(b.data() + kSlopeAt, slope == 0.0f ? 1.0f : 0.0f);
      break;
    }
    case NiftiEquivalent::TrailingBytes: {
      // Surplus bytes behind the voxels, inside the compressed stream when the target is a .gz
      // file.
      b.insert(b.end(), 64, 0xa5);
      if (!gzipped(to)) break;
      std::string error = writeNiftiBytes(to, b);
      if (!error.empty()) return error;
      std::vector<unsigned char> z = readFileBytes(to);
      // A .gz target also gets 64 zero bytes behind the gzip stream itself. They are added to the
      // finished file, and the early return keeps the last write from dropping them.
      z.insert(z.end(), 64, 0);
      writeFileBytes(to, z);
      return "";
    }
    case NiftiEquivalent::Extension: {
      if (b[kExtenderAt] != 0 || offset != kDataAt) return from + " carries extensions already";
      std::vector<unsigned char> ext(32, 0);
      // The stated size covers the whole block, 8 bytes of size and code plus 24 for the text, and
      // has to be a multiple of 16. The text takes 19 bytes with its terminator; the rest stays
      // zero.
      kelvane::storeLE<std::int32_t>(ext.data(), 32);
      kelvane::storeLE<std::int32_t>(ext.data() + 4, 6);  // NIFTI_ECODE_COMMENT
      const char text[] = "an equivalent copy";
      std::memcpy(ext.data() + 8, text, sizeof text);
      b.insert(b.begin() + kDataAt, ext.begin(), ext.end());
      b[kExtenderAt] = 1;
      // The data have moved back by the length of the block, so the offset becomes 352 + 32 = 384.
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, static_cast<float>(kDataAt + ext.size()));
      break;
    }
  }
  return writeNiftiBytes(to, b);
}

}  // namespace kelvane::test
