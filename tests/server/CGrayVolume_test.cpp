/*
 * Checks how voxels from an array, a class file or a gray file become a byte image in which 0
 * marks an inside voxel, and how that image becomes a triangle mesh. A loader must succeed before
 * BuildMesh gives anything; after a failed load the volume is not loaded and BuildMesh returns
 * null. The array and class loaders put a border of one outside voxel around the data and move the
 * origin to make up for it, while the gray loader keeps the file's sizes. Loaders report through a
 * CParametersMap, so tests compare its "error" and "warning" texts as well as the returned flag.
 */
#include "CGrayVolume.h"
#include "MeshTestData.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace meshtest;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;

namespace {

// Gives an empty string when there is no such entry, so comparing with "" checks that no error was
// reported.
std::string Error(const CParametersMap& m) {
  std::string s;
  m.GetString("error", &s);
  return s;
}

std::string Warning(const CParametersMap& m) {
  std::string s;
  m.GetString("warning", &s);
  return s;
}

// Takes image indices, border included: for array and class volumes they are one higher than the
// voxel's place in the loaded region. The cast relies on the image holding unsigned char scalars.
unsigned char ImageVoxel(const CGrayVolume& v, int i, int j, int k) {
  return *static_cast<unsigned char*>(v.GetImage()->GetScalarPointer(i, j, k));
}

// Walks the scalars as one flat run of bytes, one per point. The border is counted too, so a
// border voxel wrongly marked inside changes the result.
int CountInside(const CGrayVolume& v) {
  const vtkIdType n = v.GetImage()->GetNumberOfPoints();
  const auto* p = static_cast<const unsigned char*>(v.GetImage()->GetScalarPointer());
  return static_cast<int>(std::count(p, p + n, 0));
}

// ---------------------------------------------------------------- from an array

TEST(CGrayVolumeArray, ImageHasBorderOriginAndUnitSpacing) {
  CParametersMap in, out;
  in.SetArray("voxels", Voxels(4, 5, 6, [](int i, int j, int k) { return i == 1 && j == 2 && k == 3; }));
  CGrayVolume v;
  ASSERT_TRUE(v.CreateFromArray(in, out));
  EXPECT_TRUE(v.IsLoaded());
  int dims[3];
  v.GetImage()->GetDimensions(dims);
  EXPECT_EQ(dims[0], 6);
  EXPECT_EQ(dims[1], 7);
  EXPECT_EQ(dims[2], 8);
  double origin[3], spacing[3];
  v.GetImage()->GetOrigin(origin);
  v.GetImage()->GetSpacing(spacing);
  for (int a = 0; a < 3; ++a) {
    // With the origin at -1 and spacing 1, image index 1 lies at -1 + 1 * 1 = 0, so input voxel 0
    // keeps coordinate 0 in spite of the border.
    EXPECT_EQ(origin[a], -1);
    EXPECT_EQ(spacing[a], 1);
  }
  // Input voxel (1, 2, 3) is image voxel (2, 3, 4); nothing else is inside.
  EXPECT_EQ(ImageVoxel(v, 2, 3, 4), 0);
  // Together with the check above this shows that the other 335 of the 6 * 7 * 8 = 336 image
  // voxels, border included, are not inside.
  EXPECT_EQ(CountInside(v), 1);
  EXPECT_EQ(Error(out), "");
}

TEST(CGrayVolumeArray, OnlyPositiveValuesAreInside) {
  CParametersMap in, out;
  auto a = std::make_unique<CDoubleArray>();
  a->Create(3, 4, 1, 1);
  // NaN is here because it fails every ordered comparison: a test for "greater than 0" leaves it
  // outside, whereas a negated "not above 0" test would let it in.
  const double values[4] = {0.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i < 4; ++i) a->SetAtAbsoluteIndex(values[i], i);
  in.SetArray("voxels", std::move(a));
  CGrayVolume v;
  ASSERT_TRUE(v.CreateFromArray(in, out));
  EXPECT_EQ(ImageVoxel(v, 1, 1, 1), 0);
  EXPECT_EQ(CountInside(v), 1);
}

TEST(CGrayVolumeArray, ScaleSetsSpacingAndOrigin) {
  CParametersMap in, out;
  in.SetArray("voxels", Voxels(2, 2, 2, [](int, int, int) { return true; }));
  in.SetArray("scale", Values(3, 0, {2, 2, 3}));
  CGrayVolume v;
  ASSERT_TRUE(v.CreateFromArray(in, out));
  double origin[3], spacing[3];
  v.GetImage()->GetOrigin(origin);
  v.GetImage()->GetSpacing(spacing);
  // The border is one voxel thick in scaled units, so the origin is minus the scale. On z, image
  // index 1 lies at -3 + 1 * 3 = 0.
  EXPECT_EQ(origin[0], -2);
  EXPECT_EQ(origin[1], -2);
  EXPECT_EQ(origin[2], -3);
  EXPECT_EQ(spacing[2], 3);
  EXPECT_EQ(Warning(out), "");
}

TEST(CGrayVolumeArray, UnusableScaleIsIgnoredWithAWarning) {
  const double inf = std::numeric_limits<double>::infinity();
  // A bad scale does not fail the load. The array is dropped as a whole: {2, 0, 2} must give
  // spacing 1 on each axis, not 2 on the axes whose values were usable.
  const struct {
    std::vector<double> values;
    const char* warning;
  } cases[] = {
      {{2, 2}, "'scale' dimensions are invalid - array ignored"},
      {{1, 2, 3, 4}, "'scale' dimensions are invalid - array ignored"},
      {{2, 0, 2}, "'scale' values are invalid - array ignored"},
      {{2, inf, 2}, "'scale' values are invalid - array ignored"},
      {{std::nan(""), 1, 1}, "'scale' values are invalid - array ignored"},
  };
  for (const auto& c : cases) {
    CParametersMap in, out;
    in.SetArray("voxels", Voxels(1, 1, 1, [](int, int, int) { return true; }));
    in.SetArray("scale", Values(static_cast<int>(c.values.size()), 0, c.values));
    CGrayVolume v;
    ASSERT_TRUE(v.CreateFromArray(in, out));
    EXPECT_EQ(Warning(out), c.warning);
    double spacing[3];
    v.GetImage()->GetSpacing(spacing);
    EXPECT_EQ(spacing[0], 1);
    EXPECT_EQ(spacing[1], 1);
    EXPECT_EQ(spacing[2], 1);
  }
}

TEST(CGrayVolumeArray, MissingOrFlatArrayIsRefused) {
  {
    CParametersMap in, out;
    CGrayVolume v;
    EXPECT_FALSE(v.CreateFromArray(in, out));
    EXPECT_EQ(Error(out), "No array named 'voxels' supplied");
    EXPECT_FALSE(v.IsLoaded());
  }
  {
    CParametersMap in, out;
    // Twelve values in two dimensions: the refusal is about the number of dimensions, not about an
    // empty array.
    in.SetArray("voxels", Values(3, 4, std::vector<double>(12, 1.0)));
    CGrayVolume v;
    EXPECT_FALSE(v.CreateFromArray(in, out));
    EXPECT_EQ(Error(out), "Array must be in 3-dimensional");
    EXPECT_EQ(v.BuildMesh(), nullptr);
  }
}

// ---------------------------------------------------------------- marching cubes

TEST(CGrayVolumeMesh, NeverLoadedGivesNoMesh) {
  CGrayVolume v;
  EXPECT_EQ(v.BuildMesh(), nullptr);
}

// The surface of one voxel is the octahedron through the six face centres of
// its neighbourhood: one point half a spacing out along each axis.
TEST(CGrayVolumeMesh, SingleVoxelGivesOctahedronAroundOrigin) {
  // An empty scale means that none is passed, and s is the spacing expected then.
  const struct {
    std::vector<double> scale;
    double s[3];
  } cases[] = {{{}, {1, 1, 1}}, {{2, 2, 3}, {2, 2, 3}}};
  for (const auto& c : cases) {
    CParametersMap in, out;
    in.SetArray("voxels", Voxels(1, 1, 1, [](int, int, int) { return true; }));
    if (!c.scale.empty()) in.SetArray("scale", Values(3, 0, c.scale));
    CGrayVolume v;
    ASSERT_TRUE(v.CreateFromArray(in, out));
    auto mesh = Adopt(v.BuildMesh());
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetNumberOfPoints(), 6);
    std::set<std::array<double, 3>> expected;
    for (int a = 0; a < 3; ++a)
      for (double sign : {-0.5, 0.5}) {
        // The contour value lies midway between inside and outside, so the surface crosses half a
        // spacing from the voxel's centre. With a scale of 3 on z the points are at -1.5 and 1.5.
        std::array<double, 3> p{0, 0, 0};
        p[a] = sign * c.s[a];
        expected.insert(p);
      }
    std::set<std::array<double, 3>> got;
    for (vtkIdType i = 0; i < 6; ++i) {
      auto p = Point(mesh, i);
      // The sets compare doubles exactly, so a rounding residue near zero would make a different
      // point. Snapping it to 0 leaves the other coordinates, at least 0.5 in size, untouched.
      for (double& x : p)
        if (std::fabs(x) < 1e-12) x = 0;
      got.insert(p);
    }
    EXPECT_EQ(got, expected);
    const auto tris = Triangles(mesh);
    // An octahedron has one face in each octant, hence eight triangles over the six points.
    ASSERT_EQ(tris.size(), 8u);
    // Every face uses one point of each axis and faces away from the voxel.
    for (const auto& t : tris) {
      std::set<int> axes;
      double centroid[3] = {0, 0, 0};
      for (vtkIdType id : t) {
        const auto p = Point(mesh, id);
        for (int a = 0; a < 3; ++a) {
          if (p[a] != 0) axes.insert(a);
          // The sum is not divided by three, since just its direction matters below.
          centroid[a] += p[a];
        }
      }
      EXPECT_EQ(axes.size(), 3u);
      const auto n = FaceNormal(mesh, t);
      // The voxel is centred on the origin, so the centroid's direction points outwards. A
      // positive product means that the face normal does too.
      EXPECT_GT(n[0] * centroid[0] + n[1] * centroid[1] + n[2] * centroid[2], 0);
    }
  }
}

