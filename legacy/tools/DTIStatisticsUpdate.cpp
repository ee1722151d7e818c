/*
 * Recomputes the statistics of every pathway in a stored database from the volumes its parameters
 * file names. The option step settles which side file is wanted, and the run then relies on that
 * choice for its range check, its importance flag and its writer. Control goes straight from
 * loading through recomputing to a check of all values, and writing starts only after that check.
 * The pathways are changed in place in one database object, which both writers then read.
 */
#include "legacy/tools/DTIStatisticsUpdate.h"

#include <cmath>
#include <fstream>
#include <string>
#include <iostream>
#include <memory>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIPathwayIO.h"
#include "legacy/sampler/DTIStatisticSets.h"
#include "legacy/sampler/DTIVolumePreparation.h"
#include "legacy/tools/DTIToolVolumes.h"

namespace legacy {

// The per-pathway index wins when both are given: s = 3 with sp = 5 selects statistic 3 per
// pathway, while sp = 5 alone selects statistic 5 per point. Without a file name the index is
// still stored, but the run neither checks nor uses it.
void DTIStatisticsUpdate::chooseStatFile(Options& o, bool hasStatFile, const std::string& statFile, bool hasS, long s,
                                         bool hasSP, long sp) {
  o.writeStatFile = hasStatFile && (hasS || hasSP);
  o.statFile = statFile;
  o.perPathway = hasS;
  o.statIndex = hasS ? s : (hasSP ? sp : 0);
}

void DTIStatisticsUpdate::run(const Options& o) {
  // The match is exact, so an empty type or "ALL" selects the lite set and its smaller index
  // range.
  const bool all = o.headerType == "all";
  const long setSize = all ? DTIStatisticSets::kStandardCount : DTIStatisticSets::kLiteCount;
  if (o.writeStatFile && (o.statIndex < 0 || o.statIndex >= setSize))
    throw DTIFatalError("Stat ID past limit. Unable to write file.");

  std::ifstream in(o.inputPaths, std::ios::binary);
  if (!in) throw DTIFatalError("Unable to access file: " + o.inputPaths);

  std::cerr << "Loading info parameters from disk ... (file: " << o.infoFile << ")\n";
  std::unique_ptr<DTITractParamsFile> p = DTIVolumePreparation::loadParameters(o.infoFile);

  std::cerr << "Loading pathways...\n";
  // The volume loads below write this origin again, and the final save stores whatever they leave
  // in it.
  double origin[3] = {0, 0, 0};
  std::unique_ptr<DTIPathwayDatabase> db = DTIPathwayIO::loadDatabase(in, origin, false);
  if (!db) throw DTIFatalError("Unable to read pathway database " + o.inputPaths + ".");
  // The output may be the same path as the input, so the stream is closed before anything is
  // saved.
  in.close();

  std::cerr << "\n";
  DTIToolVolumes v;
  v.load(*p, o.infoFile, origin);
  const DTITensorVolume* tensors = v.tensors.get();
  const DTIVectorVolume* pdf = v.pdf.get();
  const DTIScalarVolume* fa = v.fa.get();

  std::cerr << "Updating stats...\n";
  // Only the first inverse temperature is used; an empty list gets 1.0 so that element 0 exists.
  if (p->_inv_temp_vec.empty()) p->_inv_temp_vec.push_back(1.0);
  const double invTemp = p->_inv_temp_vec[0];
  if (all) {
    // Statistic 11 needs this flag, which is set only when that statistic goes to the side file.
    const bool importance = o.writeStatFile && o.statIndex == 11;
    DTIStatisticSets::computeAllStats(db.get(), tensors, fa, pdf, nullptr, p->_min_nodes, p->_max_nodes,
                                      p->_end_voi_pos, p->_end_voi_size, p->_use_absorption, importance,
                                      p->_ola_directions_filename.c_str(), p->_ola_like_lut_filename.c_str(),
                                      p->_step_size, p->_path_weight, invTemp);
  } else {
    DTIStatisticSets::computeLiteStats(
        db.get(), tensors, fa, pdf, nullptr, p->_min_nodes, p->_max_nodes, p->_end_voi_pos, p->_end_voi_size,
        p->_end_valid_cortex, p->_start_voi_pos, p->_start_voi_size, p->_start_valid_cortex, p->_use_absorption,
        p->_step_size, p->_path_weight, invTemp, p->_fa_absorption_threshold, p->_absorption_rate_normal,
        p->_absorption_rate_penalty, p->_smoothness_std, p->_lin_mid_cl, p->_lin_width_cl, p->_uniform_s);
  }

  // A statistic that is not a number comes from no input the loaders let
  // through; should one appear all the same, nothing is written.
  for (int i = 0; i < db->getNumFibers(); ++i) {
    const DTIPathway* path = db->getPathway(i);
    for (int k = 0; k < path->getNumPathStatistics(); ++k)
      if (std::isnan(path->getPathStatistic(k)))
        throw DTIFatalError("Statistic " + std::to_string(k) + " of pathway " + std::to_string(i) + " of " +
                            o.inputPaths + " is not a number; nothing is written.");
  }

  if (o.writeStatFile) {
    // The range check at the start has ruled out negative values, so the cast keeps the index.
    const unsigned index = static_cast<unsigned>(o.statIndex);
    const bool written = o.perPathway ? DTIPathwayIO::savePerPathwayStatFile(db.get(), index, o.statFile.c_str())
                                      : DTIPathwayIO::savePerPointPathwayStatFile(db.get(), index, o.statFile.c_str());
    // A failed side file ends the run before the database is saved, leaving the output database
    // unwritten.
    if (!written) throw DTIFatalError("Unable to write statistic file " + o.statFile + ".");
  }
  std::cerr << "Saving new database...\n";
  if (!DTIPathwayIO::saveDatabase(db.get(), origin, o.outputPaths.c_str()))
    throw DTIFatalError("Unable to write pathway database " + o.outputPaths + ".");
  std::cerr << "Done!\n";
}

}  // namespace legacy
