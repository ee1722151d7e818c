#include "DamagedNifti.h"

#include "ByteOrder.h"
#include "TempDir.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace kelvane::test {

namespace {

constexpr std::size_t kDimAt = 40;        // short dim[8]
constexpr std::size_t kDatatypeAt = 70;    // short datatype
constexpr std::size_t kVoxOffsetAt = 108;  // float vox_offset
constexpr std::size_t kSlopeAt = 112;      // float scl_slope
constexpr std::size_t kDataAt = 352;       // where a single file's data begin

bool gzipped(const std::string& path) { return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0; }

void setDim(std::vector<unsigned char>& b, int index, int value) {
  kelvane::storeLE<std::int16_t>(b.data() + kDimAt + 2 * index, static_cast<std::int16_t>(value));
}

}  // namespace

const char* damageName(NiftiDamage damage) {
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
  }
  return "?";
}

std::string damagedField(NiftiDamage damage) {
  switch (damage) {
    case NiftiDamage::BitpixOfAnotherType: return "bitpix";
    case NiftiDamage::OffsetPastEnd:
    case NiftiDamage::OffsetInHeader:
    case NiftiDamage::NegativeOffset:
    case NiftiDamage::OffsetBeyondInt: return "vox_offset";
    case NiftiDamage::UnknownDatatype: return "datatype";
    case NiftiDamage::NaNSlope: return "scl_slope";
    default: return "";
  }
}

std::vector<std::size_t> volumesForEdit(std::size_t p, std::size_t e, std::size_t volumes, bool all) {
  if (!all) return {(e + p) % volumes};
  std::vector<std::size_t> every(volumes);
  for (std::size_t v = 0; v < volumes; ++v) every[v] = v;
  return every;
}

const std::vector<NiftiDamage>& niftiHeaderEdits() {
  static const std::vector<NiftiDamage> edits = {
      NiftiDamage::BitpixOfAnotherType, NiftiDamage::OffsetInHeader,  NiftiDamage::NegativeOffset,
      NiftiDamage::OffsetPastEnd,       NiftiDamage::OffsetBeyondInt, NiftiDamage::UnknownDatatype,
      NiftiDamage::NaNSlope};
  return edits;
}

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
  const bool ok = bytes.empty() || gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
  return (gzclose(f) == Z_OK && ok) ? "" : "cannot write " + path;
}

std::string writeDamagedNifti(const std::string& from, const std::string& to, NiftiDamage damage) {
  std::vector<unsigned char> b = readNiftiBytes(from);
  if (b.size() <= kDataAt) return from + " holds no data";
  switch (damage) {
    case NiftiDamage::CutData:
      b.resize(kDataAt + (b.size() - kDataAt) / 2);
      break;
    case NiftiDamage::HeaderOnly:
      b.resize(kDataAt);
      break;
    case NiftiDamage::OffsetPastEnd:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, static_cast<float>(b.size() + 4096));
      break;
    case NiftiDamage::HugeSizes:
      for (int i = 1; i <= 3; ++i) setDim(b, i, 32767);
      break;
    case NiftiDamage::FewGigabytes:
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
      kelvane::storeLE<std::int16_t>(b.data() + kDatatypeAt, 2);
      break;
    case NiftiDamage::OffsetInHeader:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, 348.0f);
      break;
    case NiftiDamage::NegativeOffset:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, -400.0f);
      break;
    case NiftiDamage::OffsetBeyondInt:
      kelvane::storeLE<float>(b.data() + kVoxOffsetAt, 3e9f);
      break;
    case NiftiDamage::UnknownDatatype:
      kelvane::storeLE<std::int16_t>(b.data() + kDatatypeAt, 9999);
      break;
    case NiftiDamage::NaNSlope:
      kelvane::storeLE<float>(b.data() + kSlopeAt, std::numeric_limits<float>::quiet_NaN());
      break;
  }
  return writeNiftiBytes(to, b);
}

}  // namespace kelvane::test
