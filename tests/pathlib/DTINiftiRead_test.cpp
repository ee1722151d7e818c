// Reading NIfTI images through the library's own layer: complete files give
// exactly what nifticlib's whole-image reader gives (every type, layout and
// byte order), damaged files are refused by name before anything large is
// allocated, and a missing file is told apart from a damaged one.
#include "DTINiftiIO.h"
#include "DTIVolumeIO.h"

#include "DamagedNifti.h"
#include "NiftiFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

using kelvane::test::NiftiDamage;
using kelvane::test::NiftiFixture;
using kelvane::test::TempDir;

namespace {

// Releases images that nifticlib's own reader returned, header and data together. unique_ptr does
// not call it for a null pointer, so a failed read needs no special case.
struct ImageFree {
  void operator()(nifti_image* nim) const { nifti_image_free(nim); }
};
using Whole = std::unique_ptr<nifti_image, ImageFree>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds 3 x 4 x 2 voxels with 2 values each, 48 in all. Each value equals its own position in the
// file, 0 to 47, so a misplaced value is noticed and even INT8 holds them all without rounding.
NiftiFixture fixture(int datatype, bool specials) {
  NiftiFixture f;
  f.dims = {3, 4, 2, 1, 2};
  f.datatype = datatype;
  f.fill([](int x, int y, int z, int, int u) { return x + 3.0 * y + 12.0 * z + 24.0 * u; });
  // Positions 1, 5 and 7 are voxels (1, 0, 0), (2, 1, 0) and (1, 2, 0) of the first value. Only
  // floating-point types can store these.
  if (specials) {
    f.values[1] = std::numeric_limits<double>::quiet_NaN();
    f.values[5] = std::numeric_limits<double>::infinity();
    f.values[7] = -std::numeric_limits<double>::infinity();
  }
  return f;
}

// The file with header and data in the other byte order (single files only).
void swapByteOrder(const std::string& path) {
  std::vector<unsigned char> b = kelvane::test::readNiftiBytes(path);
  // 352 is the 348-byte header plus the 4 bytes that flag extensions; the data cannot begin
  // earlier in a single file.
  ASSERT_GT(b.size(), 352u);
  nifti_1_header h;
  std::memcpy(&h, b.data(), sizeof h);
  int nbyper = 0, swapsize = 0;
  nifti_datatype_sizes(h.datatype, &nbyper, &swapsize);
  // The data type and offset have to be taken from h before the header is swapped, since
  // afterwards its fields are unreadable on this machine.
  const std::size_t offset = static_cast<std::size_t>(h.vox_offset);
  swap_nifti_header(&h, 1);
  std::memcpy(b.data(), &h, sizeof h);
  // One-byte types have no order to swap, and the test also keeps a swapsize of 0 out of the
  // division. The 4 bytes between header and data are left alone.
  if (swapsize > 1) nifti_swap_Nbytes((b.size() - offset) / swapsize, swapsize, b.data() + offset);
  ASSERT_EQ(kelvane::test::writeNiftiBytes(path, b), "");
}

// Peak resident size of this process, in kB.
long peakKB() {
  // VmHWM is Linux's high-water mark, which does not fall when memory is freed, so the difference
  // of two calls shows even a short-lived allocation that set a new peak. Without that line both
  // calls give -1 and the difference is 0.
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(NiftiRead, CompleteFilesGiveWhatNifticlibsWholeReadGives) {
  const struct {
    int datatype;
    bool specials;  // NaN and infinities among the values
  } types[] = {{NIFTI_TYPE_UINT8, false},  {NIFTI_TYPE_INT16, false},  {NIFTI_TYPE_UINT16, false},
               {NIFTI_TYPE_INT32, false},  {NIFTI_TYPE_INT64, false},  {NIFTI_TYPE_FLOAT32, true},
               {NIFTI_TYPE_FLOAT64, true}, {NIFTI_TYPE_INT8, false}};
  const struct {
    // The ending picks the layout: a single file, a compressed one, or a .hdr with its .img.
    // Swapped layouts are single files because swapByteOrder treats header and data as one run of
    // bytes.
    const char* name;
    bool swapped;
  } layouts[] = {{"v.nii", false}, {"v.nii.gz", false}, {"v.hdr", false},
                 {"s.nii", true},  {"s.nii.gz", true}};
  for (const auto& t : types) {
    for (const auto& l : layouts) {
      SCOPED_TRACE(std::string(nifti_datatype_string(t.datatype)) + " " + l.name);
      TempDir dir;
      const std::string path = dir.file(l.name);
      ASSERT_EQ(kelvane::test::writeNifti(path, fixture(t.datatype, t.specials)), "");
      if (l.swapped) swapByteOrder(path);
      std::string error;
      // Starts as a failure so that the check for None below proves a successful read writes it.
      DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::Unusable;
      DTINiftiIO::ImagePtr ours = DTINiftiIO::readImage(path.c_str(), error, &failure);
      ASSERT_TRUE(ours) << error;
      EXPECT_EQ(failure, DTINiftiIO::ReadFailure::None);
      // The 1 asks nifticlib to load the data as well as the header.
      Whole theirs(nifti_image_read(path.c_str(), 1));
      ASSERT_TRUE(theirs && theirs->data);
      // Both sizes have to agree before memcmp, whose length is taken from our image and applied
      // to both buffers.
      ASSERT_EQ(ours->nvox, theirs->nvox);
      ASSERT_EQ(ours->nbyper, theirs->nbyper);
      EXPECT_EQ(std::memcmp(ours->data, theirs->data, ours->nvox * ours->nbyper), 0);
      // Position 1 holds the NaN that fixture stored. Agreement with nifticlib alone would not
      // show what either reader made of it, so the value itself is checked too.
      if (t.specials) {
        // Values that are not finite come out as 0, as nifticlib gives them.
        const double v = t.datatype == NIFTI_TYPE_FLOAT32 ? static_cast<float*>(ours->data)[1]
                                                          : static_cast<double*>(ours->data)[1];
        EXPECT_EQ(v, 0.0);
      }
    }
  }
}

TEST(NiftiRead, DamagedFilesAreRefusedByNameBeforeAnythingLargeIsAllocated) {
  // Each kind of damage is tried plain and compressed, since a shortage in a compressed file shows
  // up only while it is being unpacked.
  for (const char* ending : {".nii", ".nii.gz"}) {
    for (NiftiDamage damage : kelvane::test::allNiftiDamages()) {
      SCOPED_TRACE(std::string(kelvane::test::damageName(damage)) + ending);
      TempDir dir;
      const std::string whole = dir.file(std::string("whole") + ending);
      const std::string path = dir.file(std::string("damaged") + ending);
      NiftiFixture f = fixture(NIFTI_TYPE_FLOAT32, false);
      // fill has to run again after the size changes, because the values made by fixture belong to
      // the old dimensions. The image is now 120 floats, 480 bytes.
      f.dims = {6, 5, 4};
      f.fill([](int x, int y, int z, int, int) { return x + y + z; });
      ASSERT_EQ(kelvane::test::writeNifti(whole, f), "");
      ASSERT_EQ(kelvane::test::writeDamagedNifti(whole, path, damage), "");

      // Taken after both files are written, so the memory used to make them is already in the peak
      // and only the read can raise it.
      const long before = peakKB();
      std::string error;
      DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
      EXPECT_FALSE(DTINiftiIO::readImage(path.c_str(), error, &failure));
      EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
      // No claim, however large, costs more than a piece of the read.
      EXPECT_LT(peakKB() - before, 64 * 1024);
      // Oversized dimensions must be caught from the header alone, so the wording differs from a
      // shortage of data. For a zero size or a file that is not NIfTI only some reason is asked
      // for; the remaining kinds must be reported as truncated or damaged.
      switch (damage) {
        case NiftiDamage::HugeSizes:
          EXPECT_TRUE(has(error, "cannot be used: image dimensions too large")) << error;
          break;
        case NiftiDamage::ZeroSize:
        case NiftiDamage::NotNifti:
          EXPECT_FALSE(error.empty());
          break;
        default:
          EXPECT_TRUE(has(error, "is truncated or damaged")) << error;
      }

      // The loaders name the file, in the report or on the error stream.
      DTIVolumeIO::LoadReport report;
      EXPECT_EQ(DTIVolumeIO::loadScalarVolumeNifti(path.c_str(), nullptr, &report), nullptr);
      EXPECT_EQ(report.failure, DTIVolumeIO::LoadFailure::Unusable);
      EXPECT_TRUE(has(report.message, "NIfTI file " + path + " ")) << report.message;
      // This loader takes no report, so its message goes to the error stream. Fetching the
      // captured text also ends the capture, which is why each call gets its own pair.
      testing::internal::CaptureStderr();
      DTIVolume<float> v;
      EXPECT_EQ(DTIVolumeIO::loadVolumeNifti(path.c_str(), &v), -1);
      EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), report.message));
      // A refused load leaves the caller's volume empty rather than sized from the bad header.
      EXPECT_EQ(v.iDim, 0u);
    }
  }
}