// Triangles are compared by position in the list and by point id, so BuildMesh has to keep both
// the points' and the cells' order of plain marching cubes and swap the first and last id of a
// triangle. A step that merged or reordered points would break this test even if the surface
// looked the same.
TEST(CGrayVolumeMesh, WindingIsReversedAgainstMarchingCubes) {
  CParametersMap in, out;
  in.SetArray("voxels", Voxels(5, 4, 3, [](int i, int j, int k) { return (i + j + k) % 3 != 0; }));
  CGrayVolume v;
  ASSERT_TRUE(v.CreateFromArray(in, out));
  auto mesh = Adopt(v.BuildMesh());
  ASSERT_TRUE(mesh);

  vtkNew<vtkMarchingCubes> raw;
  raw->SetInputData(v.GetImage());
  // Must be the contour value BuildMesh uses; 0.5 separates inside 0 from outside 1.
  raw->SetValue(0, 0.5);
  raw->ComputeNormalsOff();
  raw->ComputeGradientsOff();
  raw->ComputeScalarsOff();
  raw->Update();
  const auto ours = Triangles(mesh);
  const auto theirs = Triangles(raw->GetOutput());
  // These are ASSERTs because the loop reads theirs[i] for each index of ours, and because two
  // empty lists would pass without comparing anything.
  ASSERT_EQ(ours.size(), theirs.size());
  ASSERT_GT(ours.size(), 0u);
  ASSERT_EQ(mesh->GetNumberOfPoints(), raw->GetOutput()->GetNumberOfPoints());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i][0], theirs[i][2]);
    EXPECT_EQ(ours[i][1], theirs[i][1]);
    EXPECT_EQ(ours[i][2], theirs[i][0]);
  }
}

