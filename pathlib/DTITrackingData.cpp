/*
 * Fills one record with what a tracking run reads from disk: the parameters come first, then the
 * three volumes they name, then seed lists made from the region labels. load() starts by emptying
 * the record, so one object can be loaded again. A failed load keeps what it had read so far until
 * the next load or the destructor clears it.
 */
#include "DTITrackingData.h"

#include "DTIVolumeGrid.h"
#include "DTIVolumeIO.h"

#include <cmath>
#include <iostream>
#include <sstream>

int DTITrackingData::labelOf(float value) {
  // The test is written as a negation so that NaN, which fails both comparisons, ends up at 0 too.
  // Casting a float that int cannot hold is undefined behaviour, so the range has to be checked
  // before the cast. For example 2.9 gives 2, -0.5 gives 0 and 3e9 gives 0.
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<int>(value);
}

bool DTITrackingData::sameGrid(const DTIVolume<float>* a, const char* nameA, const DTIVolume<float>* b,
                               const char* nameB, std::string& error, const char* fileA, const char* fileB) {
  // A missing volume agrees with anything. That is why load() compares all three pairs: without a
  // PDF volume, only the WM and VOI pair still finds a mismatch.
  if (!a || !b) return true;
  return DTIVolumeGrid::same(DTIVolumeGrid::of(*a), std::string(nameA) + " volume", fileA ? fileA : "",
                             DTIVolumeGrid::of(*b), std::string(nameB) + " volume", fileB ? fileB : "", error);
}

bool DTITrackingData::load(const char* filename, bool voxelMode, bool verbose, std::string& error) {
  cleanup();
  error.clear();
  _params = DTITractParamsFile::load1(filename);
  if (!_params) {
    error = "Failed to load tracking parameters.";
    return false;
  }
  // These pointers refer to strings owned by _params, so _params must stay in place and unchanged
  // until the grid checks are done.
  const char* pdfName = _params->_pdf_filename.c_str();
  const char* wmName = _params->_wm_filename.c_str();
  const char* roiName = _params->_voi_mask_filename.c_str();

  // A volume that is not there is gone on without; one that is there but
  // not whole (cut short, impossible sizes) ends the load: zero-filled data
  // would pass for a real volume.
  DTIVolumeIO::LoadReport report;
  // Reads the one report that all three loads share, so it must be called right after the load it
  // judges.
  const auto unusable = [&](const char* role) {
    if (report.failure != DTIVolumeIO::LoadFailure::Unusable) return false;
    error = std::string("Cannot load the ") + role + ": " + report.message;
    return true;
  };

  if (verbose) std::cerr << "Fetching PDF volume from disk...(file: " << pdfName << ")" << std::endl;
  _pdfVol = DTIVolumeIO::loadVectorVolumeNifti(pdfName, nullptr, &report);
  if (unusable("PDF volume")) return false;
  if (!_pdfVol)
    std::cerr << "Error reading PDF volume, continuing without." << std::endl;
  else if (verbose)
    std::cerr << "Volume dimensions: " << _pdfVol->iDim << " x " << _pdfVol->jDim << " x "
              << _pdfVol->kDim << std::endl;

  if (verbose) std::cerr << "Fetching WM/GM from disk...(file: " << wmName << ")" << std::endl;
  _wmVol = DTIVolumeIO::loadScalarVolumeNifti(wmName, nullptr, &report, DTIVolumeIO::Values::Mask);
  if (unusable("white matter volume")) return false;
  if (!_wmVol) std::cerr << "Error reading WM volume, continuing without." << std::endl;

  if (verbose)
    std::cerr << "Fetching VOI mask volume from disk...(file: " << roiName << ")" << std::endl;
  _voiMaskVol = DTIVolumeIO::loadScalarVolumeNifti(roiName, nullptr, &report, DTIVolumeIO::Values::Mask);
  if (unusable("VOI mask volume")) return false;
  if (!_voiMaskVol) std::cerr << "Error reading VOI volume, continuing without." << std::endl;

  // Voxel indices of one volume are used in the others.
  if (!sameGrid(_pdfVol, "PDF", _wmVol, "WM", error, pdfName, wmName) ||
      !sameGrid(_pdfVol, "PDF", _voiMaskVol, "VOI", error, pdfName, roiName) ||
      !sameGrid(_wmVol, "WM", _voiMaskVol, "VOI", error, wmName, roiName))
    return false;

  _start_voi = 1;
  _stop_voi = 2;
  _start_seeds = new DTIRandomSeedGeneratorMask(_start_voi);
  _end_seeds = new DTIRandomSeedGeneratorMask(_stop_voi);
  // Without a region volume the load still succeeds, with both seed lists present but empty.
  if (!_voiMaskVol) return true;

  DTIVolume<float>& roi = *_voiMaskVol;
  for (unsigned k = 0; k < roi.kDim; ++k)
    for (unsigned j = 0; j < roi.jDim; ++j)
      for (unsigned i = 0; i < roi.iDim; ++i) {
        const int label = labelOf(roi.getScalar(i, j, k, 0));
        const Vector3<float> voxel{float(i), float(j), float(k)};
        // In voxel mode each voxel with a positive label becomes a start seed and is relabelled 2
        // in memory, so it then counts as the stop region; the end list stays empty. Otherwise
        // label 1 feeds the start list and label 2 the end list.
        if (voxelMode) {
          if (label > 0) {
            _start_seeds->addVoxel(voxel);
            roi.setScalar(static_cast<float>(_stop_voi), i, j, k, 0);
          }
        } else if (label == _start_voi) {
          _start_seeds->addVoxel(voxel);
        } else if (label == _stop_voi) {
          _end_seeds->addVoxel(voxel);
        }
      }
  return true;
}

bool DTITrackingData::setupFromOptionsFile(const char* filename, bool voxelMode, bool verbose) {
  std::string error;
  if (load(filename, voxelMode, verbose, error)) return true;
  std::cerr << error << std::endl;
  return false;
}

void DTITrackingData::cleanup() {
  delete _voiMaskVol;
  delete _wmVol;
  delete _pdfVol;
  delete _start_seeds;
  delete _end_seeds;
  delete _params;
  // Nulling makes a second call harmless, as when load() fails and the destructor follows.
  _voiMaskVol = _wmVol = _pdfVol = nullptr;
  _start_seeds = _end_seeds = nullptr;
  _params = nullptr;
}