TEST(NiftiRead, InconsistentHeadersAreRefusedByTheFieldTheyName) {
  for (const char* ending : {".nii", ".nii.gz"}) {
    for (NiftiDamage edit : kelvane::test::niftiHeaderEdits()) {
      // Some edits only make sense in a compressed file and are skipped for the plain one.
      if (kelvane::test::gzipOnly(edit) && std::string(ending) == ".nii") continue;
      SCOPED_TRACE(std::string(kelvane::test::damageName(edit)) + ending);
      TempDir dir;
      const std::string whole = dir.file(std::string("whole") + ending);
      const std::string path = dir.file(std::string("edited") + ending);
      NiftiFixture f = fixture(NIFTI_TYPE_FLOAT32, false);
      ASSERT_EQ(kelvane::test::writeNifti(whole, f), "");
      ASSERT_EQ(kelvane::test::writeDamagedNifti(whole, path, edit), "");
      std::string error;
      DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
      EXPECT_FALSE(DTINiftiIO::readImage(path.c_str(), error, &failure));
      EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
      // The surrounding words and spaces make sure the field is named as a whole, so that dim[1]
      // could not pass for pixdim[1].
      EXPECT_TRUE(has(error, "its " + kelvane::test::damagedField(edit) + " ")) << error;
      // Every loader names the file and the field.
      DTIVolumeIO::LoadReport report;
      EXPECT_EQ(DTIVolumeIO::loadVectorVolumeNifti(path.c_str(), nullptr, &report), nullptr);
      EXPECT_EQ(report.failure, DTIVolumeIO::LoadFailure::Unusable);
      // Pins how the loader builds its message: file name, then readImage's text unchanged, then a
      // full stop. Wording changed in readImage therefore reaches users through every loader that
      // reports this way.
      EXPECT_EQ(report.message, "NIfTI file " + path + " " + error + ".");
      DTIVolume<float> v;
      testing::internal::CaptureStderr();
      EXPECT_EQ(DTIVolumeIO::loadVolumeNifti(path.c_str(), &v), -1);
      EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), report.message));
      EXPECT_EQ(v.iDim, 0u);
    }
  }
}