TEST(CGrayVolumeMesh, ReverseTrianglesLeavesOtherPolygonsAlone) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 4; ++i) points->InsertNextPoint(i, i * i, 0);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType quad[4] = {0, 1, 2, 3}, tri[3] = {3, 1, 0};
  polys->InsertNextCell(4, quad);
  polys->InsertNextCell(3, tri);
  data->SetPoints(points);
  data->SetPolys(polys);
  // Works in place on the given data. The triangle (3, 1, 0) becomes (0, 1, 3), while the
  // quadrilateral keeps its order.
  CGrayVolume::ReverseTriangles(data);
  // NewIterator hands its reference to the caller; TakeSmartPointer takes that one over without
  // adding another, so the iterator is released at the end of the test.
  auto it = vtk::TakeSmartPointer(data->GetPolys()->NewIterator());
  it->GoToFirstCell();
  vtkIdType n = 0;
  const vtkIdType* ids = nullptr;
  it->GetCurrentCell(n, ids);
  // The ids are copied into a vector at once, because the pointer is good only until the iterator
  // moves on.
  EXPECT_EQ(std::vector<vtkIdType>(ids, ids + n), std::vector<vtkIdType>({0, 1, 2, 3}));
  it->GoToNextCell();
  it->GetCurrentCell(n, ids);
  EXPECT_EQ(std::vector<vtkIdType>(ids, ids + n), std::vector<vtkIdType>({0, 1, 3}));
}

