/*
 * Rescores the pathways of one or more databases under a grid of parameter values and writes one
 * resampled database per grid point. Loading and the generation probabilities happen once, as
 * neither depends on the grid point. Each point then gives a pathway the weight score minus
 * generation log probability, and select picks pathways by one of several rules. The pathway
 * objects are shared between input and output, and their statistics are overwritten at each point,
 * so scoring works from the pathways and volumes and not from stored statistics.
 */
#include "legacy/tools/DTIDatabaseResampler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIPathwayIO.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTISamplerGeometry.h"
#include "legacy/sampler/DTIVolumePreparation.h"

namespace legacy {

namespace {

// The C library's conversions: text that is not a number reads as 0.
double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
// Reads the leading digits and clamps to the range of int, so the cast cannot change the value:
// "2.7" gives 2, and 3000000000 gives INT_MAX.
int whole(const std::string& s) {
  const long v = std::strtol(s.c_str(), nullptr, 10);
  return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, v)));
}

// std::clock counts processor time, so the timings in the log leave out time spent waiting for the
// disk.
double milliseconds(std::clock_t from) { return 1000.0 * static_cast<double>(std::clock() - from) / CLOCKS_PER_SEC; }

// Progress at every i that is a multiple of total / 10.
void progress(std::ostream& log, std::size_t i, std::size_t total) {
  // total must be at least 10, or total / 10 is zero and the remainder is undefined; callers test
  // the size first. Rounding down can add a line: a total of 105 reports at every tenth i, 11
  // times from 0 to 100.
  if (i % (total / 10) == 0) log << 100.0 * static_cast<double>(i) / static_cast<double>(total) << "% done\n";
}

// A side file written whole or not at all: int32 n, then its n values.
class SideFile {
 public:
  // The writer is set up here, not at commit, so a name that cannot be created stops the run
  // before the scoring starts.
  explicit SideFile(const std::string& name) : _out(name) {
    if (!_out.ok()) throw DTIFatalError("Unable to create file " + name + ": " + _out.error());
  }
  // T fixes the width in the file, so callers name it explicitly. Values are stored little-endian
  // whatever the machine's own order.
  template <class T>
  void add(T v) {
    unsigned char b[sizeof(T)];
    kelvane::storeLE<T>(b, v);
    _bytes.insert(_bytes.end(), b, b + sizeof(T));
  }
  // Everything added so far goes out in one write. Until this is called the values exist only in
  // memory.
  void commit() {
    if (!_out.write(_bytes.data(), _bytes.size()) || !_out.commit())
      throw DTIFatalError("Unable to write file " + _out.path() + ": " + _out.error());
  }

 private:
  kelvane::AtomicFileWriter _out;
  std::vector<unsigned char> _bytes;
};

using Setter = void (*)(DTIDatabaseResampler::Options&, const std::string&);
using Options = DTIDatabaseResampler::Options;

// The options that take a value, and what each sets.
const std::map<std::string, Setter> kOptionsWithValue = {
    {"-i", [](Options& o, const std::string& v) { o.paramsFile = v; }},
    {"-o", [](Options& o, const std::string& v) { o.outputBase = v; }},
    {"-kSmoothRange", [](Options& o, const std::string& v) { o.kSmoothRange = static_cast<float>(number(v)); }},
    {"-kSmoothStep", [](Options& o, const std::string& v) { o.kSmoothStep = static_cast<float>(number(v)); }},
    {"-kLengthRange", [](Options& o, const std::string& v) { o.kLengthRange = static_cast<float>(number(v)); }},
    {"-kLengthStep", [](Options& o, const std::string& v) { o.kLengthStep = static_cast<float>(number(v)); }},
    {"-kDispRange", [](Options& o, const std::string& v) { o.kDispRange = static_cast<float>(number(v)); }},
    {"-kDispStep", [](Options& o, const std::string& v) { o.kDispStep = static_cast<float>(number(v)); }},
    {"-ns", [](Options& o, const std::string& v) { o.ns = whole(v); }},
    {"-lw", [](Options& o, const std::string& v) { o.lw = number(v); }},
    {"-lwa", [](Options&, const std::string&) {}},  // read and ignored
    {"-lwn", [](Options& o, const std::string& v) { o.lwn = whole(v); }},
    {"-lp", [](Options& o, const std::string& v) { o.lp = o.lw = number(v); }},  // the window of "-lw" too
    {"-lpn", [](Options& o, const std::string& v) { o.lpn = whole(v); }},
    {"-cns", [](Options& o, const std::string& v) { o.cns = whole(v); }},
};

}  // namespace

