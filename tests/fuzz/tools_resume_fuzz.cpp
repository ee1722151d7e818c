// Feeds arbitrary bytes, as an existing output of the generator, to what
// looks at such a file before a run adds to it: the later revision's
// pdbFileVersion, the tracker's check of a .pdb output it appends to (its
// version, statistics, count and offset table, for both revisions' formats)
// and, for a float-stream output, the search of a resumed voxel-mode run for
// the last voxel written (which may cut an incomplete last record). The first
// byte picks the case: bit 0 a float stream (else a .pdb file), bit 1 the
// compressed stream (.SBfloat), bit 2 the later revision. The tracking data
// is a small tube written once. Any input must be taken or refused, never a
// crash, a hang or an outsized allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DTIPathwayIOLater.h"
#include "DTIVolumeIO.h"
#include "FuzzScratch.h"
#include "Tracker.h"
#include "TrackerFileFormatLater.h"

namespace {

// A tube one voxel across along x, region 1 at its first voxel and region 2
// at its last, every voxel white matter with a distribution along x.
std::string writeTube(const std::string& dir) {
  const unsigned nx = 11;
  DTIVolume<float> pdf(nx, 1, 1, 14, 1.0, 1.0, 1.0, 0.0f), wm(nx, 1, 1, 1, 1.0, 1.0, 1.0, 1.0f),
      roi(nx, 1, 1, 1, 1.0, 1.0, 1.0, 0.0f);
  const float record[14] = {0, 1, 0, 0, 0, 1, 1, 0, 0, 0, -1000, 0.9f, 1, 1};
  for (unsigned x = 0; x < nx; ++x)
    for (unsigned c = 0; c < 14; ++c) pdf.setScalar(record[c], x, 0, 0, c);
  roi.setScalar(1.0f, 0, 0, 0, 0);
  roi.setScalar(2.0f, nx - 1, 0, 0, 0);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 4; ++b)
      for (DTIVolume<float>* v : {&pdf, &wm, &roi}) v->sto_xyz[a][b] = v->qto_xyz[a][b] = a == b ? 1.0 : 0.0;
  if (!DTIVolumeIO::saveVolumeNifti(&pdf, (dir + "/pdf.nii.gz").c_str()) ||
      !DTIVolumeIO::saveVolumeNifti(&wm, (dir + "/wm.nii.gz").c_str()) ||
      !DTIVolumeIO::saveVolumeNifti(&roi, (dir + "/roi.nii.gz").c_str()))
    std::abort();
  const std::string params = dir + "/params.txt";
  std::ofstream(params) << "Parameters Version: 1\nImage Directory: " << dir
                        << "/\nWM Mask Filename: wm.nii.gz\nPDF Filename: pdf.nii.gz\nROI Mask Filename: roi.nii.gz\n"
                           "Desired Samples: 2\nMax Pathway Nodes: 16\nMin Pathway Nodes: 2\nStep Size (mm): 1\n"
                           "VOI1 Starts Tracks: true\nVOI2 Starts Tracks: true\nSave Out Spacing: 1\n"
                           "WM Mask Threshold: 0.5\nAbsorption Rate WM: 0.9\n"
                           "Absorption Rate Penalty for NonWM: 1.38e-87\n"
                           "Local Path Segment Smoothness Standard Deviation: 14\n"
                           "Local Path Segment Angle Cutoff (degrees): 90\n"
                           "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n";
  return params;
}

const std::string& params() {
  static const std::string path = [] {
    std::cerr.setstate(std::ios::badbit);  // the loaders' progress and messages
    std::cout.setstate(std::ios::badbit);
    std::filesystem::create_directories(fuzz::scratchPath());
    return writeTube(fuzz::scratchPath());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool stream = data[0] & 1, compressed = data[0] & 2, later = data[0] & 4;
  const std::string& info = params();
  const std::string out =
      fuzz::scratchPath() + (stream ? (compressed ? "/out.SBfloat" : "/out.Bfloat") : "/out.pdb");
  fuzz::writeWholeFile(out, data + 1, size - 1);

  std::string error;
  if (!stream) (void)DTIPathwayIOLater::pdbFileVersion(out, error);
  std::ostringstream log;
  Tracker tracker(log);
  if (later) tracker.setFileFormat(std::make_unique<TrackerFileFormatLater>());
  // An existing .pdb output is checked before a run appends to it; a
  // float-stream output is searched when a voxel-mode run resumes.
  if (tracker.setupFromOptionsFile(info, out, stream, !stream, false, false, true) && stream)
    (void)tracker.getLastSavedID();
  std::filesystem::remove(out);
  return 0;
}
