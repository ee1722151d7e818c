// Loads DTIVolume<float> from NIfTI-1 files (plain or gzip-compressed, single
// file or header/image pair), optionally a sub-box of the grid only, and saves
// volumes as gzip-compressed single-file NIfTI-1 with float32 data.
//
// A sub-box is int[6]: xmin, xmax, ymin, ymax, zmin, zmax, inclusive voxel
// indices of the file's grid. It is clamped in place (a negative minimum
// becomes 0, a maximum at or beyond the size becomes size - 1); a box that is
// empty after clamping is refused with a message.
#pragma once

#include "DTIVolume.h"
#include "InputFile.h"

#include <string>

class DTIVolumeIO {
 public:
  // Why a load failed (see DTINiftiIO::readImage): a file that is not there
  // at all, one that is there but holds no complete image (truncated,
  // impossible sizes, unreadable or inconsistent header) or that the loader
  // cannot use, or a sound file of which the sub-box asked for holds no voxel.
  enum class LoadFailure { None, Missing, Unusable, EmptyBox };

  // What went wrong with the last failed load, for callers that report it
  // themselves: with a report given, the loaders print nothing of their own.
  struct LoadReport {
    LoadFailure failure = LoadFailure::None;
    std::string message;  // a sentence naming the file
    // The name as given, as the reader opened it (DTINiftiIO::ValueNotes).
    kelvane::InputFile::State file = kelvane::InputFile::State::Readable;
    std::string fileReason;  // the system's words when it could not be opened
  };

  // What a volume's values are, which decides how a value that is not a
  // finite number is taken: a measurement (diffusion signal, tensors,
  // orientation parameters, FA) holding one is refused, naming the file and
  // the first such voxel; a mask or label volume reads it as 0 (outside).
  enum class Values { Measured, Mask };

  // New volumes owned by the caller, or null when the file cannot be read.
  // Without a report the reason is printed on the error stream (a missing
  // file quietly: nifticlib has already said so).
  static DTIVolume<float>* loadScalarVolumeNifti(const char* filename, int* box = nullptr,
                                                 LoadReport* report = nullptr, Values values = Values::Measured);
  static DTIVolume<float>* loadVectorVolumeNifti(const char* filename, int* box = nullptr,
                                                 LoadReport* report = nullptr, Values values = Values::Measured);
  static DTIVolume<float>* loadTensorVolumeNifti(const char* filename, int* box = nullptr,
                                                 LoadReport* report = nullptr, Values values = Values::Measured);

  // Fills an existing volume: 0 on success, -1 on failure (volume unchanged).
  static int loadVolumeNiftiNew(const char* filename, DTIVolume<float>* volume, int* box = nullptr,
                                LoadReport* report = nullptr, Values values = Values::Measured);
  // The same result through a whole-image conversion to doubles.
  static int loadVolumeNifti(const char* filename, DTIVolume<float>* volume, int* box = nullptr,
                             LoadReport* report = nullptr, Values values = Values::Measured);

  // Both savers write <name without NIfTI ending>.nii.gz and return true when
  // the whole file was written; on failure they print the reason and leave an
  // existing file of that name as it was.
  // All components: a 3-D file when lDim is 1, else 4-D. A transform that
  // is not finite is never written (the save fails); a volume without an
  // sform of its own is written with its qform matrix as sform.
  static bool saveVolumeNifti(const DTIVolume<float>* volume, const char* filename);
  // Component 0 only, as a 3-D file.
  static bool saveVolumeNifti3D(const DTIVolume<float>* volume, const char* filename);

  // Clamps the box (when given) to nx, ny, nz, replaces those by the box
  // sizes and writes the box minima to offsets[0..2]; without a box the
  // offsets are 0 and the sizes stay. False (sizes 0) when the box is empty.
  static bool setDimsWithCoords(int* box, int& nx, int& ny, int& nz, int* offsets);
};