// ---------------------------------------------------------------- byte order

TEST(SwizzleInts, ReversesEveryInteger) {
  // -2 is 0xFFFFFFFE, whose bytes reversed are 0xFEFFFFFF. The casts to unsigned let such patterns
  // be compared without a sign.
  int values[3] = {0x01020304, -2, 0};
  SwizzleInts(values, 3);
  EXPECT_EQ(static_cast<unsigned>(values[0]), 0x04030201u);
  EXPECT_EQ(static_cast<unsigned>(values[1]), 0xFEFFFFFFu);
  EXPECT_EQ(values[2], 0);
  // Reversing twice restores a value, so a second call brings the first two back.
  SwizzleInts(values, 2);
  EXPECT_EQ(values[0], 0x01020304);
  EXPECT_EQ(values[1], -2);
}

// ---------------------------------------------------------------- class files

TEST(CGrayVolumeClass, MatterClassNames) {
  // Case does not matter but the whole name must match: "gray " with a trailing blank and the
  // spelling "grey" both fall back to 16, the same value as "white". In hex the three values are
  // 0x20, 0x30 and 0x10, the class bits kept by the mask 0x70.
  const struct {
    const char* name;
    unsigned char value;
  } cases[] = {{"gray", 32}, {"GRAY", 32}, {"Gray", 32}, {"csf", 48}, {"cSf", 48},
               {"white", 16}, {"grey", 16}, {"", 16}, {"gray ", 16}};
  for (const auto& c : cases) EXPECT_EQ(CGrayVolume::ClassValueFromName(c.name), c.value) << c.name;
}

// A 12 x 10 x 9 class file whose voxel classes come from their position.
struct ClassFixture {
  ClassFields fields;
  // The region bounds are inclusive: 2..9, 1..8 and 3..7 select 8 x 8 x 5 voxels. The lower bounds
  // differ from axis to axis, so mixed-up axes show in the results.
  ClassFixture() {
    fields.xsize = 12;
    fields.ysize = 10;
    fields.zsize = 9;
    fields.voi_xmin = 2;
    fields.voi_xmax = 9;
    fields.voi_ymin = 1;
    fields.voi_ymax = 8;
    fields.voi_zmin = 3;
    fields.voi_zmax = 7;
  }
  // Bits outside 0x70 are noise the loader must ignore.
  static unsigned char Voxel(int x, int y, int z) {
    // The remainder of x + y + z by 3 picks the class: 0 gives 0x20 (gray), 1 gives 0x10 (white),
    // 2 gives 0x30 (csf).
    const unsigned char cls = (x + y + z) % 3 == 0 ? 0x20 : ((x + y + z) % 3 == 1 ? 0x10 : 0x30);
    // 0x8F is the complement of 0x70, so the noise cannot alter the class. Voxel (2, 1, 3) has sum
    // 6 and noise 15, giving 0x20 | 0x0F = 0x2F, and masking returns 0x20.
    return static_cast<unsigned char>(cls | ((x * 7 + y) & 0x8F));
  }
};

TEST(CGrayVolumeClass, HeaderIsParsedAndDataFollowIt) {
  ClassFixture f;
  f.fields.csf_mean = 300;  // only the low byte is kept
  const std::string text = ClassHeaderText(f.fields);
  CGrayVolume::ClassHeader h;
  int offset = -1;
  ASSERT_TRUE(CGrayVolume::ParseClassHeader(text.c_str(), h, &offset));
  // The offset counts the separator after the last value, so the data begin right behind the
  // header text.
  EXPECT_EQ(offset, static_cast<int>(text.size()));
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.minor, 1);
  EXPECT_EQ(h.voi_xmin, 2);
  EXPECT_EQ(h.voi_zmax, 7);
  EXPECT_EQ(h.xsize, 12);
  EXPECT_EQ(h.ysize, 10);
  EXPECT_EQ(h.zsize, 9);
  // 300 is 0x12C, so the byte kept is 0x2C, or 44.
  EXPECT_EQ(h.csf_mean, 300 & 0xFF);
  EXPECT_EQ(h.gray_mean, 120);
  EXPECT_EQ(h.white_mean, 200);
}