TEST(NiftiRead, HeaderChecksOfEachField) {
  // Each row edits a copy of one sound FLOAT32 header. Neighbouring rows show when a field counts:
  // an infinite scl_inter is refused with a slope of 2 but a NaN one passes with a slope of 0, and
  // a NaN quaternion passes while qform_code is 0. For INT64 the type's own range is used: about
  // 9.2e18 * 1e25 is past a float's 3.4e38.
  struct Case {
    const char* what;
    void (*edit)(nifti_1_header&);
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"sound", [](nifti_1_header&) {}, ""},
      {"bitpix of another type", [](nifti_1_header& h) { h.bitpix = 16; },
       "cannot be used: its bitpix 16 does not match its datatype 16 (FLOAT32) of 32 bits a value"},
      {"uint8 data said to be 32 bits", [](nifti_1_header& h) { h.datatype = NIFTI_TYPE_UINT8; },
       "cannot be used: its bitpix 32 does not match its datatype 2 (UINT8) of 8 bits a value"},
      {"unknown datatype", [](nifti_1_header& h) { h.datatype = 9999; },
       "cannot be used: its datatype 9999 is not a NIfTI data type"},
      {"a type no volume holds", [](nifti_1_header& h) { h.datatype = NIFTI_TYPE_RGB24, h.bitpix = 24; },
       "cannot be used: its datatype 128 (RGB24) is not one a volume can hold"},
      {"NaN slope", [](nifti_1_header& h) { h.scl_slope = NAN; },
       "cannot be used: its scl_slope nan is not a finite number"},
      {"infinite slope", [](nifti_1_header& h) { h.scl_slope = -INFINITY; },
       "cannot be used: its scl_slope -inf is not a finite number"},
      {"infinite intercept of a used slope", [](nifti_1_header& h) { h.scl_slope = 2, h.scl_inter = INFINITY; },
       "cannot be used: its scl_inter inf is not a finite number"},
      {"intercept of an unused slope", [](nifti_1_header& h) { h.scl_slope = 0, h.scl_inter = NAN; }, ""},
      {"offset 348", [](nifti_1_header& h) { h.vox_offset = 348; },
       "cannot be used: its vox_offset 348 lies inside the header: the data of a single file begin at byte 352 at "
       "the earliest"},
      {"offset 0 of a single file", [](nifti_1_header& h) { h.vox_offset = 0; }, "its vox_offset 0 lies inside"},
      {"negative offset", [](nifti_1_header& h) { h.vox_offset = -400; },
       "cannot be used: its vox_offset -400 is negative"},
      {"offset beyond int", [](nifti_1_header& h) { h.vox_offset = 3e9f; },
       "cannot be used: its vox_offset 3e+09 lies beyond the range of a data offset (2147483647 bytes)"},
      {"offset not a number", [](nifti_1_header& h) { h.vox_offset = NAN; },
       "cannot be used: its vox_offset nan is not a finite number"},
      {"fractional offset", [](nifti_1_header& h) { h.vox_offset = 352.5f; },
       "cannot be used: its vox_offset 352.5 is not a whole number of bytes"},
      {"offset past the end", [](nifti_1_header& h) { h.vox_offset = 4096; }, ""},  // refused by the read, below
      {"pair with offset 0", [](nifti_1_header& h) { h.vox_offset = 0, std::memcpy(h.magic, "ni1", 4); }, ""},
      {"pair with a negative offset", [](nifti_1_header& h) { h.vox_offset = -16, std::memcpy(h.magic, "ni1", 4); },
       "its vox_offset -16 is negative"},
      {"dim[3] of 0", [](nifti_1_header& h) { h.dim[3] = 0; }, "cannot be used: its dim[3] 0 is not a positive size"},
      {"dim[0] of 8", [](nifti_1_header& h) { h.dim[0] = 8; },
       "cannot be used: its dim[0] 8 is not a number of dimensions from 1 to 7"},
      {"negative voxel size", [](nifti_1_header& h) { h.pixdim[1] = -2; },
       "cannot be used: its pixdim[1] -2 is not a voxel size (a finite number from 1e-06 to 1e+06)"},
      {"voxel size 1e-30", [](nifti_1_header& h) { h.pixdim[2] = 1e-30f; }, "its pixdim[2] 1e-30 is not a voxel size"},
      {"infinite voxel size", [](nifti_1_header& h) { h.pixdim[3] = INFINITY; }, "its pixdim[3] inf is not a voxel"},
      {"infinite qoffset", [](nifti_1_header& h) { h.qform_code = 1, h.qoffset_y = -INFINITY; },
       "cannot be used: its qoffset_y -inf is not a finite number (qform_code 1)"},
      {"unit quaternion",
       [](nifti_1_header& h) { h.qform_code = 1, h.quatern_b = 0, h.quatern_c = 0, h.quatern_d = 1; }, ""},
      {"quaternion of an unused qform", [](nifti_1_header& h) { h.qform_code = 0, h.quatern_b = NAN; }, ""},
      {"all-zero sform", [](nifti_1_header& h) {
         h.sform_code = 1;
         // Clears the offsets in the fourth column too, but it is the 3 x 3 part that makes the
         // matrix singular.
         for (float* r : {h.srow_x, h.srow_y, h.srow_z}) std::fill(r, r + 4, 0.0f);
       },
       "cannot be used: its sform matrix (the 3 x 3 part of srow_x, srow_y, srow_z) is singular"},
      {"infinite srow_z[3]", [](nifti_1_header& h) { h.sform_code = 4, h.srow_z[3] = INFINITY; },
       "cannot be used: its srow_z[3] inf is not a finite number (sform_code 4)"},
      {"sform of an ANALYZE pair", [](nifti_1_header& h) {
         h.sform_code = 1, h.srow_x[0] = NAN, h.vox_offset = 0;
         // Without the magic the header is plain ANALYZE, which has no sform, so the NaN in srow_x
         // is not looked at and an offset of 0 is accepted.
         std::memset(h.magic, 0, 4);
       },
       ""},
      {"int64 scaled past a float",
       [](nifti_1_header& h) { h.datatype = NIFTI_TYPE_INT64, h.bitpix = 64, h.scl_slope = 1e25f; },
       "cannot be used: its scl_slope 1e+25 and scl_inter 0 take values of its datatype 1024 (INT64) beyond the "
       "range of a float"},
      {"slope of 1e-45", [](nifti_1_header& h) { h.scl_slope = 1e-45f; }, "its scl_slope 1.4013e-45 lies outside"},
      {"intercept of 3e38", [](nifti_1_header& h) { h.scl_slope = 1, h.scl_inter = 3e38f; },
       "cannot be used: its scl_inter 3e+38 lies beyond the magnitude 1e+30 a scale factor may have"},
      {"slope and intercept within bounds", [](nifti_1_header& h) { h.scl_slope = -1e20f, h.scl_inter = 1e29f; }, ""},
  };
  TempDir dir;
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("v.nii"), fixture(NIFTI_TYPE_FLOAT32, false)), "");
  nifti_1_header sound;
  {
    const std::vector<unsigned char> b = kelvane::test::readNiftiBytes(dir.file("v.nii"));
    ASSERT_GE(b.size(), sizeof sound);
    std::memcpy(&sound, b.data(), sizeof sound);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so one edit cannot leak into the next.
    nifti_1_header h = sound;
    c.edit(h);
    std::string error;
    // An empty refusal text means the header must be accepted, so the expected result is true
    // exactly when the first character is the terminator.
    EXPECT_EQ(DTINiftiIO::checkHeader(h, error), !*c.refusal) << error;
    if (*c.refusal) {
      EXPECT_TRUE(has(error, c.refusal)) << error;
    }
  }
  // Past the end of the file: named when the data are read.
  std::vector<unsigned char> b = kelvane::test::readNiftiBytes(dir.file("v.nii"));
  const float far = 4096;
  // Byte 108 is where vox_offset lies in a NIfTI-1 header. checkHeader sees only the header and
  // accepts 4096; only the read can compare it with the file, whose 48 floats end at 352 + 192 =
  // 544.
  std::memcpy(b.data() + 108, &far, sizeof far);
  ASSERT_EQ(kelvane::test::writeNiftiBytes(dir.file("far.nii"), b), "");
  std::string error;
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("far.nii").c_str(), error));
  EXPECT_TRUE(has(error, "is truncated or damaged: its vox_offset 4096 lies beyond the end of its data file (" +
                             std::to_string(b.size()) + " bytes)"))
      << error;
  // A pair whose image file begins with the data reads as nifticlib reads it.
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("p.hdr"), fixture(NIFTI_TYPE_INT16, false)), "");
  DTINiftiIO::ImagePtr pair = DTINiftiIO::readImage(dir.file("p.hdr").c_str(), error);
  ASSERT_TRUE(pair) << error;
  // In a pair the data have a file of their own, so offset 0 is right here, though a single file
  // is refused for it.
  EXPECT_EQ(pair->iname_offset, 0);
}