const char* DTIDatabaseResampler::usage() {
  return "Usage: -i options_filename -o output_paths_filename [-sf **Use this option to save out score file and path "
         "ID file**] [-kSmoothRange numRange -kSmoothStep numStepSize -kLengthRange numRange -kLengthStep "
         "numStepSize -kDispRange numRange -kDispStep numStepSize] [-ns numsamples || -lw limit_log_weight_diff || "
         "-lwns limit_numbersamples_weight_static|| -lwn limit_numbersamples_weight_diff || -lp limit_log_posterior "
         "|| -lpn limit_numbersamples_top_posterior || -cns consecutive_num_samples] input_path_file_1 "
         "[input_path_file_2 ...]";
}

// False means the arguments cannot be used. Only an unknown option also fills message; a missing
// value, missing required names or a bad grid number leave it empty, so a caller can tell the
// cases apart.
bool DTIDatabaseResampler::parseArguments(const std::vector<std::string>& args, Options& o, std::string& message) {
  message.clear();
  if (args.empty()) return false;
  std::size_t i = 0;
  // Options must come first. The first word that is empty or does not begin with '-' ends them,
  // and from there on each word is an input file, even one with a leading '-'.
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    const std::string& w = args[i];
    if (w == "-sf") {
      o.sideFiles = true;
      continue;
    }
    const auto option = kOptionsWithValue.find(w);
    if (option == kOptionsWithValue.end()) {
      message = "Unknown option '" + w + "'";
      return false;
    }
    if (i + 1 >= args.size()) return false;  // the option's value is missing
    // The increment consumes the value without looking at its first character, so a negative
    // number such as the -1 in "-lw -1" is read as a value and not as an option.
    option->second(o, args[++i]);
  }
  o.inputs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (o.inputs.empty() || o.paramsFile.empty() || o.outputBase.empty()) return false;
  // grid() divides by the step, so zero is replaced by 1. Text that is not a number also arrives
  // here as 0. With a range of 0 the step has no effect on the result, which is the centre alone.
  for (float* step : {&o.kSmoothStep, &o.kLengthStep, &o.kDispStep})
    if (*step == 0) *step = 1;
  // A negative step would move away from the grid's end for ever.
  for (float v : {o.kSmoothRange, o.kSmoothStep, o.kLengthRange, o.kLengthStep, o.kDispRange, o.kDispStep})
    if (!std::isfinite(v) || v < 0) return false;
  return true;
}

DTIDatabaseResampler::DTIDatabaseResampler(Options o) : _o(std::move(o)) {}
DTIDatabaseResampler::~DTIDatabaseResampler() = default;

// The order matters: setUp provides the parameters, volumes and input that the later steps
// dereference, and resample subtracts the generation values, which must exist for each input
// pathway.
void DTIDatabaseResampler::run() {
  setUp();
  computeGenerationProbabilities();
  for (const GridPoint& point : grid()) resample(point);
}

void DTIDatabaseResampler::setUp() {
  std::cerr << "Loading info parameters from disk ... (file: " << _o.paramsFile << ")\n";
  _params = DTIVolumePreparation::loadParameters(_o.paramsFile);
  std::cerr << "\n";
  const DTITractParamsFile& p = *_params;
  _volumes.load(p, _o.paramsFile, _origin);
  _voxel = DTISamplerGeometry::voxelSize(_volumes.tensors.get());

  // The first file creates the input database and the others are appended to it, so the first one
  // sets the number of statistics the rest must carry. Pathway indices from here on, including
  // those in the id file, are positions in this combined database.
  for (std::size_t f = 0; f < _o.inputs.size(); ++f) {
    const std::string& name = _o.inputs[f];
    std::cerr << "Loading input file: " << name << "\n";
    std::ifstream in(name, std::ios::binary);
    if (!in) throw DTIFatalError("Unable to access file: " + name);
    if (f == 0) {
      _input = DTIPathwayIO::loadDatabase(in, _origin, false);
      if (!_input) throw DTIFatalError("Unable to read pathway database " + name + ".");
    } else if (!DTIPathwayIO::loadAndAppendDatabase(_input.get(), in, _origin, false)) {
      std::ostringstream m;
      m << "Unable to add pathway database " << name << " to the input (a damaged file, or one whose pathways "
        << "do not carry the " << _input->getNumPathStatistics() << " statistics of " << _o.inputs[0] << ").";
      throw DTIFatalError(m.str());
    }
  }
}