TEST(CGrayVolumeClass, SelectedClassInsideRegionBecomesInside) {
  ClassFixture f;
  TempDir dir;
  const std::string path = dir.file("brain.class");
  writeFileBytes(path, ClassFile(f.fields, ClassFixture::Voxel));
  // Null stands for leaving "matter_class" out, which has to act like an unknown name and select
  // white.
  const char* const matters[] = {"gray", "CSF", "white", nullptr};
  for (const char* matter : matters) {
    CParametersMap in, out;
    if (matter) in.SetString("matter_class", matter);
    const unsigned char want = CGrayVolume::ClassValueFromName(matter ? matter : "");
    CGrayVolume v;
    ASSERT_TRUE(v.LoadClass(path, in, out)) << Error(out);
    int dims[3];
    v.GetImage()->GetDimensions(dims);
    // An inclusive range holds max - min + 1 voxels and the border adds two: 9 - 2 + 3 = 10.
    EXPECT_EQ(dims[0], 9 - 2 + 3);
    EXPECT_EQ(dims[1], 8 - 1 + 3);
    EXPECT_EQ(dims[2], 7 - 3 + 3);
    double origin[3];
    v.GetImage()->GetOrigin(origin);
    EXPECT_EQ(origin[0], 1);
    EXPECT_EQ(origin[1], 0);
    EXPECT_EQ(origin[2], 2);
    // Image voxel (i, j, k) is file voxel (i + 1, j, k + 2); the border is outside.
    for (int k = 0; k < dims[2]; ++k)
      for (int j = 0; j < dims[1]; ++j)
        for (int i = 0; i < dims[0]; ++i) {
          // The file does have voxels where the border lies, and some are of the wanted class.
          // Forcing the border to outside checks that nothing beyond the region leaks into the
          // image.
          const bool border = i == 0 || j == 0 || k == 0 || i == dims[0] - 1 || j == dims[1] - 1 || k == dims[2] - 1;
          const bool inside = !border && (ClassFixture::Voxel(i + 1, j, k + 2) & 0x70) == want;
          ASSERT_EQ(ImageVoxel(v, i, j, k), inside ? 0 : 1) << i << " " << j << " " << k;
        }
  }
}

TEST(CGrayVolumeClass, GrayByteWithLowBitsCountsAsGray) {
  ClassFields f;
  f.xsize = f.ysize = f.zsize = 11;  // 1331 bytes: the file passes 1024
  f.voi_xmin = f.voi_ymin = f.voi_zmin = 5;
  f.voi_xmax = f.voi_ymax = f.voi_zmax = 5;
  TempDir dir;
  writeFileBytes(dir.file("one.class"), ClassFile(f, [](int x, int y, int z) {
                   // 0x25 & 0x70 is 0x20, so the low bits must not stop this voxel from counting
                   // as gray.
                   return static_cast<unsigned char>(x == 5 && y == 5 && z == 5 ? 0x25 : 0x10);
                 }));
  CParametersMap in, out;
  in.SetString("matter_class", "gray");
  CGrayVolume v;
  ASSERT_TRUE(v.LoadClass(dir.file("one.class"), in, out));
  // The region is the one voxel (5, 5, 5), and the border moves it to image index (1, 1, 1).
  EXPECT_EQ(ImageVoxel(v, 1, 1, 1), 0);
  EXPECT_EQ(CountInside(v), 1);
  // The single voxel sits at its file coordinates.
  auto mesh = Adopt(v.BuildMesh());
  ASSERT_TRUE(mesh);
  double b[6];
  mesh->GetBounds(b);
  // The origin at 5 - 1 = 4 puts image index 1 at 5, and the surface lies half a voxel to either
  // side: 4.5 and 5.5.
  EXPECT_DOUBLE_EQ(b[0], 4.5);
  EXPECT_DOUBLE_EQ(b[1], 5.5);
}

// A class file whose header is complete but which is shorter than 1024 bytes.
TEST(CGrayVolumeClass, ShortFileFailsHeader) {
  ClassFields f;
  f.xsize = f.ysize = f.zsize = 4;
  f.voi_xmax = f.voi_ymax = f.voi_zmax = 3;
  TempDir dir;
  const auto bytes = ClassFile(f, [](int, int, int) { return 0x20; });
  // Guards the setup: if the header text grew until the file reached 1024 bytes, the load would no
  // longer fail for the reason tested here.
  ASSERT_LT(bytes.size(), 1024u);
  writeFileBytes(dir.file("short.class"), bytes);
  CParametersMap in, out;
  CGrayVolume v;
  EXPECT_FALSE(v.LoadClass(dir.file("short.class"), in, out));
  EXPECT_EQ(Error(out), "Failed to read header");
  EXPECT_FALSE(v.IsLoaded());
}

