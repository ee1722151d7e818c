// The concrete older pathway: the record index the loaders set, the use
// count the sampler's chain consults, and the cached collision model.
#pragma once

#include "legacy/pathlib/DTIPathwayInterface.h"

namespace legacy {

class DTIPathway : public DTIPathwayInterface {
 public:
  explicit DTIPathway(DTIPathwayAlgorithm algorithm) : DTIPathwayInterface(algorithm) {}

  // 0-based position in the file it was read from; -1 when not read.
  int getRecordIndex() const { return _record_index; }
  void setRecordIndex(int i) { _record_index = i; }

  // 1 at construction; the sampler's driver raises it when its database takes
  // the pathway, and a chain lets go only of pathways whose count is 1.
  int getUseCount() const { return _use_count; }
  void raiseUseCount() { ++_use_count; }
  void setUseCount(int n) { _use_count = n; }

  // Built on the first call from the points of that moment, then cached.
  ::DTIPathway::RAPIDModel* getRAPIDModel() { return _store.getRAPIDModel(); }

 private:
  int _record_index = -1;
  int _use_count = 1;
};

class DTIPathwayFactoryInterface {
 public:
  virtual std::unique_ptr<DTIPathway> createPathway(DTIPathwayAlgorithm algorithm) = 0;
  virtual ~DTIPathwayFactoryInterface() = default;
};

class DTIPathwayFactory : public DTIPathwayFactoryInterface {
 public:
  std::unique_ptr<DTIPathway> createPathway(DTIPathwayAlgorithm algorithm) override {
    return std::make_unique<DTIPathway>(algorithm);
  }
};

}  // namespace legacy