// False for the rules that rank by score alone (-lp, -lpn) and for -cns, which takes pathways in
// input order. For the others the generation probability is divided out, which is a subtraction
// between logarithms.
bool DTIDatabaseResampler::usesGenerationProbability() const { return !(_o.lp >= 0 || _o.lpn > 0 || _o.cns > 0); }

void DTIDatabaseResampler::computeGenerationProbabilities() {
  std::cerr << "Calculating initial sampling probability...\n";
  const DTITractParamsFile& p = *_params;
  const std::size_t n = static_cast<std::size_t>(_input->getNumFibers());
  // The zeros remain when the probability is not used, so resample can subtract the entry in
  // either case.
  _generation.assign(n, 0.0);
  const bool used = usesGenerationProbability();
  const std::clock_t c0 = std::clock();
  for (std::size_t l = 0; l < n; ++l) {
    if (n > 99) progress(std::cerr, l, n);
    if (!used) continue;
    _generation[l] = DTIMutationClosedCCB::getPrevPathLogProb(
        _input->getPathway(static_cast<int>(l)), nullptr, _volumes.tensors.get(), _volumes.fa.get(), _volumes.pdf.get(),
        p._end_voi_pos, p._end_voi_size, p._end_valid_cortex, _voxel, p._path_weight, p._min_nodes,
        p._fa_absorption_threshold, 0, 0, false, p._lin_mid_cl, p._lin_width_cl, p._uniform_s);
  }
  // The test of n avoids a division by zero for an input without pathways.
  std::cerr << "Path generation probability calculation takes: " << (n ? milliseconds(c0) / n : 0.0) << " ms/fiber\n";
}

// Builds each combination of the three axes, with kDisp varying fastest and kSmooth slowest. The
// number of databases written is the product of the axis lengths: 5 smoothness values, 3 length
// values and 1 dispersion value give 15.
std::vector<DTIDatabaseResampler::GridPoint> DTIDatabaseResampler::grid() const {
  const DTITractParamsFile& p = *_params;
  // From centre - d to centre + d, d = floor(range / step) steps (in single
  // precision), the values accumulating by repeated addition.
  auto axis = [](double centre, float range, float step) {
    // Rounding down to whole steps keeps the values inside the range and the centre among them.
    // Centre 2, range 1 and step 0.5 give d = 1 and the values 1, 1.5, 2, 2.5 and 3. A step of
    // 0.75 gives d = 0.75 and only 1.25, 2 and 2.75.
    const float d = std::floor(range / step) * step;
    std::vector<double> values;
    for (double v = centre - d; v <= centre + d;) {
      values.push_back(v);
      const double next = v + step;
      if (next == v) break;  // a step too small to move a value this large
      v = next;
    }
    return values;
  };
  std::vector<GridPoint> points;
  for (double a : axis(p._smoothness_std, _o.kSmoothRange, _o.kSmoothStep))
    for (double b : axis(p._absorption_rate_normal, _o.kLengthRange, _o.kLengthStep))
      for (double c : axis(p._lin_mid_cl, _o.kDispRange, _o.kDispStep)) points.push_back({a, b, c});
  return points;
}

std::string DTIDatabaseResampler::databaseName(const GridPoint& point) const {
  std::ostringstream s;
  // The classic locale keeps a global locale from putting a decimal comma or digit grouping into
  // the file name. Numbers print with the stream's default of six significant digits.
  s.imbue(std::locale::classic());
  s << _o.outputBase << "_kSmooth_" << point.kSmooth << "_kLength_" << point.kLength << "_kMidSD_" << point.kDisp
    << ".dat";
  return s.str();
}

