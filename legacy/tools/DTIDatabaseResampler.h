// The database resampling tool (pindrosel): reads an older parameters file
// with its volumes and one or more version-less databases, gives every
// pathway a score (absorption, prior and likelihood under three scoring
// parameters) and an importance weight (the score less the log probability
// that end-segment regrowth grows the pathway), and over a grid of the three
// parameters around the file's values selects pathways by one of five rules
// and writes each selection as a database with one statistic per pathway,
// optionally with "score_" and "id_" side files.
//
// Messages go to the error stream; failures raise DTIFatalError.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/tools/DTIToolVolumes.h"

namespace legacy {

class DTIDatabaseResampler {
 public:
  struct Options {
    std::string paramsFile;  // "-i"
    std::string outputBase;  // "-o"
    float kSmoothRange = 0, kSmoothStep = 1;
    float kLengthRange = 0, kLengthStep = 1;
    float kDispRange = 0, kDispStep = 1;
    int ns = 0;
    double lw = -1, lp = -1;
    int lwn = 0, lpn = 0, cns = 0;
    bool sideFiles = false;  // "-sf"
    std::vector<std::string> inputs;
  };

  // One pathway that survived scoring at a grid point.
  struct PathSample {
    double weight;
    unsigned index;
  };
  // Selected pathway index -> its value, walked in ascending index.
  using Selection = std::map<unsigned, double>;

  struct GridPoint {
    double kSmooth, kLength, kDisp;
  };

  static const char* usage();
  // The argument loop over args (the program name excluded). False, with
  // what to print before the usage text (the "Unknown option" line, or
  // nothing), for a command line that is refused: no argument, an option the
  // loop does not know, an option without its value, no input file, a
  // missing "-i" or "-o", or a range or step that is negative or not finite.
  static bool parseArguments(const std::vector<std::string>& args, Options& o, std::string& message);

  explicit DTIDatabaseResampler(Options o);
  ~DTIDatabaseResampler();
  DTIDatabaseResampler(const DTIDatabaseResampler&) = delete;
  DTIDatabaseResampler& operator=(const DTIDatabaseResampler&) = delete;

  // The whole run: set-up, generation probabilities, every grid point.
  void run();

  // ----- the run's steps
  // Parameters, volumes (with the mask fold) and the input databases.
  void setUp();
  // Whether the generation probability is computed (no "-lp" of 0 or more,
  // no "-lpn" or "-cns" above 0).
  bool usesGenerationProbability() const;
  // g for every input pathway (0 each when not used).
  void computeGenerationProbabilities();
  // The grid's points, kSmooth outermost, kDisp innermost.
  std::vector<GridPoint> grid() const;
  // Scores, selects and writes the database (and side files) of one point.
  void resample(const GridPoint& point);

  // The score of one pathway at a grid point: absorption, prior and
  // likelihood, or 0 with "-cns".
  double score(DTIPathway* path, const GridPoint& point) const;
  // The database name of a grid point.
  std::string databaseName(const GridPoint& point) const;

  // ----- the selection, on samples in input order
  // Sorts by weight, highest first, ties in input order (unless "-cns"),
  // then applies the first rule that the options ask for.
  static Selection select(std::vector<PathSample>& samples, const Options& o, std::ostream& log);
  // n draws with replacement, each sample with probability proportional to
  // exp(weight) (computed as exp(weight - best), so that no sum overflows or
  // underflows): for a uniform u in (0, 1) the sample k of the smallest
  // cumulative sum not below u times the total. A drawn index's value counts
  // its draws.
  static void drawWithReplacement(const std::vector<PathSample>& samples, long n, Selection& out, std::ostream& log);

  const DTIPathwayDatabase* input() const { return _input.get(); }
  const std::vector<double>& generationLogProbabilities() const { return _generation; }
  const DTITractParamsFile* params() const { return _params.get(); }

 private:
  Options _o;
  std::unique_ptr<DTITractParamsFile> _params;
  DTIToolVolumes _volumes;
  DTIVector _voxel;
  double _origin[3] = {0, 0, 0};
  std::unique_ptr<DTIPathwayDatabase> _input;
  std::vector<double> _generation;
};

}  // namespace legacy
