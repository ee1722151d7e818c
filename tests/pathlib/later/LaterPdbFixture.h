// Shared pieces of the later revision's .pdb tests: little-endian assembly of
// expected bytes, and the database of two pathways (3 and 2 points) with one
// per-pathway statistic ("Time") and one per-point statistic ("Length").
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DTIPathwayIOLater.h"

namespace later_test {

using Bytes = std::vector<unsigned char>;

struct LE {
  Bytes b;
  LE& i32(std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  LE& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  LE& f64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u64(u);
  }
  LE& name(const char* s, std::size_t field) {
    Bytes f(field, 0);
    std::memcpy(f.data(), s, std::strlen(s));
    b.insert(b.end(), f.begin(), f.end());
    return *this;
  }
  LE& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

struct FixturePath {
  std::vector<Vector3<float>> points;
  double time;
  double length;
  std::vector<double> perPoint;
};

inline std::vector<FixturePath> fixturePaths() {
  return {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5f}}, 0.5, 7.25, {0, 1.5, 3}},
          {{{-1, -2, -3}, {10, 20, 30}}, 1.5, 2.0, {0.125, 0.25}}};
}

// The two statistics: "Time" per pathway, "Length" per point too.
inline void addFixtureHeaders(DTIPathwayDatabase& db, int numAlgorithms = 1) {
  db.addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  db.addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Local Length", true, 1));
  for (int a = 0; a < numAlgorithms; ++a) db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
}

inline DTIPathway* makePath(const FixturePath& f, const DTIPathwayDatabase& db, int algo = 3, int seed = 0) {
  auto* p = new DTIPathway(algo);
  p->setSeedPointIndex(seed);
  for (const Vector3<float>& v : f.points) p->append(v);
  p->initializePathStatistics(2, db.getStatisticHeaders(), true);
  p->setPathStatistic(0, f.time);
  p->setPathStatistic(1, f.length);
  for (std::size_t j = 0; j < f.perPoint.size(); ++j) p->setPointStatistic(static_cast<int>(j), 1, f.perPoint[j]);
  return p;
}

// The fixture database, its pathways repeated `copies` times.
inline std::unique_ptr<DTIPathwayDatabase> fixtureDatabase(int copies = 1) {
  auto db = std::make_unique<DTIPathwayDatabase>();
  addFixtureHeaders(*db);
  for (int c = 0; c < copies; ++c)
    for (const FixturePath& f : fixturePaths()) db->addPathway(makePath(f, *db));
  return db;
}

// The header part of a fixture file with the given translation and version.
inline Bytes fixtureHeaderPart(const double translation[3], int version = 3) {
  LE e;
  e.i32(144 + 528 * 2 + 516);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) e.f64(c == 3 && r < 3 ? translation[r] : (r == c ? 1.0 : 0.0));
  e.i32(2);
  e.i32(1).i32(0).i32(1).name("Time", 255).name("NA", 255).zeros(2).i32(0);
  e.i32(1).i32(1).i32(1).name("Length", 255).name("Local Length", 255).zeros(2).i32(1);
  e.i32(1).name("Velquist", 255).zeros(261);
  e.i32(version);
  return e.b;
}

inline std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes db as version 3 (or 2) into a byte string; acpc null means zero.
inline std::string writeDatabase(DTIPathwayDatabase& db, int version = 3, const double* acpcIn = nullptr) {
  double acpc[3] = {0, 0, 0};
  if (acpcIn) std::memcpy(acpc, acpcIn, sizeof acpc);
  std::ostringstream os(std::ios::binary);
  const bool ok = version == 3 ? DTIPathwayIOLater::saveDatabasePDB(&db, os, acpc, nullptr)
                               : DTIPathwayIO::saveDatabasePDB(&db, os, acpc, nullptr);
  return ok ? os.str() : std::string();
}

}  // namespace later_test