TEST(CGrayVolumeClass, TruncatedDataFail) {
  ClassFixture f;
  auto bytes = ClassFile(f.fields, ClassFixture::Voxel);
  // The header promises 12 * 10 * 9 = 1080 data bytes and one is gone. The loader reports this
  // with the "Not enough memory" text checked below.
  bytes.resize(bytes.size() - 1);
  TempDir dir;
  writeFileBytes(dir.file("cut.class"), bytes);
  CParametersMap in, out;
  CGrayVolume v;
  EXPECT_FALSE(v.LoadClass(dir.file("cut.class"), in, out));
  EXPECT_EQ(Error(out), "Not enough memory");
  EXPECT_FALSE(v.IsLoaded());
  EXPECT_EQ(v.GetImage(), nullptr);
}

TEST(CGrayVolumeClass, MissingFile) {
  TempDir dir;
  CParametersMap in, out;
  CGrayVolume v;
  EXPECT_FALSE(v.LoadClass(dir.file("none.class"), in, out));
  EXPECT_EQ(Error(out), "Cannot open file");
}

// Class files that lie about themselves: each must be refused with a message,
// without reading or writing outside the header copy, the data or the image.
TEST(CGrayVolumeClass, HostileFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(ClassFields&)> edit;
    const char* error;
  };
  // 4294967308 is 2^32 + 12: cut to 32 bits it would read as 12, the size that fits the data, so
  // the parser has to refuse it instead of wrapping. The bound 12 is one past the last x index,
  // 11. With a bound at either end of int, sums such as max - min + 3 could overflow, so the
  // region must be checked before its dimensions are computed.
  const Case cases[] = {
      {"negative size", [](ClassFields& f) { f.ysize = -10; }, "Invalid volume size"},
      {"zero size", [](ClassFields& f) { f.zsize = 0; }, "Invalid volume size"},
      {"size product past 32 bits", [](ClassFields& f) { f.xsize = f.ysize = f.zsize = 2000000; },
       "Invalid volume size"},
      {"size past 32 bits", [](ClassFields& f) { f.xsize = 4294967308LL; }, "Failed to read header"},
      {"region past x size", [](ClassFields& f) { f.voi_xmax = 12; }, "Region of interest outside the volume"},
      {"region below zero", [](ClassFields& f) { f.voi_ymin = -1; }, "Region of interest outside the volume"},
      {"region inverted", [](ClassFields& f) { f.voi_zmin = 7; f.voi_zmax = 6; }, "Region of interest outside the volume"},
      {"region at int max", [](ClassFields& f) { f.voi_xmax = 2147483647; }, "Region of interest outside the volume"},
      {"region at int min", [](ClassFields& f) { f.voi_xmin = -2147483647 - 1; }, "Region of interest outside the volume"},
      {"confidence not a number", [](ClassFields& f) { f.confidence = "high"; }, "Failed to read header"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ClassFixture f;
    c.edit(f.fields);
    // Data sized by the fixture, not by the lying header.
    ClassFixture honest;
    auto bytes = ClassFile(honest.fields, ClassFixture::Voxel);
    const std::string header = ClassHeaderText(honest.fields), lie = ClassHeaderText(f.fields);
    // Exchanges just the header text; the 1080 data bytes stay, so the file remains longer than
    // 1024 bytes and a refusal is due to the edited field.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(header.size()));
    bytes.insert(bytes.begin(), lie.begin(), lie.end());
    const std::string path = dir.file("hostile.class");
    writeFileBytes(path, bytes);
    CParametersMap in, out;
    CGrayVolume v;
    EXPECT_FALSE(v.LoadClass(path, in, out)) << c.what;
    EXPECT_EQ(Error(out), c.error) << c.what;
    EXPECT_FALSE(v.IsLoaded()) << c.what;
  }
}