// The sum of three log terms for one pathway. The grid point supplies one value to each: kLength
// to the absorption, kSmooth to the prior and kDisp to the likelihood. Where the statistic sets
// pass statistic numbers these calls pass -1, and only the returned totals are used.
double DTIDatabaseResampler::score(DTIPathway* path, const GridPoint& point) const {
  // Consecutive selection ignores weights. A constant 0, with a generation entry that is also 0,
  // passes the finite test in resample, so no pathway is dropped.
  if (_o.cns > 0) return 0;
  const DTITractParamsFile& p = *_params;
  const double absorption = DTIStats::computeLogAbsorptionWeight(
      path, -1, _volumes.fa.get(), p._end_voi_pos, p._end_voi_size, p._end_valid_cortex, p._start_voi_pos,
      p._start_voi_size, p._start_valid_cortex, p._min_nodes, -1, -1, p._fa_absorption_threshold, point.kLength,
      p._absorption_rate_penalty);
  const double prior = DTIStats::computeLogPrior(path, -1, -1, 1.0, false, point.kSmooth, -1, -1, -1.0, 0.0);
  // The kDisp grid is centred on LinMidCl while its values replace LinWidthCl.
  const double likelihood = DTIStats::computeLogLikelihood(
      path, -1, -1, -1, _volumes.tensors.get(), _volumes.fa.get(), p._end_voi_pos, p._end_voi_size, false, p._min_nodes,
      1.0, false, -1, -1, _volumes.pdf.get(), p._lin_mid_cl, point.kDisp, p._uniform_s);
  return absorption + prior + likelihood;
}

void DTIDatabaseResampler::resample(const GridPoint& point) {
  const std::string name = databaseName(point);
  std::cerr << "Writing resampled paths to " << name << "\n";
  // Created before the scoring and committed only after the database has been saved. They stay
  // null without -sf, so each use below repeats the sideFiles test.
  std::unique_ptr<SideFile> scores, ids;
  if (_o.sideFiles) {
    // The prefix goes before the whole name, directory part included.
    scores = std::make_unique<SideFile>("score_" + name);
    ids = std::make_unique<SideFile>("id_" + name);
    std::cerr << "Writing score stats to score_" << name << "\n"
              << "Writing path IDs to id_" << name << "\n";
  }

  const std::size_t n = static_cast<std::size_t>(_input->getNumFibers());
  std::vector<PathSample> samples;
  samples.reserve(n);
  const std::clock_t c0 = std::clock();
  for (std::size_t l = 0; l < n; ++l) {
    if (n > 99) progress(std::cerr, l, n);
    // A score of -20 for a pathway generated with log probability -15 gives a weight of -5. A
    // pathway the generator rarely produces gains weight, which corrects for how the input was
    // sampled.
    const double w = score(_input->getPathway(static_cast<int>(l)), point) - _generation[l];
    // A pathway the score or the generator gives no probability (or a weight
    // that is not a number) is left out.
    if (std::isfinite(w)) samples.push_back({w, static_cast<unsigned>(l)});
  }
  std::cerr << "Path scoring takes: " << (n ? milliseconds(c0) / n : 0.0) << " ms/fiber\n";

  // select may reorder samples, so l no longer matches a position in it afterwards; the index
  // stored in each sample is what leads back to the input.
  const Selection selected = select(samples, _o, std::cerr);

  DTIPathwayDatabase out;
  double voxel[3];
  unsigned dims[3];
  _input->getVoxelSize(voxel);
  _input->getSceneDimension(dims);
  out.setVoxelSize(voxel);
  out.setSceneDimension(dims);
  out.clearStatisticHeaders();
  out.addStatisticHeader(std::make_unique<DTIPathwayStatisticHeader>("Weight", "Local Weight", true, false, true, 0));
  if (_o.sideFiles) {
    // The count goes in ahead of the values, and one value per file follows for each selected
    // pathway in the loop below. Entry i of either file therefore belongs to pathway i of the
    // output.
    ids->add<std::int32_t>(static_cast<std::int32_t>(selected.size()));
    scores->add<std::int32_t>(static_cast<std::int32_t>(selected.size()));
  }
  out.reservePathways(selected.size());
  for (const auto& [index, value] : selected) {
    // The output shares the input's pathway; its one statistic is this point's.
    const std::shared_ptr<DTIPathway>& path = _input->getPathwayShared(static_cast<int>(index));
    // Replaces the pathway's statistics with room for a single one. This also changes the pathway
    // held by the input, so its original statistics are gone once a point has selected it.
    path->initializePathStatistics(1, out.getStatisticHeaders(), false);
    // What the value means depends on the selection rule: 0 for consecutive pathways, the weight
    // for the top and window rules, 1 when all are kept, and the number of draws for sampling.
    path->setPathStatistic(0, value);
    out.addPathway(path);
    if (_o.sideFiles) {
      ids->add<std::int32_t>(static_cast<std::int32_t>(index));
      scores->add<double>(value);
    }
  }
  std::cerr << "Writing out database with " << out.getNumFibers() << " pathways.\n";
  if (!DTIPathwayIO::saveDatabase(&out, _origin, name.c_str()))
    throw DTIFatalError("Unable to write pathway database " + name + ".");
  if (_o.sideFiles) {
    // Reached only after the database was saved, so a failed save does not leave newly committed
    // side files that describe it.
    scores->commit();
    ids->commit();
  }
}

