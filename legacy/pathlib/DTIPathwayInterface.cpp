/*
 * Adapts the current library's pathway storage to callers that hold points as DTIVector: values
 * cross through toVector3 and toDTIVector, and the data itself stays in _store. The index checks
 * that throw sit here, ahead of the call into the store. The one state added is _trailing_list,
 * set by initializePathStatistics and read by append and fitTrailingList, which extend the extra
 * last list to cover new points.
 */
#include "legacy/pathlib/DTIPathwayInterface.h"

#include <iostream>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIPathway.h"

namespace legacy {

DTIPathwayInterface::DTIPathwayInterface(DTIPathwayAlgorithm algorithm) : _store(static_cast<int>(algorithm)) {}

DTIPathwayInterface::~DTIPathwayInterface() = default;

DTIVector DTIPathwayInterface::getPointV(int i) const { return toDTIVector(_store.getPointV(i)); }

DTIVector DTIPathwayInterface::getDirectionV(int i) const {
  if (i < 0 || i + 1 >= getNumPoints()) throw DTIFatalError("Accessing bad index of pathway. Exiting.", 1);
  return toDTIVector(_store.getDirectionV(i));
}

DTIVector DTIPathwayInterface::getTangentV(int i) const {
  const int n = getNumPoints();
  // The ends come first because they have a single neighbour; with one point, index 0 reaches
  // getDirectionV(0), which throws.
  if (i == 0) return getDirectionV(0);
  if (i == n - 1) return legacy::operator-(getDirectionV(n - 2));
  if (i < 0 || i >= n) throw DTIFatalError("Accessing bad index of pathway. Exiting.", 1);
  return toDTIVector(_store.getTangentV(i));
}

void DTIPathwayInterface::append(const DTIVector& p) {
  _store.append(toVector3(p));
  if (_trailing_list) _store.pointStatisticList(_store.getNumPointStatisticLists() - 1).push_back(0.0);
}

void DTIPathwayInterface::fitTrailingList(DTIBlockCarver<double>* zeros) {
  if (!_trailing_list) return;
  ::DTIPathway::ValueList& list = _store.pointStatisticList(_store.getNumPointStatisticLists() - 1);
  const std::size_t n = static_cast<std::size_t>(getNumPoints());
  // Only an empty list is carved from zeros; a list that already holds values is resized instead,
  // which keeps them.
  if (zeros && list.empty())
    list.assignZerosFrom(*zeros, n);
  else
    list.resize(n, 0.0);
}

void DTIPathwayInterface::insertBefore(const DTIVector& p, int index) { _store.insertBefore(toVector3(p), index); }

void DTIPathwayInterface::setPoint(int index, const DTIVector& p) { _store.setPoint(index, toVector3(p)); }

std::unique_ptr<DTIPathway> DTIPathwayInterface::deepCopy(DTIPathwayFactoryInterface* factory) const {
  if (!factory) return nullptr;
  std::unique_ptr<DTIPathway> copy = factory->createPathway(static_cast<DTIPathwayAlgorithm>(getAlgorithmID()));
  if (!copy) return nullptr;
  copy->_store.points() = _store.points();
  copy->_store.setSeedPointIndex(_store.getSeedPointIndex());
  return copy;
}

void DTIPathwayInterface::initializePathStatistics(int count, const DTIStatisticHeaderList* headers, bool withPoints) {
  if (count < 0) count = 0;
  _trailing_list = withPoints;
  if (!withPoints) {
    _store.initializePathStatistics(count, nullptr, false);
    return;
  }
  // count + 1 values and count + 1 empty lists, then the lists filled.
  _store.initializePathStatistics(count + 1, nullptr, true);
  const std::size_t n = static_cast<std::size_t>(getNumPoints());
  for (int s = 0; s < count; ++s) {
    // A null or short header list, or a null entry, counts as not per point. With count 2, headers
    // {per point, not} and 5 points, the list lengths become 5, 0 and 5.
    const bool perPoint = headers && s < static_cast<int>(headers->size()) && (*headers)[s] && (*headers)[s]->isPerPoint();
    if (perPoint) _store.pointStatisticList(s).assign(n, 0.0);
  }
  _store.pointStatisticList(count).assign(n, 0.0);
}

}  // namespace legacy