TEST(NiftiRead, PairsWithAShortOrMissingImageFileAreDamaged) {
  TempDir dir;
  NiftiFixture f = fixture(NIFTI_TYPE_INT16, false);
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("p.hdr"), f), "");
  std::vector<unsigned char> img = kelvane::test::readFileBytes(dir.file("p.img"));
  // Two bytes are one INT16 value, the smallest whole shortage: 94 bytes remain of 96.
  img.resize(img.size() - 2);
  kelvane::test::writeFileBytes(dir.file("p.img"), img);
  std::string error;
  DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("p.hdr").c_str(), error, &failure));
  EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
  EXPECT_TRUE(has(error, "is truncated or damaged")) << error;

  EXPECT_TRUE(has(error, "its image file " + dir.file("p.img") + " holds ")) << error;

  // Empty, or a folder in its place: the image file is named, not the header.
  kelvane::test::writeFileBytes(dir.file("p.img"), {});
  // From here on error and failure are reused, so the message checks matter most: failure already
  // holds Unusable from the call before.
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("p.hdr").c_str(), error, &failure));
  EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
  EXPECT_TRUE(has(error, "its image file " + dir.file("p.img") + " holds 0 bytes")) << error;
  // The file has to go first, since a folder cannot be created under a name already taken.
  std::remove(dir.file("p.img").c_str());
  std::filesystem::create_directory(dir.file("p.img"));
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("p.hdr").c_str(), error, &failure));
  EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
  EXPECT_EQ(error, "is truncated or damaged: its image file " + dir.file("p.img") + " is a folder");
  std::filesystem::remove(dir.file("p.img"));

  // Now the .img is gone altogether. The result is still Unusable, not Missing, because the header
  // the caller named does exist.
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("p.hdr").c_str(), error, &failure));
  EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Unusable);
}