// Header texts that cannot be parsed, given to the parser in an exact-size
// NUL-terminated heap copy so that AddressSanitizer sees any overread.
TEST(CGrayVolumeClass, MalformedHeaderTextsFail) {
  ClassFixture f;
  const std::string good = ClassHeaderText(f.fields);
  std::string nul = good;
  // Puts the terminator inside the key "xsize", so the text ends there for the parser although
  // more bytes follow.
  nul[good.find("xsize") + 2] = '\0';
  std::string noSeparatorAtEnd = good.substr(0, good.size() - 1);  // smoothness value runs into the end
  std::string badKey = good;
  badKey.replace(good.find("ysize"), 5, "ysiz_");
  std::string swapped = good;  // keys out of order
  // One capital letter is enough to fail the parse: header keys are matched by case, unlike the
  // matter names.
  swapped.replace(good.find("minor"), 5, "mInor");
  std::string padded(1024, ' ');  // no key at all
  std::string overflow = good;
  overflow.replace(good.find("version=2"), 9, "version=99999999999999999999999");
  std::string noDigits = good;
  noDigits.replace(good.find("stdev=10"), 8, "stdev=-");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""}, {"NUL inside", nul}, {"no final separator", noSeparatorAtEnd}, {"bad key", badKey},
      {"key case", swapped}, {"blank", padded}, {"overflowing value", overflow}, {"sign only", noDigits},
  };
  for (const auto& c : cases) {
    // One byte more than the text, for the terminator set below. A fixed larger buffer would hide
    // reads past the end.
    std::unique_ptr<char[]> copy(new char[c.text.size() + 1]);
    std::memcpy(copy.get(), c.text.data(), c.text.size());
    copy[c.text.size()] = '\0';
    CGrayVolume::ClassHeader h;
    int offset = -1;
    EXPECT_FALSE(CGrayVolume::ParseClassHeader(copy.get(), h, &offset)) << c.what;
  }
}

// A header whose last value ends exactly at byte 1024 has no separator within
// the header bytes, so where the data start is unknown: refused.
TEST(CGrayVolumeClass, HeaderRunningToByte1024IsRefused) {
  ClassFixture f;
  std::string header = ClassHeaderText(f.fields);
  header.pop_back();                            // drop the final separator
  // The zeros go in before the value's last character, which fills the header up to exactly 1024
  // bytes and leaves no room for a separator.
  const size_t digits = 1024 - header.size();   // pad smoothness with leading zeros
  header.insert(header.size() - 1, std::string(digits, '0'));
  ASSERT_EQ(header.size(), 1024u);
  std::vector<unsigned char> bytes(header.begin(), header.end());
  // 0x20 is also the ASCII blank, so a parser that read on past byte 1024 would find whitespace in
  // the data and wrongly accept the header.
  bytes.resize(bytes.size() + 12 * 10 * 9, 0x20);
  TempDir dir;
  writeFileBytes(dir.file("edge.class"), bytes);
  CParametersMap in, out;
  CGrayVolume v;
  EXPECT_FALSE(v.LoadClass(dir.file("edge.class"), in, out));
  EXPECT_EQ(Error(out), "Failed to read header");

  // One byte shorter, the separator is byte 1023 and the header is sound.
  header.erase(header.size() - 2, 1);
  header += "\n";
  ASSERT_EQ(header.size(), 1024u);
  std::vector<unsigned char> ok(header.begin(), header.end());
  ok.resize(ok.size() + 12 * 10 * 9, 0x20);
  writeFileBytes(dir.file("ok.class"), ok);
  // A fresh map, since the first one still holds the error from the refused file. The volume is
  // reused on purpose: a failed load must not spoil the next one.
  CParametersMap out2;
  EXPECT_TRUE(v.LoadClass(dir.file("ok.class"), in, out2)) << Error(out2);
}

TEST(CGrayVolumeClass, FailedLoadDropsEarlierVolume) {
  ClassFixture f;
  TempDir dir;
  writeFileBytes(dir.file("good.class"), ClassFile(f.fields, ClassFixture::Voxel));
  CParametersMap in, out;
  CGrayVolume v;
  ASSERT_TRUE(v.LoadClass(dir.file("good.class"), in, out));
  // The failure comes as early as opening the file, and the volume loaded before must be gone even
  // then.
  EXPECT_FALSE(v.LoadClass(dir.file("missing.class"), in, out));
  EXPECT_FALSE(v.IsLoaded());
  EXPECT_EQ(v.GetImage(), nullptr);
  EXPECT_EQ(v.BuildMesh(), nullptr);
}

// ---------------------------------------------------------------- gray files