// One rule applies even when several options are set, in this order: -cns, then -lpn or -lwn, then
// the window of -lw or -lp, then all pathways when ns is below 1, and last the random draw. The
// result maps an input index to the value to be stored. samples is sorted in place unless -cns is
// active.
DTIDatabaseResampler::Selection DTIDatabaseResampler::select(std::vector<PathSample>& samples, const Options& o,
                                                             std::ostream& log) {
  Selection out;
  // Highest weight first; equal weights keep the input order.
  if (o.cns <= 0)
    std::stable_sort(samples.begin(), samples.end(),
                     [](const PathSample& a, const PathSample& b) { return a.weight > b.weight; });
  if (samples.empty()) {
    log << "Found 0 paths of valid score or sampling probability!\n";
    return out;
  }
  // A count beyond the samples takes what there is.
  auto first = [&](long count) { return std::min<std::size_t>(samples.size(), static_cast<std::size_t>(count)); };
  if (o.cns > 0) {
    log << "Returning first " << o.cns << " consecutive pathways from database.\n";
    for (std::size_t i = 0; i < first(o.cns); ++i) out[samples[i].index] = 0;
  } else if (o.lpn > 0 || o.lwn > 0) {
    // When both counts are given, the one for -lpn wins.
    const int n = o.lpn > 0 ? o.lpn : o.lwn;
    log << "Returning highest " << n << " pathways from database.\n";
    for (std::size_t i = 0; i < first(n); ++i) out[samples[i].index] = samples[i].weight;
  } else if (o.lw >= 0 || o.lp >= 0) {
    // The parser stores an -lp value in both fields, so lw normally supplies the limit even then,
    // and a later -lw on the command line overrides it.
    const double limit = o.lw >= 0 ? o.lw : o.lp;
    const double best = samples[0].weight;
    log << "Returning all pathways with log2 scores between: " << best - limit << " -> " << best << "\n";
    // The descending order lets the loop stop at the first weight below the limit. With a best of
    // -3 and a limit of 2, a weight of -5 is kept and one of -5.1 ends the loop.
    for (std::size_t i = 0; i < samples.size() && samples[i].weight >= best - limit; ++i)
      out[samples[i].index] = samples[i].weight;
  } else if (o.ns < 1) {
    log << "Saving all pathways out that do not have zero probability of sampling or score.\n";
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // progress divides by a tenth of the size, which would be zero for fewer than 10 samples.
      if (samples.size() >= 10) progress(log, i, samples.size());
      out[samples[i].index] = 1.0;
    }
  } else {
    log << "Sampling " << o.ns << " using weight information.\n";
    const std::clock_t c0 = std::clock();
    drawWithReplacement(samples, o.ns, out, log);
    // ns is at least 1 in this branch, so the division is sound.
    log << "Resampling takes: " << milliseconds(c0) / o.ns << " ms/sample\n";
  }
  return out;
}