TEST(NiftiRead, ExtensionChainsAreWalkedWithoutTrustingTheirSizes) {
  TempDir dir;
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("v.nii"), fixture(NIFTI_TYPE_FLOAT32, false)), "");
  const std::vector<unsigned char> plain = kelvane::test::readNiftiBytes(dir.file("v.nii"));
  // A copy with one extension of the given esize and room before the data,
  // vox_offset moved to offset.
  const auto withExtension = [&](const std::string& name, std::int32_t esize, std::size_t room, float offset) {
    // Works on a copy of plain, so the cases do not affect each other. room is the number of bytes
    // really inserted and may differ from esize, which is only what the extension claims; it must
    // be at least 4 to hold that claim.
    std::vector<unsigned char> b = plain;
    std::vector<unsigned char> ext(room, 0);
    std::memcpy(ext.data(), &esize, 4);
    b.insert(b.begin() + 352, ext.begin(), ext.end());
    // Byte 348 is the flag that says extensions follow; with 0 there the chain would not be looked
    // at.
    b[348] = 1;
    std::memcpy(b.data() + 108, &offset, 4);
    EXPECT_EQ(kelvane::test::writeNiftiBytes(dir.file(name), b), "");
    return dir.file(name);
  };
  const struct {
    // The paths are made while the table is being filled, so all files exist before the loop and
    // before the peak is first measured. In the sound case 352 + 32 = 384 matches the offset; with
    // offset 368 the same 32 bytes overrun it. The 2^30 claim stays below the offset of 2e9, so
    // only the end of the file can stop it.
    const char* what;
    std::string path;
    const char* refusal;  // empty: read
  } cases[] = {
      {"one extension of 32 bytes", withExtension("a.nii.gz", 32, 32, 384), ""},
      {"esize 24", withExtension("b.nii", 24, 32, 384),
       "cannot be used: its extension at byte 352 has esize 24, not a positive multiple of 16"},
      {"esize 0", withExtension("c.nii", 0, 32, 384), "has esize 0, not a positive multiple of 16"},
      {"esize 32 with offset 368", withExtension("d.nii", 32, 16, 368),
       "cannot be used: its extension at byte 352 of esize 32 runs past its vox_offset 368"},
      // Far past the file: the chain runs past its end; nothing of that size is allocated.
      {"esize 2^30 and offset 2e9", withExtension("e.nii.gz", 1 << 30, 16, 2e9f),
       "cannot be used: its extension at byte 352 of esize 1073741824 runs past the end of its header file"},
  };
  const long before = peakKB();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    DTINiftiIO::ImagePtr img = DTINiftiIO::readImage(c.path.c_str(), error);
    // Both sides say "refused": no image came back, and the row has a refusal text.
    EXPECT_EQ(!img, *c.refusal != 0) << error;
    if (*c.refusal) {
      EXPECT_TRUE(has(error, c.refusal)) << error;
    } else {
      ASSERT_TRUE(img);
      // The comparison is with the file without an extension: skipping the extension must give the
      // same data, not data shifted by 32 bytes.
      Whole theirs(nifti_image_read(dir.file("v.nii").c_str(), 1));
      ASSERT_TRUE(theirs);
      EXPECT_EQ(std::memcmp(img->data, theirs->data, img->nvox * img->nbyper), 0);
    }
  }
  EXPECT_LT(peakKB() - before, 64 * 1024);
}