TEST(CGrayVolumeGray, NodesBecomeInside) {
  TempDir dir;
  // (3, 4, 5) is listed twice but marks one voxel, so four nodes give three inside voxels. (6, 1,
  // 2) and (3, 4, 5) reach the last index on x, and on y and z.
  const std::vector<std::array<std::int32_t, 3>> nodes = {{0, 0, 0}, {3, 4, 5}, {3, 4, 5}, {6, 1, 2}};
  writeFileBytes(dir.file("a.gray"), GrayFile(7, 5, 6, 4, nodes));
  CParametersMap out;
  CGrayVolume v;
  ASSERT_TRUE(v.LoadGray(dir.file("a.gray"), out)) << Error(out);
  int dims[3];
  v.GetImage()->GetDimensions(dims);
  EXPECT_EQ(dims[0], 7);
  EXPECT_EQ(dims[1], 5);
  EXPECT_EQ(dims[2], 6);
  double origin[3];
  v.GetImage()->GetOrigin(origin);
  // Without a border the origin stays at 0, and node coordinates are image indices as they stand.
  EXPECT_EQ(origin[0], 0);
  EXPECT_EQ(ImageVoxel(v, 0, 0, 0), 0);
  EXPECT_EQ(ImageVoxel(v, 3, 4, 5), 0);
  EXPECT_EQ(ImageVoxel(v, 6, 1, 2), 0);
  EXPECT_EQ(CountInside(v), 3);
}

TEST(CGrayVolumeGray, TrailingBytesAreIgnored) {
  TempDir dir;
  // The second record lies outside the 3 x 3 x 3 volume, so reading it would fail the load with
  // "Node outside the volume".
  auto bytes = GrayFile(3, 3, 3, 1, {{1, 1, 1}, {9, 9, 9}});  // a second record past the count
  writeFileBytes(dir.file("t.gray"), bytes);
  CParametersMap out;
  CGrayVolume v;
  ASSERT_TRUE(v.LoadGray(dir.file("t.gray"), out));
  EXPECT_EQ(CountInside(v), 1);
}

TEST(CGrayVolumeGray, MissingFileAndShortHeader) {
  TempDir dir;
  CParametersMap out;
  CGrayVolume v;
  EXPECT_FALSE(v.LoadGray(dir.file("none.gray"), out));
  EXPECT_EQ(Error(out), "Cannot open file");
  // Fewer than 20 bytes: false without a message of its own.
  auto bytes = GrayFile(3, 3, 3, 0, {});
  bytes.resize(19);
  writeFileBytes(dir.file("short.gray"), bytes);
  // A separate map, as the first one already holds "Cannot open file" and would hide that this
  // failure adds no text.
  CParametersMap out2;
  EXPECT_FALSE(v.LoadGray(dir.file("short.gray"), out2));
  EXPECT_EQ(Error(out2), "");
  EXPECT_FALSE(v.IsLoaded());
}

TEST(CGrayVolumeGray, HostileFilesAreRefused) {
  using Nodes = std::vector<std::array<std::int32_t, 3>>;
  // Its cube is about 2^93, beyond 64 bits too, so the size check cannot rely on multiplying first
  // and comparing afterwards. 65536 cubed is 2^48, which would wrap to 0 in 32 bits.
  const std::int32_t big = 2147483647;
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* error;
  } cases[] = {
      {"negative size", GrayFile(-4, 4, 4, 0, {}), "Invalid volume size"},
      {"zero size", GrayFile(4, 0, 4, 0, {}), "Invalid volume size"},
      {"product past 32 bits", GrayFile(65536, 65536, 65536, 0, {}), "Invalid volume size"},
      {"largest sizes", GrayFile(big, big, big, 0, {}), "Invalid volume size"},
      {"negative node count", GrayFile(4, 4, 4, -1, {}), "Invalid node count"},
      {"count past the file", GrayFile(4, 4, 4, 3, Nodes{{1, 1, 1}, {2, 2, 2}}), "File is shorter than its node list"},
      {"count at int max", GrayFile(4, 4, 4, big, Nodes{{1, 1, 1}}), "File is shorter than its node list"},
      {"node past x", GrayFile(4, 5, 6, 2, Nodes{{1, 1, 1}, {4, 0, 0}}), "Node outside the volume"},
      {"node past z", GrayFile(4, 5, 6, 1, Nodes{{0, 0, 6}}), "Node outside the volume"},
      {"negative node", GrayFile(4, 5, 6, 1, Nodes{{0, -1, 0}}), "Node outside the volume"},
      {"node at int min", GrayFile(4, 5, 6, 1, Nodes{{-2147483647 - 1, 0, 0}}), "Node outside the volume"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFileBytes(dir.file("h.gray"), c.bytes);
    CParametersMap out;
    CGrayVolume v;
    EXPECT_FALSE(v.LoadGray(dir.file("h.gray"), out)) << c.what;
    EXPECT_EQ(Error(out), c.error) << c.what;
    EXPECT_FALSE(v.IsLoaded()) << c.what;
    // In "node past x" the first node is good and the second is not; the load must still leave no
    // image, not one that is partly filled.
    EXPECT_EQ(v.GetImage(), nullptr) << c.what;
  }
}

}  // namespace