// Draws n samples in proportion to exp(weight) and adds each one's draw count to out. Weights 0
// and -0.693 give terms of about 1 and 0.5, so the sums are 1 and 1.5; a u of 1.2 passes the first
// and picks the second sample. The weights must be finite, as the filter in resample ensures.
void DTIDatabaseResampler::drawWithReplacement(const std::vector<PathSample>& samples, long n, Selection& out,
                                               std::ostream& log) {
  if (samples.empty() || n <= 0) return;
  // The maximum is searched for and not taken from the front, so this method does not need sorted
  // samples.
  double best = samples[0].weight;
  for (const PathSample& s : samples) best = std::max(best, s.weight);
  // Cumulative sums of exp(weight - best): the probabilities of exp(weight),
  // with the best sample's term 1, so the sums neither overflow nor vanish.
  std::vector<double> cumulative(samples.size() + 1, 0.0);
  for (std::size_t i = 0; i < samples.size(); ++i)
    cumulative[i + 1] = cumulative[i] + std::exp(samples[i].weight - best);
  // Lies between 1 and the number of samples, up to rounding, since the best term is 1 and no term
  // exceeds it. That makes it a valid divisor for the scale below.
  const double total = cumulative.back();
  // The smallest k with u <= C[k + 1], found from a guide table: the sums
  // mapped onto m buckets of [0, total), each bucket holding the first k
  // whose sum falls in it or later, so that the walk from there is short
  // and ends on the same k as a walk from the first sum.
  const std::size_t m = samples.size();
  // Skips the leading 0, so C[k] is the sum up to and including sample k.
  const double* C = cumulative.data() + 1;
  const double scale = static_cast<double>(m) / total;
  // The minimum is needed at the upper end: x equal to total maps to about m, one past the last
  // bucket.
  auto bucketOf = [&](double x) { return std::min(m - 1, static_cast<std::size_t>(x * scale)); };
  std::vector<std::size_t> guide(m);
  // k carries over from bucket to bucket, because the sums do not decrease, so the whole table
  // takes one pass. With sums 1 and 1.5 and two buckets, both sums fall in bucket 1 and both guide
  // entries are 0.
  for (std::size_t b = 0, k = 0; b < m; ++b) {
    while (k < m && bucketOf(C[k]) < b) ++k;
    guide[b] = k;
  }
  // Draw counts per sample, entered into the selection once at the end.
  std::vector<double> drawn(m, 0.0);
  // Zero switches the reports off for fewer than 10 draws. For 25 draws the interval is 2, which
  // gives 13 lines, from 0% to 96%.
  const long every = n > 9 ? n / 10 : 0;
  long nextReport = 0;
  for (long i = 0; i < n; ++i) {
    if (every && i == nextReport) {
      log << 100.0 * static_cast<double>(i) / static_cast<double>(n) << "% done\n";
      nextReport += every;
    }
    const double u = total * DTIMath::randzeroone();
    // Starting at the guide entry skips no valid answer: each sum before it lies in a lower bucket
    // than u and so is smaller than u.
    std::size_t k = guide[bucketOf(u)];
    while (k < m && C[k] < u) ++k;
    // Guards the index below: a u above the last sum would run the walk off the end, and the
    // logged values show how far u was from total.
    if (k >= m) {
      log << "diff: " << std::log(u) - std::log(total) << "\n"
          << "rI: " << std::log(u) << "\n"
          << "csIW: " << std::log(total) << "\n";
      throw DTIFatalError("FATAL ERROR: Something wrong with the probability walk for path resampling!");
    }
    drawn[k] += 1.0;
  }
  // A sample drawn several times yields one entry holding its count. For 1000 draws the output may
  // have far fewer pathways, but the counts entered here add up to 1000.
  for (std::size_t k = 0; k < m; ++k)
    if (drawn[k] > 0) out[samples[k].index] += drawn[k];
}

}  // namespace legacy