TEST(NiftiRead, ValuesThatAreNotNumbersAreNotedAndScalingMustStayInAFloat) {
  TempDir dir;
  NiftiFixture f = fixture(NIFTI_TYPE_FLOAT64, true);  // NaN first at value 1
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("v.nii"), f), "");
  std::string error;
  DTINiftiIO::ValueNotes notes;
  // A value that is not finite does not fail the read itself. It is set to 0 and its position
  // noted, and the caller decides whether that matters.
  DTINiftiIO::ImagePtr img = DTINiftiIO::readImage(dir.file("v.nii").c_str(), error, nullptr, &notes);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(notes.firstNonFinite, 1);
  // Position 25 is worked back to a voxel: there are 24 voxels, so 25 = 24 + 1 is value 1 of voxel
  // (1, 0, 0). Position 1, reported by the loader below, is value 0 of the same voxel.
  EXPECT_EQ(DTINiftiIO::nonFiniteText(img.get(), 25),
            "cannot be used: its value at voxel (1, 0, 0) value 1 is not a finite number");
  // A measurement is refused by every loader; a mask reads the value as 0.
  DTIVolumeIO::LoadReport report;
  EXPECT_EQ(DTIVolumeIO::loadVectorVolumeNifti(dir.file("v.nii").c_str(), nullptr, &report), nullptr);
  EXPECT_EQ(report.message, "NIfTI file " + dir.file("v.nii") +
                                " cannot be used: its value at voxel (1, 0, 0) value 0 is not a finite number.");
  // Values::Mask is the caller's way to accept such a file; the same call without it was refused
  // just above.
  std::unique_ptr<DTIVolume<float>> mask(DTIVolumeIO::loadVectorVolumeNifti(dir.file("v.nii").c_str(), nullptr,
                                                                             &report, DTIVolumeIO::Values::Mask));
  ASSERT_TRUE(mask) << report.message;
  EXPECT_EQ(mask->getScalar(1, 0, 0, 0), 0.0f);

  // Unscaled float64 values must fit a float; so must scaled float32 ones.
  NiftiFixture big = fixture(NIFTI_TYPE_FLOAT64, false);
  // Position 4 = 1 + 3 * 1 is voxel (1, 1, 0). 1e300 is finite as a double but far beyond a
  // float's largest value, about 3.4e38.
  big.values[4] = 1e300;
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("big.nii"), big), "");
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("big.nii").c_str(), error));
  EXPECT_EQ(error,
            "cannot be used: its value at voxel (1, 1, 0) value 0 is beyond the range of a float once scaled by "
            "its scl_slope and scl_inter");
  NiftiFixture scaled = fixture(NIFTI_TYPE_FLOAT32, false);
  scaled.values[2] = 1e10;
  // The slope alone is within the 1e30 allowed by the header check, so the header passes; it is
  // the product 1e10 * 1e29 = 1e39 that no float can hold, found only when the values are read.
  scaled.slope = 1e29f;
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("scaled.nii"), scaled), "");
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("scaled.nii").c_str(), error));
  EXPECT_TRUE(has(error, "is beyond the range of a float once scaled")) << error;
}

TEST(NiftiRead, AMissingFileIsToldApartAndLoadsQuietly) {
  TempDir dir;
  std::string error;
  DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
  EXPECT_FALSE(DTINiftiIO::readImage(dir.file("absent.nii.gz").c_str(), error, &failure));
  EXPECT_EQ(failure, DTINiftiIO::ReadFailure::Missing);
  EXPECT_EQ(error, "does not exist");
  DTIVolumeIO::LoadReport report;
  EXPECT_EQ(DTIVolumeIO::loadScalarVolumeNifti(dir.file("absent.nii.gz").c_str(), nullptr, &report), nullptr);
  // A separate failure kind lets a caller treat an optional file's absence differently from
  // damage, without comparing message texts.
  EXPECT_EQ(report.failure, DTIVolumeIO::LoadFailure::Missing);
  EXPECT_EQ(report.file, kelvane::InputFile::State::Missing);
  // The system's own text for the failed open, kept apart from the loader's message.
  EXPECT_EQ(report.fileReason, "No such file or directory");
  // A folder in the file's place is there but cannot be used: the report says how the name opened.
  std::filesystem::create_directory(dir.file("folder.nii.gz"));
  // The report still holds the results for the absent file, so the checks below also show that
  // each field is written anew.
  EXPECT_EQ(DTIVolumeIO::loadScalarVolumeNifti(dir.file("folder.nii.gz").c_str(), nullptr, &report), nullptr);
  EXPECT_EQ(report.failure, DTIVolumeIO::LoadFailure::Unusable);
  EXPECT_EQ(report.file, kelvane::InputFile::State::NotAFile);
  EXPECT_EQ(report.fileReason, "Is a directory");
  EXPECT_EQ(report.message, "NIfTI file " + dir.file("folder.nii.gz") + " cannot be read: it is a folder.");

  // nifticlib finds a file by its usual endings: the name without one is not missing.
  ASSERT_EQ(kelvane::test::writeNifti(dir.file("found.nii.gz"), fixture(NIFTI_TYPE_UINT8, false)), "");
  // Only found.nii.gz is on disk; the lookup has to try the endings before it may call the name
  // missing.
  EXPECT_TRUE(DTINiftiIO::readImage(dir.file("found").c_str(), error, &failure)) << error;
}

}  // namespace
